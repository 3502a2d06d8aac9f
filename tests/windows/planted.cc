// A program to plant in the data folder under the name of one that must not run there (cmd.exe,
// ren.com, ...): it leaves a file named after itself behind, as ren.com-ran, to show that it ran.

#include <windows.h>

#include <string>

int main() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) {
    return 1;
  }
  std::wstring name(path, length);
  name = name.substr(name.find_last_of(L"\\/") + 1) + L"-ran";
  HANDLE mark = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) {
    CloseHandle(mark);
  }
  return 0;
}
