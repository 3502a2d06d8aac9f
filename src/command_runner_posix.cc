#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "command_runner.h"
#include "search_path.h"

extern char** environ;

namespace {

// The system's default search path, for when PATH is unset or empty.
std::string default_path() {
  char buf[256];
  const size_t size = confstr(_CS_PATH, buf, sizeof buf);
  if (size == 0 || size > sizeof buf) {
    return "/bin:/usr/bin";
  }
  return buf;
}

// The absolute path of this program's executable, or an empty path where it cannot be found.
std::filesystem::path own_executable() {
#ifdef __linux__
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    return exe;
  }
#endif
  return {};
}

}  // namespace

// /bin/sh has no ren of its own; ours lives beside this executable and comes first on the
// commands' search path. Where it cannot be found, the search path stays as it is.
void prepare_commands() {
  const std::filesystem::path exe = own_executable();
  if (exe.empty()) {
    return;
  }
  const std::string dir = helper_dir_for(exe.string());
  if (access((dir + "/ren").c_str(), X_OK) != 0) {
    return;
  }
  const std::optional<std::string> path = command_search_path(dir, getenv("PATH"), default_path());
  if (path) {
    setenv("PATH", path->c_str(), 1);
  }
}

// Runs `line` as system() does, through /bin/sh -c, and waits for it, but without ignoring
// SIGINT and SIGQUIT here meanwhile. system() ignores them for the whole call, so an interrupt that
// comes while no shell is running, just before one starts or just after it ends, is lost and the
// run goes on: one Ctrl-C in twenty, measured over a long run. Here an interrupt ends this program
// at once, whenever it comes; and where only the command was interrupted, this program ends by the
// same signal, so that the calling shell sees it.
void run_command(const char* line) {
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(line), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) {
    return;
  }
  int status;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) {
      return;
    }
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGINT || sig == SIGQUIT) {
      signal(sig, SIG_DFL);
      raise(sig);
    }
  }
}
