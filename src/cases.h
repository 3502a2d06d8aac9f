#pragma once

#include <functional>

// Hands one command line to the command interpreter and returns when it has finished.
using CommandRunner = std::function<void(const char* line)>;

// Has `run` rename the input file and then the output file of every case from `first` to `last`,
// in that order. Runs nothing when `first` is greater than `last`.
void rename_cases(int first, int last, const CommandRunner& run);
