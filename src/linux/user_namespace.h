#pragma once

// The user namespace that caseren runs in, as far as whom it trusts depends on it. There, every
// user and group that the namespace does not map shows as the overflow uid and gid (65534): where
// its map leaves any id out, that number stands for all of those at once, besides whoever the
// map gives it, and is trusted for nothing.

#include <sys/types.h>

#include <optional>
#include <string>

#include "problem.h"

struct UserNamespace {
  uid_t overflow_uid = 65534;
  gid_t overflow_gid = 65534;
  bool maps_every_uid = true;  // its uid map holds every id: the overflow uid is one user's alone
  bool maps_every_gid = true;
  // Whether it is the first user namespace, and caseren's mount namespace is that one's own: only
  // then is the user_id= of every FUSE mount seen here one of its uids, as the kernel prints it in
  // the namespace of whoever mounted it.
  bool is_first = true;
};

// Whether the uid `uid` shows there for every user that `ids` does not map, and so for many.
bool uid_stands_for_many(const UserNamespace& ids, uid_t uid);

// The same for the gid `gid`.
bool gid_stands_for_many(const UserNamespace& ids, gid_t gid);

// Whether the id map `map` (the text of /proc/self/uid_map or gid_map: INSIDE OUTSIDE COUNT on
// each line) holds every id, all 4294967295 of them ((uid_t)-1 stands for none).
bool maps_every_id(const std::string& map);

// The user namespace of this process, read from /proc. Where that cannot be read: one whose maps
// leave ids out, and not the first.
UserNamespace this_user_namespace();

// Why the mounts that this process sees cannot be trusted, where they cannot: its mount namespace
// belongs to a user namespace made inside its own (by another user, as a container of theirs that
// root has entered with nsenter -m alone), whose users may mount anything on any path at any time.
// Mounts of its own user namespace, or of one above it, can be changed only by those who could
// change everything in its own: root there, or its owner. (The kernel does not tell one above it
// from one beside it, which only one with power over both could set up.) Without /proc, the
// kernel tells from Linux 6.11 on; where nothing tells (before that, before Linux 4.9, or under
// an emulator that passes no such request on), nothing is said.
std::optional<Problem> mounts_untrusted();
