#pragma once

// What is read of one entry on a way (a folder, a file or a symbolic link), and the reading of
// it from the entry itself, beneath both the walk that meets the entries (checked_path.*) and the
// rule that judges them (trust.*).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "posix_acl.h"

// What the walk found of one entry on a way: a folder, a file or a symbolic link.
struct EntryFacts {
  std::string path;
  mode_t mode = 0;  // file type and permission bits, as stat gives them
  uid_t owner = 0;
  gid_t group = 0;
  unsigned group_perms = 0;       // the owning group's, by the mode or, where there is one, the ACL
  std::vector<Grant> acl_users;   // the other users that an access ACL names
  std::vector<Grant> acl_groups;  // the other groups that an access ACL names
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<uint64_t> mount;  // the id of the mount it is reached in, where that can be told
  bool read_only = false;         // on a read-only mount
  bool fixed = false;             // marked immutable or append-only
  bool on_fuse = false;
  std::optional<uid_t> fuse_owner;  // on FUSE, who mounted it, where that can be told
  // Reached through an idmapped mount, which shows it with other ids than its file system keeps;
  // nothing where that cannot be told.
  std::optional<bool> idmapped = false;
};

// Reads what the entry open at `fd` is, where and how it is mounted (the mount's id, once, and
// from it whether the mount is idmapped and, on FUSE, who mounted it), and whether it is marked
// immutable or append-only, into `facts`, and its status into `st`: all but its path and ACL.
// Gives false, with errno set, where it cannot.
bool read_entry_status(int fd, EntryFacts& facts, struct stat& st);

// Whether `mountinfo`, the text of /proc/self/mountinfo, names the mount `mount_id` idmapped;
// nothing where it has no such mount.
std::optional<bool> idmapped_in_mountinfo(const std::string& mountinfo, uint64_t mount_id);
