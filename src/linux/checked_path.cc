#include "checked_path.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <sstream>

#include "fuse_mount.h"
#include "message.h"
#include "own_proc.h"
#include "posix_acl.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows

CheckedOpen failed(Problem problem) {
  CheckedOpen opened;
  opened.problem = std::move(problem);
  return opened;
}

CheckedOpen failed(int error) {
  return failed(failed_call(error));
}

Problem acl_unreadable(const std::string& path, int error) {
  return {error, message("{path}: cannot read its ACL: {error}",
                         {{"path", path}, {"error", std::strerror(error)}})};
}

// The components of `path`, without empty ones and ".".
std::deque<std::string> components_of(const std::string& path) {
  std::deque<std::string> components;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") {
      components.push_back(name);
    }
    start = end + 1;
  }
  return components;
}

std::string parent_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string child_of(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Whether a failure to read an extended attribute, with `error`, says that there is none: no such
// attribute, or none on this file system (EOPNOTSUPP, which is ENOTSUP on Linux).
bool none_there(int error) {
  return error == ENODATA || error == EOPNOTSUPP;
}

constexpr const char* kAcl = "system.posix_acl_access";

// The access ACL of the entry open at `fd`, of the status `st`, where it has one: read through
// the descriptor, so that it is that entry's own, whatever has been renamed meanwhile. Without
// /proc, the entry is opened again to read it, by its `name` in the folder open at `parent`, once
// that is seen to be the same entry.
bool read_acl(int fd, const struct stat& st, int parent, const char* name, std::string& acl,
              bool& has_acl) {
  // Through this process's own /proc, in a mount namespace whose mounts only those can change
  // who could change caseren.
  if (own_proc().dir.valid()) {
    const std::string through_fd = "/proc/self/fd/" + std::to_string(fd);
    const auto by_path = [&through_fd](char* buffer, size_t size) {
      return getxattr(through_fd.c_str(), kAcl, buffer, size);
    };
    return read_attribute(by_path, acl, has_acl);
  }
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    has_acl = false;  // neither a folder nor a program: it serves nowhere, whatever its ACL
    return true;
  }
  // Without blocking, should a FIFO have taken the name meanwhile.
  const Descriptor readable(
      openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat again;
  if (!readable.valid() || fstat(readable.get(), &again) != 0) {
    return false;
  }
  if (again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
    errno = ESTALE;  // replaced since it was opened
    return false;
  }
  const auto by_descriptor = [&readable](char* buffer, size_t size) {
    return fgetxattr(readable.get(), kAcl, buffer, size);
  };
  return read_attribute(by_descriptor, acl, has_acl);
}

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

// Reads what the entry open at `fd` is, where and how it is mounted, and whether it is marked
// immutable or append-only, into `facts`. Gives false, with errno set, where it cannot.
bool read_status(int fd, EntryFacts& facts, struct stat& st) {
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
  return true;
}

// Hands the entry open at `fd`, at `path`, to `check`: its status, its ACL and its file system,
// all read from the entry itself. It is `name` in the folder open at `parent`. Gives why it is
// refused, and its status.
std::optional<Problem> look_at(int parent, const char* name, int fd, const std::string& path,
                               const EntryCheck& check, struct stat& st) {
  EntryFacts facts;
  facts.path = path;
  if (!read_status(fd, facts, st)) {
    return failed_call(errno);
  }
  std::string acl;
  bool has_acl = false;
  if (!S_ISLNK(st.st_mode) && !read_acl(fd, st, parent, name, acl, has_acl)) {
    return acl_unreadable(path, errno);
  }
  if (has_acl) {
    const std::optional<AccessAcl> parsed = parse_access_acl(acl);
    if (!parsed) {
      return acl_unreadable(path, EINVAL);
    }
    facts.group_perms = parsed->owning_group;
    facts.acl_users = parsed->users;
    facts.acl_groups = parsed->groups;
  }
  if (facts.on_fuse) {
    facts.fuse_owner = fuse_owner_of(fd);
  }
  return check(facts);
}

// Opens / and checks it.
CheckedOpen open_root(const EntryCheck& check) {
  CheckedOpen root;
  root.fd.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.fd.valid()) {
    return failed(errno);
  }
  struct stat st;
  root.problem = look_at(root.fd.get(), ".", root.fd.get(), "/", check, st);
  root.path = "/";
  return root;
}

