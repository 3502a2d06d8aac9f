#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "command_environment.h"
#include "command_runner.h"
#include "helper.h"
#include "message.h"
#include "own_proc.h"
#include "program_check.h"
#include "run_program.h"
#include "user_namespace.h"

extern char** environ;

namespace {

// The system's command interpreter, as system() runs it.
constexpr const char* kShell = "/bin/sh";

CommandResult not_started(int error) {
  return {CommandResult::Kind::not_started, error};
}

// What the wait status of a command's shell says. Our ren exits 0 (renamed) or 1 (said why not).
// Any other exit status is the shell's own failure to run it (2: it could not fork, 126: ren could
// not be executed, 127: not found), or, 128 and a signal's number, the shell's word that ren was
// killed by that signal. Else the shell itself was killed (or ren, where the shell executes it in
// its own place, as bash does).
CommandResult result_of(int status) {
  if (WIFSIGNALED(status)) {
    return {CommandResult::Kind::shell_killed, WTERMSIG(status)};
  }
  const int code = WEXITSTATUS(status);
  if (code > 128 && code - 128 < NSIG) {
    return {CommandResult::Kind::ren_killed, code - 128};
  }
  if (code > 1) {
    return {CommandResult::Kind::not_run, code};
  }
  return {};
}

}  // namespace

// What the commands run with: the helper's folder, held open, and their environment.
struct CommandInterpreter::State {
  HelperLookup helper;
  std::vector<std::string> environment;
  std::vector<char*> envp;  // points into `environment`, ends with a null pointer
};

// /bin/sh has no ren of its own; the commands' search path holds ours alone, and nothing in their
// environment may make the shell run another ren or run the line otherwise. Where no usable one
// is found, no command runs at all, and where it is gone later, no later command: a ren found
// anywhere else could be anything.
std::optional<CommandInterpreter> CommandInterpreter::open(std::ostream& errors) {
  // The commands' outcome is waited for; where SIGCHLD came ignored, the system would reap them
  // unseen and the wait fail.
  (void)signal(SIGCHLD, SIG_DFL);
  auto state = std::make_unique<State>();
  // Nothing read from a /proc that is not this process's own is believed, and in a mount
  // namespace of another user namespace's nothing is trusted, whatever /proc says.
  std::optional<Problem> unseen;
  if (own_proc().problem && !own_proc().missing) {
    unseen =
        Problem{own_proc().problem->error, message("that needs this process's own /proc ({why})",
                                                   {{"why", own_proc().problem->text}})};
  } else {
    unseen = mounts_untrusted();
  }
  if (unseen) {
    errors << message("caseren: no usable helper: {why}", {{"why", unseen->text}}) << '\n';
    return std::nullopt;
  }
  const OwnProgram own = own_program();
  const Trusted trusted = whom_to_trust(own);
  state->helper = find_helper(CASEREN_INSTALLED_HELPER_DIR, own, trusted);
  if (!state->helper.dir.valid()) {
    errors << message("caseren: no usable helper: {problems}",
                      {{"problems", state->helper.problems}})
           << '\n';
    return std::nullopt;
  }
  const std::optional<Problem> shell_untrusted = program_untrusted(kShell, trusted);
  if (shell_untrusted) {
    errors << message("caseren: cannot run commands through {shell}: {why}",
                      {{"shell", kShell}, {"why", shell_untrusted->text}})
           << '\n';
    return std::nullopt;
  }
  state->environment = command_environment(environ, state->helper.search_dir);
  for (std::string& entry : state->environment) {
    state->envp.push_back(entry.data());
  }
  state->envp.push_back(nullptr);
  return CommandInterpreter(std::move(state));
}

CommandInterpreter::CommandInterpreter(std::unique_ptr<State> state) : state_(std::move(state)) {}
CommandInterpreter::CommandInterpreter(CommandInterpreter&&) noexcept = default;
CommandInterpreter& CommandInterpreter::operator=(CommandInterpreter&&) noexcept = default;
CommandInterpreter::~CommandInterpreter() = default;

// Runs `line` as system() does, through /bin/sh -c, and waits for it, but without ignoring
// SIGINT and SIGQUIT here meanwhile. system() ignores them for the whole call, so an interrupt that
// comes while no shell is running, just before one starts or just after it ends, is lost and the
// run goes on: one Ctrl-C in twenty, measured over a long run. Here an interrupt ends this program
// at once, whenever it comes; and where only the command was interrupted, this program ends by the
// same signal, so that the calling shell sees it.
//
// The shell is not started by posix_spawn: glibc's posix_spawn waits for the child's exec with
// every signal blocked, so a Ctrl-Z that stops the child just before its exec leaves this program
// waiting where no signal reaches it, and the run wedged. run_program waits where a stop signal
// stops this program too.
CommandResult CommandInterpreter::run(const char* line) const {
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(line), nullptr};
  int status;
  const int error = run_program(kShell, argv, state_->envp.data(), &status);
  if (error != 0) {
    return not_started(error);
  }
  const CommandResult result = result_of(status);
  const bool killed = result.kind == CommandResult::Kind::ren_killed ||
                      result.kind == CommandResult::Kind::shell_killed;
  if (killed && (result.number == SIGINT || result.number == SIGQUIT)) {
    (void)signal(result.number, SIG_DFL);
    (void)raise(result.number);
  }
  return result;
}
