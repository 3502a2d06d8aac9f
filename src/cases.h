#pragma once

#include <functional>
#include <ostream>

// Hands one command line to the command interpreter and returns when it has finished. Gives 0
// once the command has run, whatever it did, or the errno value that kept the interpreter from
// starting.
using CommandRunner = std::function<int(const char* line)>;

// Has `run` rename the input file and then the output file of every case from `first` to `last`,
// in that order. Runs nothing when `first` is greater than `last`. A command that cannot start is
// reported on `errors`, one line each, and the run goes on. Gives whether every command started.
bool rename_cases(int first, int last, const CommandRunner& run, std::ostream& errors);
