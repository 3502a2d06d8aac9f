#pragma once

#include <iosfwd>

#include "command_runner.h"

// Has `run` rename the input file and then the output file of every case from `first` to `last`,
// in that order. Runs nothing when `first` is greater than `last`. A command that did not run as
// it must is reported on `errors`, one line each, and the run goes on. Gives whether every
// command ran.
bool rename_cases(int first, int last, const CommandRunner& run, std::ostream& errors);
