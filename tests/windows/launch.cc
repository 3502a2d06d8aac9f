// launch.exe PROGRAM [COMSPEC]: runs the Windows program PROGRAM with this process's standard
// handles, in its environment without COMSPEC, or with COMSPEC set to the value given, and exits
// with PROGRAM's exit code.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 3) {
    std::fwprintf(stderr, L"usage: launch PROGRAM [COMSPEC]\n");
    return 2;
  }
  std::wstring env;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"COMSPEC=", 8) != 0) {
      env += entry;
      env += L'\0';
    }
  }
  FreeEnvironmentStringsW(strings);
  if (argc == 3) {
    env += std::wstring(L"COMSPEC=") + argv[2] + L'\0';
  }
  env += L'\0';  // with the string's own terminator, the block ends in two

  std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"launch: cannot start %ls: error %lu\n", argv[1], GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
