#include "own_proc.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "message.h"
#include "text_file.h"

namespace {

constexpr long kProcMagic = 0x9fa0;  // PROC_SUPER_MAGIC
constexpr ino_t kProcRoot = 1;       // the inode number of every proc file system's root

std::string hex(long number) {
  std::ostringstream text;
  text << "0x" << std::hex << static_cast<unsigned long>(number);
  return text.str();
}

ProcView not_own(Problem problem) {
  ProcView proc;
  proc.problem = std::move(problem);
  return proc;
}

ProcView failed(const std::string& path, int error) {
  return not_own(
      {error, message("{path}: {error}", {{"path", path}, {"error", std::strerror(error)}})});
}

// The status of the entry open at `fd`, not followed where it is a link, with the id of its
// mount: from statx, or where that cannot tell it (before Linux 5.8, or under an emulator that
// leaves it 0), from the entry's fdinfo in the proc file system open at `proc`.
bool status_of(int proc, int fd, struct statx& sx) {
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &sx) !=
      0) {
    return false;
  }
  if ((sx.stx_mask & STATX_MNT_ID) != 0 && sx.stx_mnt_id != 0) {
    return true;
  }
  const Descriptor info(
      openat(proc, ("self/fdinfo/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC));
  struct statfs fs;
  if (!info.valid() || fstatfs(info.get(), &fs) != 0 || fs.f_type != kProcMagic) {
    errno = EXDEV;
    return false;
  }
  std::istringstream fields(read_all(info.get()).value_or(""));
  std::string name;
  while (fields >> name) {
    if (name == "mnt_id:" && fields >> sx.stx_mnt_id) {
      return true;
    }
  }
  errno = ENOTSUP;
  return false;
}

bool on_proc(const ProcView& proc, const std::string& name, const struct statx& sx) {
  if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != proc.device) {
    return false;
  }
  // /proc/sys, read-only in a container, is a mount of the same file system of its own.
  return sx.stx_mnt_id == proc.mount || name.rfind("sys/", 0) == 0;
}

}  // namespace

ProcView open_proc(const std::string& path) {
  Descriptor dir(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    ProcView proc = failed(path, errno);
    proc.missing = proc.problem->error == ENOENT;
    return proc;
  }
  struct statfs fs;
  struct statx sx;
  if (fstatfs(dir.get(), &fs) != 0 ||
      statx(dir.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) {
    return failed(path, errno);
  }
  const bool mount_root = (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  if (fs.f_type != kProcMagic) {
    ProcView proc = not_own(refusal(message("{path} is on a file system of type {type}, not proc",
                                            {{"path", path}, {"type", hex(fs.f_type)}})));
    // An empty folder of the root's, such as a chroot has before proc is mounted there.
    struct stat self;
    proc.missing = !mount_root && fstatat(dir.get(), "self", &self, AT_SYMLINK_NOFOLLOW) != 0 &&
                   errno == ENOENT;
    return proc;
  }
  if (sx.stx_ino != kProcRoot || !mount_root) {
    return not_own(refusal(
        message("{path} is a folder in a proc file system, not the root of one mounted there",
                {{"path", path}})));
  }
  char self[32];
  const ssize_t size = readlinkat(dir.get(), "self", self, sizeof self - 1);
  if (size < 0) {
    return failed(path + "/self", errno);
  }
  const std::string pid = std::to_string(getpid());
  if (std::string(self, static_cast<std::string::size_type>(size)) != pid) {
    return not_own(
        refusal(message("{path}/self names process {self}, and this process is {pid}",
                        {{"path", path},
                         {"self", std::string(self, static_cast<std::string::size_type>(size))},
                         {"pid", pid}})));
  }
  if (!status_of(dir.get(), dir.get(), sx)) {
    return failed(path, errno);
  }
  ProcView proc;
  proc.dir = std::move(dir);
  proc.mount = sx.stx_mnt_id;
  proc.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  return proc;
}

const ProcView& own_proc() {
  static const ProcView proc = open_proc("/proc");
  return proc;
}

namespace {

// The status of the entry `name` in /proc, where on_own_proc(name).
bool entry_on_own_proc(const std::string& name, struct statx& sx) {
  const ProcView& proc = own_proc();
  if (!proc.dir.valid()) {
    errno = ENOENT;
    return false;
  }
  const Descriptor entry(openat(proc.dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.valid() || !status_of(proc.dir.get(), entry.get(), sx)) {
    return false;
  }
  if (!on_proc(proc, name, sx)) {
    errno = EXDEV;
    return false;
  }
  return true;
}

}  // namespace

bool on_own_proc(const std::string& name) {
  struct statx sx;
  return entry_on_own_proc(name, sx);
}

Descriptor open_in_proc(const std::string& name, int flags) {
  const ProcView& proc = own_proc();
  // The entry itself first, then what it is opened as: its file, or the file it leads to.
  struct statx sx;
  if (!entry_on_own_proc(name, sx)) {
    return Descriptor();
  }
  Descriptor opened(openat(proc.dir.get(), name.c_str(), flags | O_CLOEXEC));
  if (opened.valid() && !S_ISLNK(sx.stx_mode)) {
    struct statx again;
    if (!status_of(proc.dir.get(), opened.get(), again) || again.stx_ino != sx.stx_ino ||
        !on_proc(proc, name, again)) {
      errno = EXDEV;  // another file was mounted there meanwhile
      return Descriptor();
    }
  }
  return opened;
}

std::string proc_error(const std::string& name, int error) {
  if (error == EXDEV) {
    return message("/proc/{name} is on another mount than /proc", {{"name", name}});
  }
  return message("/proc/{name}: {error}", {{"name", name}, {"error", std::strerror(error)}});
}

std::optional<std::string> read_proc_file(const std::string& name) {
  const Descriptor file = open_in_proc(name, O_RDONLY | O_NOFOLLOW);
  if (!file.valid()) {
    return std::nullopt;
  }
  return read_all(file.get());
}
