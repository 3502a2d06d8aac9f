#include "search_path.h"

#include "message.h"

std::optional<Problem> off_search_path(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') {
    return refusal("it is not an absolute path");
  }
  const std::string::size_type misfit = dir.find_first_of(":%");
  if (misfit != std::string::npos) {
    return refusal(
        message("a '{char}' in its path keeps it off PATH", {{"char", dir.substr(misfit, 1)}}));
  }
  return std::nullopt;
}
