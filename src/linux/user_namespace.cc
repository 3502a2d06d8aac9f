#include "user_namespace.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>

#include "descriptor.h"
#include "message.h"
#include "own_proc.h"

namespace {

// The inode number that the kernel gives the first user namespace, whatever machine it runs on
// (PROC_USER_INIT_INO).
constexpr ino_t kFirstUserNamespace = 0xEFFFFFFDu;

// Whether a request failed with `error` because the kernel, or an emulator (qemu-user) in its
// place, does not know it: NS_GET_USERNS came with Linux 4.9, NS_GET_NSTYPE with 4.11.
bool unasked(int error) {
  return error == ENOTTY || error == ENOSYS || error == EINVAL;
}

// Without /proc, the kernel gives this process's namespaces through a pidfd of it (Linux 6.11
// and later): PIDFD_GET_MNT_NAMESPACE and PIDFD_GET_USER_NAMESPACE.
constexpr unsigned long kPidfdMountNamespace = _IO(0xFF, 3);
constexpr unsigned long kPidfdUserNamespace = _IO(0xFF, 9);

Descriptor namespace_by_pidfd(int type) {
#ifdef SYS_pidfd_open
  const Descriptor self(static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0)));
  if (self.valid()) {
    const unsigned long request = type == CLONE_NEWNS ? kPidfdMountNamespace : kPidfdUserNamespace;
    return Descriptor(ioctl(self.get(), request, 0));
  }
#else
  (void)type;
  errno = ENOSYS;
#endif
  return Descriptor();
}

// This process's namespace `name` (as /proc/self/ns names it), where it is one of `type`: read
// from /proc, or where there is none, from the kernel itself, where it tells.
Descriptor open_namespace(const char* name, int type) {
  Descriptor ns = own_proc().missing ? namespace_by_pidfd(type)
                                     : open_in_proc(std::string("self/ns/") + name, O_RDONLY);
  const int found = ns.valid() ? ioctl(ns.get(), NS_GET_NSTYPE) : type;
  if (found != type && !(found == -1 && unasked(errno))) {
    errno = EINVAL;
    return Descriptor();
  }
  return ns;
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_first_user_namespace(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_ino == kFirstUserNamespace;
}

// Whether this process runs in the first user namespace, in a mount namespace of that one's own.
bool in_the_first_user_namespace() {
  const Descriptor user = open_namespace("user", CLONE_NEWUSER);
  const Descriptor mounts = open_namespace("mnt", CLONE_NEWNS);
  if (!user.valid() || !mounts.valid() || !is_first_user_namespace(user.get())) {
    return false;
  }
  const Descriptor owner(ioctl(mounts.get(), NS_GET_USERNS));
  return owner.valid() && is_first_user_namespace(owner.get());
}

// The overflow id that the kernel shows for ids that a namespace does not map, read from
// `setting`; 65534 where it cannot be read.
uint32_t overflow_id(const char* setting) {
  std::istringstream in(read_proc_file(setting).value_or(""));
  uint32_t id = 65534;
  in >> id;
  return in ? id : 65534;
}

}  // namespace

bool uid_stands_for_many(const UserNamespace& ids, uid_t uid) {
  return !ids.maps_every_uid && uid == ids.overflow_uid;
}

bool gid_stands_for_many(const UserNamespace& ids, gid_t gid) {
  return !ids.maps_every_gid && gid == ids.overflow_gid;
}

bool maps_every_id(const std::string& map) {
  std::istringstream lines(map);
  uint64_t inside, outside, count;
  uint64_t mapped = 0;
  while (lines >> inside >> outside >> count) {
    mapped += count;  // the kernel lets no two lines overlap
  }
  return mapped == 4294967295u;
}

UserNamespace this_user_namespace() {
  UserNamespace ids;
  ids.overflow_uid = overflow_id("sys/kernel/overflowuid");
  ids.overflow_gid = overflow_id("sys/kernel/overflowgid");
  ids.maps_every_uid = maps_every_id(read_proc_file("self/uid_map").value_or(""));
  ids.maps_every_gid = maps_every_id(read_proc_file("self/gid_map").value_or(""));
  ids.is_first = in_the_first_user_namespace();
  return ids;
}

std::optional<Problem> mounts_untrusted() {
  const Descriptor user = open_namespace("user", CLONE_NEWUSER);
  const Descriptor mounts = open_namespace("mnt", CLONE_NEWNS);
  if (!user.valid() || !mounts.valid()) {
    if (own_proc().missing || errno == ENOENT) {
      // Nothing tells without /proc before Linux 6.11; and a kernel without namespaces has but
      // the one of each.
      return std::nullopt;
    }
    const int error = errno;
    return Problem{
        error,
        message("cannot tell whose mounts these are ({why})",
                {{"why", proc_error(user.valid() ? "self/ns/mnt" : "self/ns/user", error)}})};
  }
  // The kernel gives the owner only where it is this process's user namespace or one made inside
  // it, and refuses one above it.
  const Descriptor owner(ioctl(mounts.get(), NS_GET_USERNS));
  if (!owner.valid() && (errno == EPERM || unasked(errno))) {
    return std::nullopt;  // above its own, or nothing tells
  }
  if (!owner.valid()) {
    return Problem{errno, message("cannot tell whose mounts these are (NS_GET_USERNS: {error})",
                                  {{"error", std::strerror(errno)}})};
  }
  if (same_file(owner.get(), user.get())) {
    return std::nullopt;
  }
  return refusal(
      "its mount namespace belongs to a user namespace inside its own, whose users can mount anything on what caseren checks: run it in that user namespace too (nsenter -U), or outside that mount namespace");
}
