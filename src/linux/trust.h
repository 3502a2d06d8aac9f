#pragma once

// Whether an entry on the way to a program that caseren has run could be changed by someone that
// caseren must not run programs for. caseren runs its commands for whoever runs it, root too, so
// what they run may be no more exposed than caseren's own executable: whoever could change that
// could run their code through caseren anyway, and nobody else may be able to change any program
// that the kernel loads for a command (the shell, the helper, the interpreter that either names),
// any folder on its way or any link on the way to it. So each such entry
// - is owned by a trusted user: root, the user running caseren, or one who could replace what
//   caseren runs (its owner, where it could change it);
// - is writable by others only where it is a folder with the sticky bit, as /tmp is, on the way
//   to the helper: there nobody can replace or remove an entry of another user, and each entry is
//   checked in turn. The folder that holds the helper is the exception, and so is every folder on
//   the way to a program that the kernel opens by its path at each command (the shell and the
//   interpreters): once the program is gone from such a folder, anyone could put another there;
// - lets a group, or a user or group named in its access ACL, write only where that one is
//   trusted too: a user who could replace what caseren runs, or a group every member of which
//   could (a team's folder shared by an ACL, or a user's private group under umask 002);
// - is not on a FUSE file system, which shows whatever owner and mode it likes, unless the mount
//   is a trusted user's;
// - is not reached through an idmapped mount (nor one that cannot be told from one), which shows
//   its owner as another than the file's: the file's own owner, who may change it by another
//   path, is not known.
// Whoever could replace what caseren runs can reach a folder on caseren's own path (search every
// folder above it) and there rename or remove the next entry (not one of another user in a sticky
// folder, not one that is a mount point or marked immutable or append-only, nor in a folder so
// marked or on a read-only mount), or rewrite the program itself (one not on a read-only mount,
// not so marked). A user's groups are those that the system's group database gives it; where it
// gives none, and for the members of a group, nothing is counted that any one of them could not
// do.
// In a user namespace whose maps leave ids out, the overflow uid and gid stand for all of those
// at once: they are never trusted there, for they could be anyone.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "entry_facts.h"
#include "user_namespace.h"

// Those whom caseren trusts with what it runs.
struct Trusted {
  uid_t you = 0;                       // the user running caseren
  std::optional<uid_t> program_owner;  // the owner of its executable, where that can be told
  std::vector<uid_t> users;            // who may own and write what it runs
  std::vector<gid_t> groups;           // the groups that may write it
  UserNamespace ids;
};

// The groups of each user that the system's group database knows; a user missing here may be in
// any group.
using Memberships = std::map<uid_t, std::vector<gid_t>>;

// Whom caseren trusts, when run by `you` from a program owned by `program_owner` whose path from /
// down, as the walk met it, is `own_way`: every folder and, last, the program itself.
Trusted choose_trusted(uid_t you, std::optional<uid_t> program_owner,
                       const std::vector<EntryFacts>& own_way, const UserNamespace& ids,
                       const Memberships& memberships = {});

// Where an entry stands on the way to a program that caseren runs.
enum class Place {
  on_the_helpers_way,  // a folder, file or link on the way to the helper
  holds_the_helper,    // the folder that holds the helper, kept open for the whole run
  on_a_programs_way,   // on the way to the shell or an interpreter, opened by path each time
};

// Why someone else than those trusted could change an entry.
struct Distrust {
  enum class Cause {
    idmapped_mount,            // reached through an idmapped mount
    idmapped_unknown,          // reached through a mount that cannot be told from an idmapped one
    fuse_in_a_user_namespace,  // on FUSE, whose owner this user namespace cannot tell
    fuse_owner_unknown,        // on FUSE, whose owner cannot be told
    fuse_owner_untrusted,      // on FUSE, mounted by `id`
    owner_untrusted,           // owned by `id`
    owner_stands_for_many,     // owned by the overflow uid `id`, which stands for many here
    you_stand_for_many,        // the same, and caseren runs as that uid
    others_may_write,          // writable by others
    user_may_write_by_acl,     // writable by the user `id`, through an ACL
    unmapped_user_may_write,   // writable through an ACL by a user the namespace does not map
    group_may_write_by_acl,    // writable by the group `id`, through an ACL
    unmapped_group_may_write,  // the same for a group
    group_may_write,           // writable by its group, `id`
    group_stands_for_many,     // writable by its group, the overflow gid `id`
  };
  Cause cause;
  uint32_t id = 0;
};

// Why `entry` may have another owner than the walk shows, whoever is trusted; nothing where it
// has not.
std::optional<Distrust> why_not_as_shown(const EntryFacts& entry);

// Why someone else than those in `trusted` could change or replace `entry`, which stands at
// `place`; nothing where nobody could.
std::optional<Distrust> why_untrusted(const EntryFacts& entry, const Trusted& trusted, Place place);
