#pragma once

// Where the program meets the operating system's command interpreter.

#include "cases.h"

// Sets up what the commands need to run. Call once, before the first command. Where they cannot
// run as they must, says why on standard error and gives false.
bool prepare_commands();

// Has the command interpreter run `line` in the current folder and returns when it has finished,
// with what became of it. A command ended by the user's interrupt ends this program the same way.
CommandResult run_command(const char* line);
