#include "search_path.h"

std::string why_off_search_path(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') {
    return "it is not an absolute path";
  }
  const std::string::size_type misfit = dir.find_first_of(":%");
  if (misfit != std::string::npos) {
    return "a '" + dir.substr(misfit, 1) + "' in its path keeps it off PATH";
  }
  return {};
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
