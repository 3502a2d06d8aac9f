#pragma once

// Who mounted a FUSE file system. Such a file system shows whatever owners and modes its server
// likes; the kernel keeps who mounted it, as the user_id= of the mount's options.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// Whether the file system that `f_type` (from fstatfs) names is FUSE, fuseblk among them.
bool is_fuse(long f_type);

// The user_id= of the FUSE mount whose mount id is `mount_id`, in `mountinfo` (the text of
// /proc/self/mountinfo); nothing where that mount is not there, or no FUSE mount.
std::optional<uid_t> fuse_user_id(const std::string& mountinfo, uint64_t mount_id);

// Who mounted the FUSE file system of the mount `mount_id`, read from /proc; nothing where that
// cannot be told.
std::optional<uid_t> fuse_owner_of(uint64_t mount_id);
