#pragma once

// Where the program meets the operating system's command interpreter.

// Sets up what the commands need to run. Call once, before the first command. Where they cannot
// run as they must, says why on standard error and gives false.
bool prepare_commands();

// Has the command interpreter run `line` in the current folder and returns when it has finished.
// Gives 0 once it has run, or the errno value that kept the interpreter from starting. What the
// command did is not looked at, except that a command ended by the user's interrupt ends this
// program the same way.
int run_command(const char* line);
