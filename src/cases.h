#pragma once

#include <functional>
#include <ostream>

// What became of one command line handed to the command interpreter.
struct CommandResult {
  enum class Kind {
    ran,          // it ran; a rename that failed has said so itself
    not_started,  // the interpreter could not start: `number` is the errno value
    not_run,      // the interpreter could not run it: `number` is its exit status
    killed,       // ren was killed: `number` is the signal
  };
  Kind kind = Kind::ran;
  int number = 0;
};

// Hands one command line to the command interpreter and returns when it has finished.
using CommandRunner = std::function<CommandResult(const char* line)>;

// Has `run` rename the input file and then the output file of every case from `first` to `last`,
// in that order. Runs nothing when `first` is greater than `last`. A command that did not run as
// it must is reported on `errors`, one line each, and the run goes on. Gives whether every
// command ran.
bool rename_cases(int first, int last, const CommandRunner& run, std::ostream& errors);
