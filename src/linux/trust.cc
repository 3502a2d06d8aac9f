#include "trust.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace {

template <typename T>
bool contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

template <typename T>
void add(std::vector<T>& list, T value) {
  if (!contains(list, value)) {
    list.push_back(value);
  }
}

bool is_folder(const EntryFacts& entry) {
  return S_ISDIR(entry.mode);
}

bool is_sticky_folder(const EntryFacts& entry) {
  return is_folder(entry) && (entry.mode & S_ISVTX) != 0;
}

// What changing an entry takes: write and search for a folder's entries, write for a file.
unsigned change_needs(const EntryFacts& entry) {
  return is_folder(entry) ? kWrite | kSearch : kWrite;
}

bool may_change(const EntryFacts& entry, unsigned may) {
  const unsigned needs = change_needs(entry);
  return (may & needs) == needs;
}

// Whether its mode and ACL can be changed, by its owner: not on a read-only mount, not immutable.
bool changeable(const EntryFacts& entry) {
  return !entry.read_only && !entry.fixed;
}

const Grant* grant_of(const std::vector<Grant>& grants, uint32_t id) {
  for (const Grant& grant : grants) {
    if (grant.id == id) {
      return &grant;
    }
  }
  return nullptr;
}

// What its owner may do with `entry`: anything, where it can change the mode, else what the mode
// lets it.
unsigned owner_may(const EntryFacts& entry) {
  return changeable(entry) ? 7 : (entry.mode >> 6) & 7;
}

bool grants(unsigned perms, unsigned needs) {
  return (perms & needs) == needs;
}

// What a user in the group class may at least do, whichever of its groups it is in: each of
// them may grant it less.
unsigned least_in_the_group_class(const EntryFacts& entry) {
  unsigned may = entry.group_perms;
  for (const Grant& grant : entry.acl_groups) {
    may &= grant.perms;
  }
  return may;
}

// Whether a user in the group class that is in `gid` is granted `needs` by that group's own
// entries (the owning group's, a named group's), whatever other groups it is in: the kernel
// grants what any one entry of its groups grants.
bool group_grants(const EntryFacts& entry, gid_t gid, unsigned needs) {
  const Grant* named = grant_of(entry.acl_groups, gid);
  return (entry.group == gid && grants(entry.group_perms, needs)) ||
         (named != nullptr && grants(named->perms, needs));
}

bool in_the_group_class(const EntryFacts& entry, gid_t gid) {
  return entry.group == gid || grant_of(entry.acl_groups, gid) != nullptr;
}

// Whether the user `uid` may do `needs` with `entry`, as the kernel decides it: as its owner, as
// a user that the ACL names, by the entries of the groups it is in, else as others. Where its
// groups are not known, only where whichever groups it may be in grant it.
bool user_allows(const EntryFacts& entry, uid_t uid, const std::vector<gid_t>* groups,
                 unsigned needs) {
  if (entry.owner == uid) {
    return grants(owner_may(entry), needs);
  }
  if (const Grant* named = grant_of(entry.acl_users, uid)) {
    return grants(named->perms, needs);
  }
  if (groups == nullptr) {
    return grants((entry.mode & 7) & least_in_the_group_class(entry), needs);
  }
  bool matched = false;
  for (const gid_t gid : *groups) {
    if (in_the_group_class(entry, gid)) {
      matched = true;
      if (group_grants(entry, gid, needs)) {
        return true;
      }
    }
  }
  return !matched && grants(entry.mode & 7, needs);
}

// Whether every member of the group `gid` may do `needs` with `entry`, whoever it is: the owner,
// a user that the ACL names, or one in the group class, by that group's entries where it has
// them, or else by those of its other groups, or as others.
bool members_allowed(const EntryFacts& entry, gid_t gid, unsigned needs) {
  if (!grants(owner_may(entry), needs)) {
    return false;
  }
  for (const Grant& grant : entry.acl_users) {
    if (!grants(grant.perms, needs)) {
      return false;
    }
  }
  if (in_the_group_class(entry, gid)) {
    return group_grants(entry, gid, needs);
  }
  return grants((entry.mode & 7) & least_in_the_group_class(entry), needs);
}

using Allows = std::function<bool(const EntryFacts&, unsigned needs)>;
using Owns = std::function<bool(const EntryFacts&)>;

// Whether one who is allowed what `allows` says, and owns those entries that `owns` says, could
// reach own_way[at] (search every folder above it, from the / that the way last began at) and
// replace what caseren runs there: rename or remove the next entry of a folder, or rewrite the
// program.
bool could_replace(const std::vector<EntryFacts>& own_way, size_t at, const Allows& allows,
                   const Owns& owns) {
  const EntryFacts& entry = own_way[at];
  for (size_t above = at; above-- > 0;) {
    const EntryFacts& folder = own_way[above];
    if (is_folder(folder) && !allows(folder, kSearch)) {
      return false;
    }
    if (folder.path == "/") {
      break;
    }
  }
  if (!allows(entry, change_needs(entry)) || !changeable(entry)) {
    return false;
  }
  if (S_ISREG(entry.mode)) {
    return at + 1 == own_way.size();
  }
  if (!is_folder(entry) || at + 1 == own_way.size()) {
    return false;
  }
  const EntryFacts& next = own_way[at + 1];
  const bool same_mount = entry.mount && next.mount && *entry.mount == *next.mount;
  const bool may_take_it = !is_sticky_folder(entry) || owns(entry) || owns(next);
  return may_take_it && same_mount && !next.fixed;
}

