#pragma once

// Whether an entry on the way to the helper could be changed by someone that caseren must not
// run programs for. caseren runs the helper for whoever runs caseren, root too, so the helper
// may be no more exposed than caseren's own executable: whoever could change that could run
// their code through caseren anyway, and nobody else may be able to change the helper, any
// folder on its path or any link on the way to it. So each such entry
// - is owned by root, by the user running caseren or by the owner of caseren's executable;
// - is writable by others only where it is a folder with the sticky bit, as /tmp is: there
//   nobody can replace or remove an entry of another user, and each entry is checked in turn;
// - is writable by its group only where caseren's own path lets that same group write (a user's
//   private group under umask 002, say);
// - gives no user or group write access through an access ACL beyond these bits. (A named entry
//   of an ACL is refused outright, even for a trusted user: with it, the group bits show only
//   the ACL's mask.)

#include <sys/types.h>

#include <string>
#include <vector>

// What the file system says of one entry: a folder, a file or a symbolic link.
struct Entry {
  std::string path;
  mode_t mode = 0;  // file type and permission bits, as stat gives them
  uid_t owner = 0;
  gid_t group = 0;
  bool group_can_write = false;   // the owning group, by the mode or, where there is one, the ACL
  std::vector<uid_t> acl_users;   // other users that an access ACL lets write
  std::vector<gid_t> acl_groups;  // other groups that an access ACL lets write
};

// Those whom caseren trusts with its helper.
struct Trusted {
  std::vector<uid_t> owners;  // root, the user running caseren, the owner of its executable
  std::vector<gid_t> groups;  // the groups that caseren's own path lets write
};

// An entry with the status `st` (from fstat) at `path`, and its access ACL where `acl` holds
// one, as the kernel keeps it (the value of system.posix_acl_access). Gives false where the ACL
// cannot be read.
bool describe_entry(const std::string& path, const struct stat& st, const std::string* acl,
                    Entry& entry);

// Why someone else than those in `trusted` could change or replace `entry`, as one phrase that
// names its path and what to do; empty where nobody could.
std::string why_untrusted(const Entry& entry, const Trusted& trusted);

// The group that may write to `entry` and so change what is beneath it, where it is one that
// could change caseren's own executable: its owning group where that can write to it (and it is
// no sticky folder). Gives false where there is none.
bool group_that_can_change(const Entry& entry, gid_t& group);
