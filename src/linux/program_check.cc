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

std::string why_interpreter_untrusted(const CheckedOpen& program, const Trusted& trusted,
                                      int depth);

// The same for the program at `path`, the depth'th interpreter of a program.
std::string why_program_untrusted(const std::string& path, const Trusted& trusted, int depth) {
  const CheckedOpen program = open_checked(path, check_on_a_programs_way(trusted));
  if (!program.why.empty()) {
    return program.why;
  }
  return why_interpreter_untrusted(program, trusted, depth);
}

std::string why_interpreter_untrusted(const CheckedOpen& program, const Trusted& trusted,
                                      int depth) {
  const Descriptor readable = open_to_read(program);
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
  const std::optional<ProgramInterpreter> interpreter =
      readable.valid() ? program_interpreter(read) : std::nullopt;
  if (!interpreter) {
    return "cannot read " + program.path + " to tell what runs it: " + std::strerror(errno);
  }
  const std::string& path = interpreter->path;
  if (interpreter->kind == ProgramInterpreter::Kind::none) {
    return {};
  }
  if (path[0] != '/') {
    return program.path + " is run by " + path +
           ", which is not an absolute path: the kernel would look for it in each command's "
           "folder";
  }
  if (depth == kMostInterpreters) {
    return program.path + " is run by " + path + ", one interpreter more than the kernel runs";
  }
  const int next = interpreter->kind == ProgramInterpreter::Kind::script ? depth + 1 : depth;
  std::string why;
  if (interpreter->kind == ProgramInterpreter::Kind::script) {
    why = why_program_untrusted(path, trusted, next);
  } else {
    // The kernel loads an ELF program's loader as it is, whatever it names itself.
    why = open_checked(path, check_on_a_programs_way(trusted)).why;
  }
  return why.empty() ? why : "its interpreter " + path + ": " + why;
}

}  // namespace

std::string why_program_untrusted(const std::string& path, const Trusted& trusted) {
  return why_program_untrusted(path, trusted, 0);
}

std::string why_interpreter_untrusted(const CheckedOpen& program, const Trusted& trusted) {
  return why_interpreter_untrusted(program, trusted, 0);
}
