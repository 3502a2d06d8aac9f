#include "entry_facts.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstddef>
#include <sstream>

#include "fuse_mount.h"
#include "own_proc.h"

namespace {

// The id of the mount that the entry open at `fd` is reached in, from its fdinfo (Linux 3.15 and
// later), where statx cannot tell it.
std::optional<uint64_t> mount_id_from_fdinfo(int fd) {
  std::istringstream fdinfo(read_proc_file("self/fdinfo/" + std::to_string(fd)).value_or(""));
  std::string name;
  uint64_t id;
  while (fdinfo >> name) {
    if (name == "mnt_id:" && fdinfo >> id) {
      return id;
    }
  }
  return std::nullopt;
}

// statmount(2), of Linux 6.8, as the kernel's header gives it: Debian 12's headers have none.
#ifndef SYS_statmount
#define SYS_statmount 457  // on every architecture that caseren is built for
#endif
constexpr unsigned kStatxMountIdUnique = 0x4000U;  // STATX_MNT_ID_UNIQUE
constexpr uint64_t kStatmountBasic = 0x2U;         // STATMOUNT_MNT_BASIC
constexpr uint64_t kMountIdmapped = 0x100000U;     // MOUNT_ATTR_IDMAP

struct MountIdRequest {  // struct mnt_id_req, as first made
  uint32_t size;
  uint32_t spare;
  uint64_t mnt_id;
  uint64_t param;
};

struct MountStatus {  // struct statmount, its header without the strings
  uint64_t size_and_options;
  uint64_t mask;
  uint64_t of_its_super_block_and_ids[6];
  uint64_t mnt_attr;
  uint64_t rest[55];
};
static_assert(offsetof(MountStatus, mnt_attr) == 64 && sizeof(MountStatus) == 512,
              "struct statmount's layout");

// Whether the mount that the entry open at `fd` is reached in is idmapped, as statmount(2) tells
// it; nothing where it cannot (before Linux 6.8, or where it is refused).
std::optional<bool> statmount_says_idmapped(int fd) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kStatxMountIdUnique, &sx) != 0 ||
      (sx.stx_mask & kStatxMountIdUnique) == 0 || sx.stx_mnt_id == 0) {
    return std::nullopt;
  }
  MountIdRequest request;
  request.size = sizeof request;
  request.spare = 0;
  request.mnt_id = sx.stx_mnt_id;
  request.param = kStatmountBasic;
  MountStatus status = {};
  if (syscall(SYS_statmount, &request, &status, sizeof status, 0) != 0 ||
      (status.mask & kStatmountBasic) == 0) {
    return std::nullopt;
  }
  return (status.mnt_attr & kMountIdmapped) != 0;
}

// The same from the options of the mount `mount_id` in /proc/self/mountinfo; nothing where that
// cannot be read.
std::optional<bool> mountinfo_says_idmapped(uint64_t mount_id) {
  const std::optional<std::string> mountinfo = read_proc_file("self/mountinfo");
  if (!mountinfo) {
    return std::nullopt;
  }
  return idmapped_in_mountinfo(*mountinfo, mount_id);
}

// Whether the entry open at `fd`, reached in the mount `mount_id`, is reached through an idmapped
// mount; nothing where that cannot be told.
std::optional<bool> on_idmapped_mount(int fd, std::optional<uint64_t> mount_id) {
  const std::optional<bool> idmapped = statmount_says_idmapped(fd);
  if (idmapped || !mount_id) {
    return idmapped;
  }
  return mountinfo_says_idmapped(*mount_id);
}

}  // namespace

bool read_entry_status(int fd, EntryFacts& facts, struct stat& st) {
  struct statfs fs;
  if (fstat(fd, &st) != 0 || fstatfs(fd, &fs) != 0) {
    return false;
  }
  facts.mode = st.st_mode;
  facts.owner = st.st_uid;
  facts.group = st.st_gid;
  facts.group_perms = (st.st_mode >> 3) & 7;
  facts.device = st.st_dev;
  facts.inode = st.st_ino;
  facts.read_only = (fs.f_flags & ST_RDONLY) != 0;
  facts.on_fuse = is_fuse(static_cast<long>(fs.f_type));
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &sx) ==
      0) {
    const uint64_t marks = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    facts.fixed = (sx.stx_attributes & sx.stx_attributes_mask & marks) != 0;
    // An emulator (qemu-user) may pass the mask on without the id, leaving it 0: the fdinfo
    // tells then.
    if ((sx.stx_mask & STATX_MNT_ID) != 0 && sx.stx_mnt_id != 0) {
      facts.mount = sx.stx_mnt_id;
    }
  }
  if (!facts.mount) {
    facts.mount = mount_id_from_fdinfo(fd);
  }
  facts.idmapped = on_idmapped_mount(fd, facts.mount);
  if (facts.on_fuse && facts.mount) {
    facts.fuse_owner = fuse_owner_of(*facts.mount);
  }
  return true;
}

std::optional<bool> idmapped_in_mountinfo(const std::string& mountinfo, uint64_t mount_id) {
  // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS ...: OPTIONS are the mount's own, which name
  // "idmapped" where it is (Linux 5.12 and later), the paths with their blanks escaped.
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    uint64_t id;
    std::string parent, device, root, point, options;
    if (!(fields >> id) || id != mount_id) {
      continue;
    }
    if (!(fields >> parent >> device >> root >> point >> options)) {
      return std::nullopt;
    }
    std::istringstream each(options);
    std::string option;
    while (std::getline(each, option, ',')) {
      if (option == "idmapped") {
        return true;
      }
    }
    return false;
  }
  return std::nullopt;
}
