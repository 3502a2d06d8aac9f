#include "program_check.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "message.h"
#include "program_interpreter.h"
#include "trust_messages.h"

namespace {

// The kernel runs no more than this many "#!" interpreters, each named by the one before, for one
// program (fs/exec.c counts the rounds of its program handlers); the ELF loader of the last
// program is loaded within that program's round, not as one more.
constexpr int kMostInterpreters = 5;

EntryCheck check_on_a_programs_way(const Trusted& trusted) {
  return [&trusted](const EntryFacts& entry) -> std::optional<Problem> {
    const std::optional<Distrust> why = why_untrusted(entry, trusted, Place::on_a_programs_way);
    if (!why) {
      return std::nullopt;
    }
    return refusal(distrust_text(entry, *why, trusted, Place::on_a_programs_way));
  };
}

// What the program held by `program` is run with, as the kernel reads it from the program's
// start; or why that cannot be read.
struct InterpreterRead {
  ProgramInterpreter interpreter;
  std::optional<Problem> problem;
};

InterpreterRead interpreter_of(const CheckedOpen& program) {
  int error = 0;
  const Descriptor readable = open_to_read(program);
  if (!readable.valid()) {
    error = errno;
  }
  const ProgramReader read = [&readable, &error](uint64_t offset, size_t size) {
    // Past the end of any file that could be: no bytes, as at a file's end.
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - size) {
      return std::optional<std::string>(std::string());
    }
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t part =
          pread(readable.get(), bytes.data() + got, size - got, static_cast<off_t>(offset + got));
      if (part < 0 && errno == EINTR) {
        continue;
      }
      if (part < 0) {
        error = errno;
        return std::optional<std::string>();
      }
      if (part == 0) {
        break;
      }
      got += static_cast<size_t>(part);
    }
    bytes.resize(got);
    return std::optional<std::string>(bytes);
  };
  std::optional<ProgramInterpreter> interpreter;
  if (error == 0) {
    interpreter = program_interpreter(read);
  }
  if (!interpreter) {
    return {{},
            Problem{error, message("cannot read {path} to tell what runs it: {error}",
                                   {{"path", program.path}, {"error", std::strerror(error)}})}};
  }
  return {*interpreter, std::nullopt};
}

// `problem` of the last of `interpreters`, each named by the one before it, as it is said of the
// program that names the first.
Problem within(const std::vector<std::string>& interpreters, Problem problem) {
  for (auto path = interpreters.rbegin(); path != interpreters.rend(); ++path) {
    problem.text =
        message("its interpreter {path}: {why}", {{"path", *path}, {"why", problem.text}});
  }
  return problem;
}

}  // namespace

std::optional<Problem> interpreter_untrusted(const CheckedOpen& first, const Trusted& trusted) {
  // Each interpreter in turn: a script's may be a script too; an ELF program's loader is loaded
  // as it is, whatever it names itself.
  const CheckedOpen* program = &first;
  CheckedOpen next;
  std::vector<std::string> passed;  // the interpreters before, each named by the one before it
  for (int depth = 0;; ++depth) {
    const InterpreterRead read = interpreter_of(*program);
    if (read.problem) {
      return within(passed, *read.problem);
    }
    const ProgramInterpreter& interpreter = read.interpreter;
    if (interpreter.kind == ProgramInterpreter::Kind::none) {
      return std::nullopt;
    }
    for (const std::string& path : interpreter.paths) {
      if (path[0] != '/') {
        return within(
            passed,
            refusal(message(
                "{program} is run by {path}, which is not an absolute path: the kernel would look for it in each command's folder",
                {{"program", program->path}, {"path", path}})));
      }
    }
    const std::string& path = interpreter.paths.front();
    if (depth == kMostInterpreters && interpreter.kind == ProgramInterpreter::Kind::script) {
      return within(
          passed,
          refusal(message("{program} is run by {path}, one interpreter more than the kernel runs",
                          {{"program", program->path}, {"path", path}})));
    }
    if (interpreter.kind == ProgramInterpreter::Kind::elf) {
      // The kernel loads one of them, as it is, by the way it reads the program's headers.
      for (const std::string& loader : interpreter.paths) {
        const CheckedOpen opened = open_checked(loader, check_on_a_programs_way(trusted));
        if (opened.problem) {
          passed.push_back(loader);
          return within(passed, *opened.problem);
        }
      }
      return std::nullopt;
    }
    next = open_checked(path, check_on_a_programs_way(trusted));
    passed.push_back(path);
    if (next.problem) {
      return within(passed, *next.problem);
    }
    program = &next;
  }
}

std::optional<Problem> program_untrusted(const std::string& path, const Trusted& trusted) {
  const CheckedOpen program = open_checked(path, check_on_a_programs_way(trusted));
  if (program.problem) {
    return program.problem;
  }
  return interpreter_untrusted(program, trusted);
}
