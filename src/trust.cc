#include "trust.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace {

template <typename T>
bool contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The name of the group `gid` in /etc/group, or its number where it has none there. (A lookup
// through the C library could load the name service's modules, which a static program lacks.)
std::string group_name(gid_t gid) {
  std::ifstream groups("/etc/group");
  std::string line;
  while (std::getline(groups, line)) {
    // name:password:gid:members
    const std::string::size_type name_end = line.find(':');
    const std::string::size_type id_start =
        name_end == std::string::npos ? name_end : line.find(':', name_end + 1);
    if (id_start == std::string::npos) {
      continue;
    }
    const std::string::size_type id_end = line.find(':', id_start + 1);
    if (line.substr(id_start + 1, id_end - id_start - 1) == std::to_string(gid)) {
      return line.substr(0, name_end);
    }
  }
  return std::to_string(gid);
}

// The entries of an access ACL, as the kernel keeps them: a 4-byte version (2), then for each
// entry a 2-byte tag, 2-byte permissions and a 4-byte id, all little-endian.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10;
constexpr uint16_t kWrite = 2;

uint32_t little_endian(const std::string& bytes, std::string::size_type at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

}  // namespace

bool describe_entry(const std::string& path, const struct stat& st, const std::string* acl,
                    Entry& entry) {
  entry = Entry{};
  entry.path = path;
  entry.mode = st.st_mode;
  entry.owner = st.st_uid;
  entry.group = st.st_gid;
  entry.group_can_write = (st.st_mode & S_IWGRP) != 0;
  if (acl == nullptr) {
    return true;
  }
  if (acl->size() < 4 || (acl->size() - 4) % 8 != 0 || little_endian(*acl, 0, 4) != kAclVersion) {
    return false;
  }
  // With an ACL, the group bits of the mode are its mask: what the owning group, the named
  // users and the named groups may at most do.
  bool mask_can_write = true;
  bool group_obj_can_write = false;
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
  for (std::string::size_type at = 4; at < acl->size(); at += 8) {
    const uint32_t tag = little_endian(*acl, at, 2);
    const bool can_write = (little_endian(*acl, at + 2, 2) & kWrite) != 0;
    const uint32_t id = little_endian(*acl, at + 4, 4);
    if (tag == kMask) {
      mask_can_write = can_write;
    } else if (tag == kGroupObj) {
      group_obj_can_write = can_write;
    } else if (tag == kUser && can_write) {
      users.push_back(static_cast<uid_t>(id));
    } else if (tag == kGroup && can_write) {
      groups.push_back(static_cast<gid_t>(id));
    }
  }
  entry.group_can_write = group_obj_can_write && mask_can_write;
  if (mask_can_write) {
    entry.acl_users = users;
    entry.acl_groups = groups;
  }
  return true;
}

std::string why_untrusted(const Entry& entry, const Trusted& trusted) {
  const std::string& path = entry.path;
  if (!contains(trusted.owners, entry.owner)) {
    return path + " is owned by uid " + std::to_string(entry.owner);
  }
  if (S_ISLNK(entry.mode) || (S_ISDIR(entry.mode) && (entry.mode & S_ISVTX) != 0)) {
    return {};  // a link's own mode means nothing
  }
  if ((entry.mode & S_IWOTH) != 0) {
    return path + " is writable by others: chmod o-w " + path;
  }
  if (!entry.acl_users.empty()) {
    const std::string user = std::to_string(entry.acl_users.front());
    return path + " is writable by uid " + user + " through an ACL: setfacl -x u:" + user + " " +
           path;
  }
  if (!entry.acl_groups.empty()) {
    const std::string group = group_name(entry.acl_groups.front());
    return path + " is writable by group " + group + " through an ACL: setfacl -x g:" + group +
           " " + path;
  }
  if (entry.group_can_write && !contains(trusted.groups, entry.group)) {
    return path + " is writable by group " + group_name(entry.group) +
           ", which caseren's own path is not: chmod g-w " + path;
  }
  return {};
}

bool group_that_can_change(const Entry& entry, gid_t& group) {
  if (!entry.group_can_write || S_ISLNK(entry.mode) ||
      (S_ISDIR(entry.mode) && (entry.mode & S_ISVTX) != 0)) {
    return false;
  }
  group = entry.group;
  return true;
}
