/*
 * Starts a program with its input, output and errors tied to files in a scratch folder, so no pipe
 * can fill up and block it. The constructor prepares everything, forks and execs; waiting then
 * polls for the end and stores the wait status. That stored status also tells the destructor
 * whether there is still a process to kill and reap. Output can be read at any time, but is
 * complete only once the writers have ended.
 */
#include "child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Inherited entries named in `changes` are dropped first, so a changed name is not left with its
// old value as well.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes,
    const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (changes.count(text.substr(0, text.find('='))) == 0) {
      env.push_back(text);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env.push_back(name + "=" + *value);
    }
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers borrow from `strings`, which must outlive them unchanged; the closing null is the
// end mark execve needs.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Child::Child(const Command& command) {
  const auto in_path = command.stdin_path.empty() ? io_.path() / "stdin" : command.stdin_path;
  if (command.stdin_path.empty()) {
    write_file(in_path, command.input);
  }
  const auto out_path = io_.path() / "stdout";
  const auto err_path = io_.path() / "stderr";
  write_file(out_path, "");
  write_file(err_path, "");
  std::vector<std::string> args = command.argv;
  std::vector<std::string> env = environment_with(command.env, command.extra_env);
  std::vector<char*> argv = pointers_to(args);
  std::vector<char*> envp = pointers_to(env);

  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // Parent and child both set the group, so it exists whichever runs first, before a signal is
    // sent to `-pid_`.
    setpgid(0, 0);
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (!command.dir.empty() && chdir(command.dir.c_str()) != 0) {
      _exit(126);
    }
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) != 1 || dup2(err_fd, 2) != 2) {
      _exit(126);
    }
    // open takes the lowest free descriptor, so freeing 0 makes the input file standard input. A
    // relative `stdin_path` is resolved after the chdir.
    close(0);
    if (!command.close_stdin && open(in_path.c_str(), O_RDONLY) != 0) {
      _exit(126);
    }
    closefrom(3);  // what this test program has open is not the child's to see
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
}

Child::~Child() {
  // Once the program is reaped, its number may be another's: only a group whose leader has not
  // been waited for is surely its own.
  if (!status_) {
    kill(-pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
}

// A limit of 0 polls once without sleeping. Once reaped, later calls return the stored status.
std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return status_;
}

std::string Child::out() const {
  return read_file(io_.path() / "stdout");
}

std::string Child::err() const {
  return read_file(io_.path() / "stderr");
}

bool exited_with(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

Outcome run(const Command& command) {
  Child child(command);
  const std::optional<int> status = child.wait_for(std::chrono::minutes(1));
  if (!status) {
    // Unwinding destroys `child`, which kills the group.
    throw std::runtime_error(command.argv[0] + " ran for over a minute");
  }
  return {*status, child.out(), child.err()};
}
