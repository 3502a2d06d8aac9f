#include "account_names.h"

#include <sstream>

#include "text_file.h"

std::optional<std::string> name_in(const std::string& database, unsigned long id) {
  std::istringstream lines(database);
  std::string line;
  const std::string wanted = std::to_string(id);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, password, number;
    if (std::getline(fields, name, ':') && std::getline(fields, password, ':') &&
        std::getline(fields, number, ':') && number == wanted && !name.empty()) {
      return name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> user_name(uid_t uid) {
  const std::optional<std::string> users = read_text_file("/etc/passwd");
  return users ? name_in(*users, uid) : std::nullopt;
}

std::optional<std::string> group_name(gid_t gid) {
  const std::optional<std::string> groups = read_text_file("/etc/group");
  return groups ? name_in(*groups, gid) : std::nullopt;
}
