#include "helper.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "search_path.h"

namespace {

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

// Why the helper at `helper`, in `dir`, cannot serve the commands; empty where it can.
std::string why_unusable(const std::string& dir, const std::string& helper) {
  if (!fits_search_path(dir)) {
    return "a ':' in its path keeps it off PATH";
  }
  struct stat st;
  if (stat(helper.c_str(), &st) != 0) {
    return std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) {
    return std::strerror(EISDIR);
  }
  if (access(helper.c_str(), X_OK) != 0) {
    return std::strerror(errno);
  }
  return {};
}

}  // namespace

HelperLookup find_helper(const std::string& installed_dir) {
  std::vector<std::string> dirs;
  const std::filesystem::path exe = own_executable();
  if (!exe.empty()) {
    dirs.push_back(helper_dir_for(exe.string()));
  }
  if (dirs.empty() || dirs.front() != installed_dir) {
    dirs.push_back(installed_dir);
  }
  HelperLookup lookup;
  for (const std::string& dir : dirs) {
    const std::string helper = dir + "/ren";
    const std::string unusable = why_unusable(dir, helper);
    if (unusable.empty()) {
      lookup.dir = dir;
      lookup.problems.clear();
      return lookup;
    }
    lookup.problems += (lookup.problems.empty() ? "" : "; ") + helper + ": " + unusable;
  }
  return lookup;
}
