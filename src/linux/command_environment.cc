#include "command_environment.h"

#include <algorithm>
#include <iterator>

namespace {

// Whether the shell could take the entry `name`=`value` as a definition of the command ren, or
// as options that change how it runs a command line; or whether the loader that starts a
// dynamically linked shell takes it as a library to load, a place to look for its libraries, or
// a setting of the C library (every LD_ variable, and GLIBC_TUNABLES).
bool changes_the_shell(const std::string& name, const std::string& value) {
  static const char* const kNames[] = {
      "BASH_FUNC_ren%%", "BASH_FUNC_ren()", "SHELLOPTS", "BASHOPTS", "ENV",
      "BASH_ENV",        "GLIBC_TUNABLES"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames) ||
         name.compare(0, 3, "LD_") == 0 || (name == "ren" && value.compare(0, 4, "() {") == 0);
}

}  // namespace

std::vector<std::string> command_environment(const char* const* env, const std::string& path) {
  std::vector<std::string> result;
  bool has_path = false;
  for (const char* const* entry = env; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string::size_type equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
    if (name == "PATH") {
      if (!has_path) {
        result.push_back("PATH=" + path);
        has_path = true;
      }
    } else if (!changes_the_shell(name, value)) {
      result.push_back(text);
    }
  }
  if (!has_path) {
    result.push_back("PATH=" + path);
  }
  return result;
}
