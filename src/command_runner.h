#pragma once

// Where the program meets the operating system's command interpreter.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>

// What became of one command line handed to the command interpreter.
struct CommandResult {
  enum class Kind {
    ran,           // it ran; a rename that failed has said so itself
    not_started,   // the interpreter could not start: `number` is the errno value
    not_run,       // the interpreter could not run it: `number` is its exit status
    ren_killed,    // the interpreter says that ren was killed: `number` is the signal
    shell_killed,  // the interpreter itself was killed: `number` is the signal
  };
  Kind kind = Kind::ran;
  int number = 0;
};

// Hands one command line to the command interpreter and returns when it has finished.
using CommandRunner = std::function<CommandResult(const char* line)>;

// The system's command interpreter, set up for the commands: on Windows cmd.exe, whose own ren
// renames; elsewhere /bin/sh, with this program's ren helper first on the commands' search path.
class CommandInterpreter {
 public:
  // Sets up what the commands need to run. Where they cannot run as they must, says why on
  // `errors` and gives nothing.
  static std::optional<CommandInterpreter> open(std::ostream& errors);

  // Has the interpreter run `line` in the current folder and returns when it has finished, with
  // what became of it. A command ended by the user's interrupt ends this program the same way.
  CommandResult run(const char* line) const;

  CommandInterpreter(CommandInterpreter&&) noexcept;
  CommandInterpreter& operator=(CommandInterpreter&&) noexcept;
  ~CommandInterpreter();

 private:
  struct State;  // each platform's own
  explicit CommandInterpreter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
