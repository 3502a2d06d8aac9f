#include <cerrno>
#include <cstdlib>

#include "command_runner.h"

// The command interpreter's own ren does the work, and Ctrl-C ends a console program by itself:
// nothing to set up, and only whether the interpreter started to look at.
bool prepare_commands() {
  return true;
}

// system() gives -1, with errno set, only where cmd.exe could not be started; anything else is the
// command's own exit status, not looked at: cmd.exe's ren says itself what failed.
CommandResult run_command(const char* line) {
  errno = 0;
  if (std::system(line) == -1 && errno != 0) {
    return {CommandResult::Kind::not_started, errno};
  }
  return {};
}
