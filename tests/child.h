#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

// A program to start, and the setting it starts in.
struct Command {
  std::vector<std::string> argv;     // argv[0] is the program's path
  std::filesystem::path dir;         // working folder; empty: this process's own
  std::string input;                 // standard input, unless one of the two below is set
  std::filesystem::path stdin_path;  // opened as standard input, where set
  bool close_stdin = false;          // starts it with standard input closed
  // Changes to this process's environment: a value to set, or nothing to unset.
  std::map<std::string, std::optional<std::string>> env;
  // Entries put after all of that, as they are: a name may then come twice.
  std::vector<std::string> extra_env;
};

// Whether the wait status `status` is an exit with `code`.
bool exited_with(int status, int code);

// A started program, in a process group of its own. Standard output and error go to files.
class Child {
 public:
  explicit Child(const Command& command);
  // Kills whatever is left of the process group, unless the program has been waited for.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const {
    return pid_;
  }
  // Waits at most `limit` for the program to end. Gives its wait status, or nothing while it runs.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  std::string out() const;
  std::string err() const;

 private:
  ScratchDir io_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Outcome {
  int status;  // wait status
  std::string out;
  std::string err;
};

// Runs `command` to its end and gives what it did; throws if it runs for over a minute.
Outcome run(const Command& command);
