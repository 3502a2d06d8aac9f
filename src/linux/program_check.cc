#include "program_check.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "program_interpreter.h"
#include "trust_messages.h"

namespace {

// The kernel runs no more than this many interpreters, each named by the one before, for one
// program (fs/exec.c).
constexpr int kMostInterpreters = 5;

EntryCheck check_on_a_programs_way(const Trusted& trusted) {
  return [&trusted](const EntryFacts& entry) {
    const std::optional<Distrust> why = why_untrusted(entry, trusted, Place::on_a_programs_way);
    return why ? distrust_text(entry, *why, trusted, Place::on_a_programs_way) : std::string();
  };
}

// The interpreter that the program held by `program` names, as the kernel reads it from the
// program's start; nothing, with errno set, where it cannot be read.
std::optional<ProgramInterpreter> interpreter_of(const CheckedOpen& program) {
  const Descriptor readable = open_to_read(program);
  if (!readable.valid()) {
    return std::nullopt;
  }
  const ProgramReader read = [&readable](uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t part =
          pread(readable.get(), bytes.data() + got, size - got, static_cast<off_t>(offset + got));
      if (part < 0 && errno == EINTR) {
        continue;
      }
      if (part < 0) {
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
  return program_interpreter(read);
}

}  // namespace

std::string why_interpreter_untrusted(const CheckedOpen& first, const Trusted& trusted) {
  // Each interpreter in turn: a script's may be a script too; an ELF program's loader is loaded
  // as it is, whatever it names itself.
  const CheckedOpen* program = &first;
  CheckedOpen next;
  std::string said;  // "its interpreter PATH: " for each one before
  for (int depth = 0;; ++depth) {
    const std::optional<ProgramInterpreter> interpreter = interpreter_of(*program);
    if (!interpreter) {
      return said + "cannot read " + program->path +
             " to tell what runs it: " + std::strerror(errno);
    }
    const std::string& path = interpreter->path;
    if (interpreter->kind == ProgramInterpreter::Kind::none) {
      return {};
    }
    if (path[0] != '/') {
      return said + program->path + " is run by " + path +
             ", which is not an absolute path: the kernel would look for it in each command's "
             "folder";
    }
    if (depth == kMostInterpreters) {
      return said + program->path + " is run by " + path +
             ", one interpreter more than the kernel runs";
    }
    next = open_checked(path, check_on_a_programs_way(trusted));
    if (!next.why.empty()) {
      return said + "its interpreter " + path + ": " + next.why;
    }
    if (interpreter->kind == ProgramInterpreter::Kind::elf) {
      return {};
    }
    said += "its interpreter " + path + ": ";
    program = &next;
  }
}

std::string why_program_untrusted(const std::string& path, const Trusted& trusted) {
  const CheckedOpen program = open_checked(path, check_on_a_programs_way(trusted));
  if (!program.why.empty()) {
    return program.why;
  }
  return why_interpreter_untrusted(program, trusted);
}