bool could_replace_anything(const std::vector<EntryFacts>& own_way, const Allows& allows,
                            const Owns& owns) {
  for (size_t at = 0; at < own_way.size(); ++at) {
    if (could_replace(own_way, at, allows, owns)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Trusted choose_trusted(uid_t you, std::optional<uid_t> program_owner,
                       const std::vector<EntryFacts>& own_way, const UserNamespace& ids,
                       const Memberships& memberships) {
  Trusted trusted;
  trusted.you = you;
  trusted.program_owner = program_owner;
  trusted.ids = ids;
  for (const uid_t uid : {uid_t{0}, you}) {
    if (!uid_stands_for_many(ids, uid)) {
      add(trusted.users, uid);
    }
  }
  // Those who could replace what caseren runs: its owner, the owners of the folders on its way,
  // the users and the groups that an ACL or the mode lets write there.
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
  if (program_owner) {
    users.push_back(*program_owner);
  }
  for (const EntryFacts& entry : own_way) {
    if (S_ISLNK(entry.mode)) {
      continue;  // a link's own mode means nothing; the folder that holds it counts
    }
    add(users, entry.owner);
    add(groups, entry.group);
    for (const Grant& grant : entry.acl_users) {
      add(users, static_cast<uid_t>(grant.id));
    }
    for (const Grant& grant : entry.acl_groups) {
      add(groups, static_cast<gid_t>(grant.id));
    }
  }
  for (const uid_t uid : users) {
    const auto known = memberships.find(uid);
    const std::vector<gid_t>* its_groups = known == memberships.end() ? nullptr : &known->second;
    const Allows allows = [uid, its_groups](const EntryFacts& entry, unsigned needs) {
      return user_allows(entry, uid, its_groups, needs);
    };
    const Owns owns = [uid](const EntryFacts& entry) { return entry.owner == uid; };
    if (!uid_stands_for_many(ids, uid) && could_replace_anything(own_way, allows, owns)) {
      add(trusted.users, uid);
    }
  }
  for (const gid_t gid : groups) {
    const Allows allows = [gid](const EntryFacts& entry, unsigned needs) {
      return members_allowed(entry, gid, needs);
    };
    const Owns owns_nothing = [](const EntryFacts&) { return false; };
    if (!gid_stands_for_many(ids, gid) && could_replace_anything(own_way, allows, owns_nothing)) {
      add(trusted.groups, gid);
    }
  }
  return trusted;
}

std::optional<Distrust> why_not_as_shown(const EntryFacts& entry) {
  using Cause = Distrust::Cause;
  if (!entry.idmapped) {
    return Distrust{Cause::idmapped_unknown};
  }
  if (*entry.idmapped) {
    return Distrust{Cause::idmapped_mount};
  }
  return std::nullopt;
}

std::optional<Distrust> why_untrusted(const EntryFacts& entry, const Trusted& trusted,
                                      Place place) {
  using Cause = Distrust::Cause;
  if (const std::optional<Distrust> not_as_shown = why_not_as_shown(entry)) {
    return not_as_shown;
  }
  const auto trusted_user = [&trusted](uid_t uid) { return contains(trusted.users, uid); };
  const auto trusted_group = [&trusted](gid_t gid) { return contains(trusted.groups, gid); };
  if (entry.on_fuse) {
    if (!trusted.ids.is_first) {
      return Distrust{Cause::fuse_in_a_user_namespace};
    }
    if (!entry.fuse_owner) {
      return Distrust{Cause::fuse_owner_unknown};
    }
    if (!trusted_user(*entry.fuse_owner)) {
      return Distrust{Cause::fuse_owner_untrusted, *entry.fuse_owner};
    }
  }
  if (!trusted_user(entry.owner)) {
    if (!uid_stands_for_many(trusted.ids, entry.owner)) {
      return Distrust{Cause::owner_untrusted, entry.owner};
    }
    return Distrust{
        entry.owner == trusted.you ? Cause::you_stand_for_many : Cause::owner_stands_for_many,
        entry.owner};
  }
  if (S_ISLNK(entry.mode)) {
    return std::nullopt;  // a link's own mode means nothing
  }
  if (place == Place::on_the_helpers_way && is_sticky_folder(entry)) {
    return std::nullopt;  // nobody can replace or remove an entry of another user there
  }
  if (may_change(entry, entry.mode & 7)) {
    return Distrust{Cause::others_may_write};
  }
  // In a user namespace, an ACL names a user or group that it does not map as (uid_t)-1.
  constexpr uint32_t kUnmapped = static_cast<uint32_t>(-1);
  for (const Grant& grant : entry.acl_users) {
    if (may_change(entry, grant.perms) && !trusted_user(grant.id)) {
      return Distrust{
          grant.id == kUnmapped ? Cause::unmapped_user_may_write : Cause::user_may_write_by_acl,
          grant.id};
    }
  }
  for (const Grant& grant : entry.acl_groups) {
    if (may_change(entry, grant.perms) && !trusted_group(grant.id)) {
      return Distrust{grant.id == kUnmapped                        ? Cause::unmapped_group_may_write
                      : gid_stands_for_many(trusted.ids, grant.id) ? Cause::group_stands_for_many
                                                                   : Cause::group_may_write_by_acl,
                      grant.id};
    }
  }
  if (may_change(entry, entry.group_perms) && !trusted_group(entry.group)) {
    return Distrust{gid_stands_for_many(trusted.ids, entry.group) ? Cause::group_stands_for_many
                                                                  : Cause::group_may_write,
                    entry.group};
  }
  return std::nullopt;
}
