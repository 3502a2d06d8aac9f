#include "search_path.h"

namespace {

// Drops the last component of `path` and the slash before it; the root stays the root.
std::string parent_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

}  // namespace

std::string helper_dir_for(const std::string& exe) {
  std::string prefix = parent_of(parent_of(exe));
  if (prefix.back() != '/') {
    prefix += '/';
  }
  return prefix + "libexec/caseren";
}

bool fits_search_path(const std::string& dir) {
  return !dir.empty() && dir[0] == '/' &&
         dir.find_first_of(kSearchPathMisfits) == std::string::npos;
}

std::string command_search_path(const std::string& helper_dir, const char* current,
                                const std::string& fallback) {
  const std::string rest = current != nullptr && *current != '\0' ? current : fallback;
  std::string path = helper_dir;
  std::string::size_type start = 0;
  while (start <= rest.size()) {
    std::string::size_type end = rest.find(':', start);
    if (end == std::string::npos) {
      end = rest.size();
    }
    if (end > start && rest[start] == '/') {
      path += ':';
      path.append(rest, start, end - start);
    }
    start = end + 1;
  }
  return path;
}
