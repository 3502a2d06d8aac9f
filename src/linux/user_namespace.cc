#include "user_namespace.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <sstream>

#include "descriptor.h"
#include "text_file.h"

namespace {

// The inode number that the kernel gives the first user namespace, whatever machine it runs on
// (PROC_USER_INIT_INO).
constexpr ino_t kFirstUserNamespace = 0xEFFFFFFDu;

bool is_first_user_namespace(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_ino == kFirstUserNamespace;
}

// Whether this process runs in the first user namespace, in a mount namespace of that one's own.
bool in_the_first_user_namespace() {
  const Descriptor user(open("/proc/self/ns/user", O_RDONLY | O_CLOEXEC));
  const Descriptor mounts(open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC));
  if (!user.valid() || !mounts.valid() || !is_first_user_namespace(user.get())) {
    return false;
  }
  const Descriptor owner(ioctl(mounts.get(), NS_GET_USERNS));
  return owner.valid() && is_first_user_namespace(owner.get());
}

// The overflow id that the kernel shows for ids that a namespace does not map, read from
// `setting`; 65534 where it cannot be read.
uint32_t overflow_id(const char* setting) {
  std::istringstream in(read_text_file(setting).value_or(""));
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
  ids.overflow_uid = overflow_id("/proc/sys/kernel/overflowuid");
  ids.overflow_gid = overflow_id("/proc/sys/kernel/overflowgid");
  ids.maps_every_uid = maps_every_id(read_text_file("/proc/self/uid_map").value_or(""));
  ids.maps_every_gid = maps_every_id(read_text_file("/proc/self/gid_map").value_or(""));
  ids.is_first = in_the_first_user_namespace();
  return ids;
}
