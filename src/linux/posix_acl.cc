#include "posix_acl.h"

namespace {

constexpr uint32_t kAclVersion = 2;
constexpr uint32_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10;

uint32_t little_endian(const std::string& bytes, std::string::size_type at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

}  // namespace

std::optional<AccessAcl> parse_access_acl(const std::string& bytes) {
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 ||
      little_endian(bytes, 0, 4) != kAclVersion) {
    return std::nullopt;
  }
  unsigned mask = 7;
  AccessAcl acl;
  for (std::string::size_type at = 4; at < bytes.size(); at += 8) {
    const uint32_t tag = little_endian(bytes, at, 2);
    const unsigned perms = little_endian(bytes, at + 2, 2) & 7;
    const uint32_t id = little_endian(bytes, at + 4, 4);
    if (tag == kMask) {
      mask = perms;
    } else if (tag == kGroupObj) {
      acl.owning_group = perms;
    } else if (tag == kUser) {
      acl.users.push_back({id, perms});
    } else if (tag == kGroup) {
      acl.groups.push_back({id, perms});
    }
  }
  acl.owning_group &= mask;
  for (Grant& grant : acl.users) {
    grant.perms &= mask;
  }
  for (Grant& grant : acl.groups) {
    grant.perms &= mask;
  }
  return acl;
}
