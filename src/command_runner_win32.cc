#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_runner.h"

// The command interpreter's own ren does the work, and Ctrl-C ends a console program by itself.
// What remains is which cmd.exe runs the commands. system() takes the one that COMSPEC names;
// where COMSPEC is unset, or names no file, it looks for cmd.exe starting in the current folder,
// where a planted one would run. So COMSPEC is set to the system's own cmd.exe, whatever it said.
bool prepare_commands() {
  const UINT size = GetSystemDirectoryW(nullptr, 0);
  std::wstring dir(size, L'\0');
  const UINT length = size == 0 ? 0 : GetSystemDirectoryW(dir.data(), size);
  if (length == 0 || length >= size) {
    std::fprintf(stderr, "caseren: cannot find the system folder: error %lu\n", GetLastError());
    return false;
  }
  dir.resize(length);
  // _wputenv sets both the run time's copy, which system() reads, and the process's environment.
  const std::wstring setting = L"COMSPEC=" + dir + L"\\cmd.exe";
  if (_wputenv(setting.c_str()) != 0) {
    std::fprintf(stderr, "caseren: cannot set COMSPEC: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// system() gives -1, with errno set, only where cmd.exe could not be started; anything else is the
// command's own exit status, not looked at: cmd.exe's ren says itself what failed.
CommandResult run_command(const char* line) {
  errno = 0;
  if (std::system(line) == -1 && errno != 0) {
    return {CommandResult::Kind::not_started, errno};
  }
  return {};
}
