#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "command_runner.h"

// The command interpreter's own ren does the work, and Ctrl-C ends a console program by itself.
// What remains is which cmd.exe runs the commands. system() takes the one that COMSPEC names;
// where COMSPEC is unset, or names no file, it looks for cmd.exe starting in the current folder,
// where a planted one would run. So COMSPEC is set to the system's own cmd.exe, whatever it said.
// That setting is all there is, and it lives in the environment that system() reads.
struct CommandInterpreter::State {};

std::optional<CommandInterpreter> CommandInterpreter::open(std::ostream& errors) {
  const UINT size = GetSystemDirectoryW(nullptr, 0);
  std::wstring dir(size, L'\0');
  const UINT length = size == 0 ? 0 : GetSystemDirectoryW(dir.data(), size);
  if (length == 0 || length >= size) {
    errors << "caseren: cannot find the system folder: error " << GetLastError() << '\n';
    return std::nullopt;
  }
  dir.resize(length);
  // _wputenv sets both the run time's copy, which system() reads, and the process's environment.
  const std::wstring setting = L"COMSPEC=" + dir + L"\\cmd.exe";
  if (_wputenv(setting.c_str()) != 0) {
    errors << "caseren: cannot set COMSPEC: " << std::strerror(errno) << '\n';
    return std::nullopt;
  }
  return CommandInterpreter(std::make_unique<State>());
}

CommandInterpreter::CommandInterpreter(std::unique_ptr<State> state) : state_(std::move(state)) {}
CommandInterpreter::CommandInterpreter(CommandInterpreter&&) noexcept = default;
CommandInterpreter& CommandInterpreter::operator=(CommandInterpreter&&) noexcept = default;
CommandInterpreter::~CommandInterpreter() = default;

// system() gives -1, with errno set, only where cmd.exe could not be started; anything else is the
// command's own exit status, not looked at: cmd.exe's ren says itself what failed.
CommandResult CommandInterpreter::run(const char* line) const {
  errno = 0;
  if (std::system(line) == -1 && errno != 0) {
    return {CommandResult::Kind::not_started, errno};
  }
  return {};
}
