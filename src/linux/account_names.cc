#include "account_names.h"

#include <sstream>

#include "text_file.h"

namespace {

// The fields of each line of `database`, split at ':'.
std::vector<std::vector<std::string>> lines_of(const std::string& database) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(database);
  std::string line;
  while (std::getline(text, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ':')) {
      fields.push_back(field);
    }
    lines.push_back(fields);
  }
  return lines;
}

bool is_number(const std::string& text, unsigned long& number) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  number = std::stoul(text);
  return true;
}

}  // namespace

std::optional<std::string> name_in(const std::string& database, unsigned long id) {
  for (const std::vector<std::string>& fields : lines_of(database)) {
    unsigned long number;
    if (fields.size() >= 3 && !fields[0].empty() && is_number(fields[2], number) && number == id) {
      return fields[0];
    }
  }
  return std::nullopt;
}

std::optional<std::vector<gid_t>> groups_in(const std::string& passwd, const std::string& group,
                                            uid_t uid) {
  std::optional<std::string> name;
  std::vector<gid_t> groups;
  for (const std::vector<std::string>& fields : lines_of(passwd)) {
    unsigned long number, gid;
    if (fields.size() >= 4 && !fields[0].empty() && is_number(fields[2], number) && number == uid &&
        is_number(fields[3], gid)) {
      name = fields[0];
      groups.push_back(static_cast<gid_t>(gid));
      break;
    }
  }
  if (!name) {
    return std::nullopt;
  }
  for (const std::vector<std::string>& fields : lines_of(group)) {
    unsigned long gid;
    if (fields.size() < 4 || !is_number(fields[2], gid)) {
      continue;
    }
    std::istringstream members(fields[3]);
    std::string member;
    while (std::getline(members, member, ',')) {
      if (member == *name) {
        groups.push_back(static_cast<gid_t>(gid));
      }
    }
  }
  return groups;
}

std::optional<std::string> user_name(uid_t uid) {
  const std::optional<std::string> users = read_text_file("/etc/passwd");
  return users ? name_in(*users, uid) : std::nullopt;
}

std::optional<std::string> group_name(gid_t gid) {
  const std::optional<std::string> groups = read_text_file("/etc/group");
  return groups ? name_in(*groups, gid) : std::nullopt;
}
