#pragma once

// An access ACL, as the kernel keeps it in the extended attribute system.posix_acl_access: a
// 4-byte version (2), then for each entry a 2-byte tag, 2-byte permissions and a 4-byte id, all
// little-endian, whatever the machine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a user or a group may do: the bits of a mode's class, 4 read, 2 write, 1 search.
constexpr unsigned kRead = 4, kWrite = 2, kSearch = 1;

// A user or group named in an access ACL, and what it may do, the ACL's mask applied.
struct Grant {
  uint32_t id;
  unsigned perms;
};

// What an access ACL lets the owning group and the users and groups it names do. With an ACL, the
// group bits of the mode are its mask: what those may at most do. The owner's and others' entries
// are the mode's own bits.
struct AccessAcl {
  unsigned owning_group = 0;
  std::vector<Grant> users;
  std::vector<Grant> groups;
};

// The ACL that the attribute's value `bytes` holds, its mask applied; nothing where it is not one.
std::optional<AccessAcl> parse_access_acl(const std::string& bytes);