// Walks `rest` from the checked folder `dir`, at `dir_path`.
CheckedOpen walk(Descriptor dir, std::string dir_path, const std::string& rest,
                 const EntryCheck& check) {
  std::deque<std::string> todo = components_of(rest);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = todo.front();
    todo.pop_front();
    if (name == "..") {  // every folder above a checked one has been checked on the way down
      dir.reset(openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!dir.valid()) {
        return failed(errno);
      }
      dir_path = parent_of(dir_path);
      continue;
    }
    const std::string path = child_of(dir_path, name);
    Descriptor entry(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) {
      return failed(errno);
    }
    struct stat st;
    std::optional<Problem> refused = look_at(dir.get(), name.c_str(), entry.get(), path, check, st);
    if (refused) {
      return failed(std::move(*refused));
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        return failed(ELOOP);
      }
      char target[4096];
      const ssize_t size = readlinkat(entry.get(), "", target, sizeof target);
      if (size < 0) {
        return failed(errno);
      }
      if (static_cast<size_t>(size) == sizeof target) {
        return failed(ENAMETOOLONG);
      }
      const std::string text(target, static_cast<std::string::size_type>(size));
      std::deque<std::string> more = components_of(text);
      todo.insert(todo.begin(), more.begin(), more.end());
      if (!text.empty() && text[0] == '/') {
        CheckedOpen root = open_root(check);
        if (root.problem) {
          return root;
        }
        dir = std::move(root.fd);
        dir_path = "/";
      }
      continue;
    }
    if (todo.empty()) {
      CheckedOpen opened;
      opened.fd = std::move(entry);
      opened.parent = std::move(dir);
      opened.path = path;
      return opened;
    }
    if (!S_ISDIR(st.st_mode)) {
      return failed(ENOTDIR);
    }
    dir = std::move(entry);
    dir_path = path;
  }
  CheckedOpen opened;  // the path ended in a folder already open, such as / or one before a ".."
  opened.fd = std::move(dir);
  opened.path = dir_path;
  return opened;
}

}  // namespace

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

bool read_attribute(const AttributeGetter& get, std::string& value, bool& has) {
  has = false;
  for (int tries = 0; tries < 8; ++tries) {  // it may grow between the two calls
    const ssize_t size = get(nullptr, 0);
    if (size < 0) {
      return none_there(errno);
    }
    value.resize(static_cast<std::string::size_type>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::string::size_type>(got));
      has = true;
      return true;
    }
    if (errno != ERANGE) {
      return none_there(errno);
    }
  }
  return false;
}

CheckedOpen open_checked(const std::string& path, const EntryCheck& check) {
  if (path.empty() || path[0] != '/') {
    return failed(EINVAL);
  }
  CheckedOpen root = open_root(check);
  if (root.problem) {
    return root;
  }
  return walk(std::move(root.fd), "/", path, check);
}

CheckedOpen open_checked_at(const Descriptor& dir, const std::string& dir_path,
                            const std::string& name, const EntryCheck& check) {
  Descriptor copy(fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) {
    return failed(errno);
  }
  return walk(std::move(copy), dir_path, name, check);
}

Descriptor open_to_read(const CheckedOpen& opened) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  struct stat st;
  if (fstat(opened.fd.get(), &st) != 0) {
    return Descriptor();
  }
  Descriptor readable = open_in_proc("self/fd/" + std::to_string(opened.fd.get()), kFlags);
  if (!own_proc().dir.valid() && opened.parent.valid()) {
    const std::string name = opened.path.substr(opened.path.find_last_of('/') + 1);
    readable.reset(openat(opened.parent.get(), name.c_str(), kFlags | O_NOFOLLOW));
  }
  struct stat again;
  if (readable.valid() && (fstat(readable.get(), &again) != 0 || again.st_dev != st.st_dev ||
                           again.st_ino != st.st_ino)) {
    errno = ESTALE;  // replaced since it was opened
    return Descriptor();
  }
  return readable;
}
