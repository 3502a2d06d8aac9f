#include <cstdlib>

#include "command_runner.h"

// The command interpreter's own ren does the work, and Ctrl-C ends a console program by itself:
// nothing to set up, nothing to look at.
bool prepare_commands() {
  return true;
}

void run_command(const char* line) {
  (void)std::system(line);
}
