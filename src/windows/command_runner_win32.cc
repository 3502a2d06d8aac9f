#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "cmd_folder.h"
#include "command_runner.h"
#include "message.h"

namespace {

// `text` as the console shows it: in its output code page, where there is a console.
std::string for_console(const std::wstring& text) {
  const UINT console_code_page = GetConsoleOutputCP();
  const UINT code_page = console_code_page != 0 ? console_code_page : GetACP();
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(code_page, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  }
  return bytes;
}

// The current folder, or nothing where it cannot be had.
std::optional<std::wstring> current_folder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) {
      return std::nullopt;
    }
    if (length < folder.size()) {
      folder.resize(length);
      return folder;
    }
    folder.resize(length);  // the size it needs, with its terminator
  }
}

// What `root` holds as the Command Processor's DisableUNCCheck. This program is 32-bit, as is the
// cmd.exe that it runs (SysWOW64's, on 64-bit Windows), and both read the registry's 32-bit view.
// A value that cannot be read counts as one that keeps the check.
UncCheck unc_check(HKEY root) {
  HKEY key = nullptr;
  LSTATUS status =
      RegOpenKeyExW(root, L"Software\\Microsoft\\Command Processor", 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) {
    return UncCheck::absent;
  }
  if (status != ERROR_SUCCESS) {
    return UncCheck::kept;
  }
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD size = sizeof value;
  status = RegQueryValueExW(key, L"DisableUNCCheck", nullptr, &type,
                            reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) {
    return UncCheck::absent;
  }
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value != 0
             ? UncCheck::disabled
             : UncCheck::kept;
}

}  // namespace

// The command interpreter's own ren does the work, and Ctrl-C ends a console program by itself.
// What remains is which cmd.exe runs the commands, and where. Which: system() takes the one that
// COMSPEC names; where COMSPEC is unset, or names no file, it looks for cmd.exe starting in the
// current folder, where a planted one would run. So COMSPEC is set to the system's own cmd.exe,
// whatever it said. That setting is all there is, and it lives in the environment that system()
// reads. Where: in the current folder, which cmd.exe keeps only where it has a drive letter (or
// DisableUNCCheck is set); elsewhere nothing runs.
struct CommandInterpreter::State {};

std::optional<CommandInterpreter> CommandInterpreter::open(std::ostream& errors) {
  // cmd.exe started in a folder without a drive letter runs its commands in the Windows folder,
  // where they would rename files of the same names: nothing runs at all then.
  const std::optional<std::wstring> folder = current_folder();
  if (!folder) {
    const DWORD error = GetLastError();
    errors << message("caseren: cannot find the current folder: error {code}",
                      {{"code", std::to_string(error)}})
           << '\n';
    return std::nullopt;
  }
  if (!cmd_runs_commands_in(*folder, unc_check(HKEY_CURRENT_USER), unc_check(HKEY_LOCAL_MACHINE))) {
    errors
        << message(
               "caseren: {folder}: cmd.exe cannot run commands in a folder without a drive letter, and would run them in the Windows folder; go there by a drive letter first ({command}), then start caseren",
               {{"folder", for_console(*folder)},
                {"command", for_console(drive_letter_command(*folder))}})
        << '\n';
    return std::nullopt;
  }

  const UINT size = GetSystemDirectoryW(nullptr, 0);
  std::wstring dir(size, L'\0');
  const UINT length = size == 0 ? 0 : GetSystemDirectoryW(dir.data(), size);
  if (length == 0 || length >= size) {
    const DWORD error = GetLastError();
    errors << message("caseren: cannot find the system folder: error {code}",
                      {{"code", std::to_string(error)}})
           << '\n';
    return std::nullopt;
  }
  dir.resize(length);
  // _wputenv sets both the run time's copy, which system() reads, and the process's environment.
  const std::wstring setting = L"COMSPEC=" + dir + L"\\cmd.exe";
  if (_wputenv(setting.c_str()) != 0) {
    errors << message("caseren: cannot set COMSPEC: {error}", {{"error", std::strerror(errno)}})
           << '\n';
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
