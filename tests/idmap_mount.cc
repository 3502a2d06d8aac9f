// idmap_mount SOURCE TARGET MAP COMMAND...: mounts a copy of the folder SOURCE over TARGET,
// idmapped by a user namespace whose uid_map and gid_map are each the line MAP ("ID SHOWN
// COUNT"), as container set-ups mount a user's tree; then runs COMMAND. Through that mount an
// entry owned by ID (or by the COUNT - 1 ids after it) shows as owned by SHOWN (or the one as far
// after it), and so for its group; any other id shows as the overflow id.
//
// It makes the mount by open_tree(2), mount_setattr(2) and move_mount(2), which util-linux
// before 2.39 cannot; so it needs root (of a mount namespace of its own, so that nothing is seen
// outside it) and Linux 5.12 or later. Exit status 125, with a line on standard error: the mount
// could not be made here.

#include <errno.h>
#include <fcntl.h>
#include <linux/mount.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int cannot(const char* what) {
  std::fprintf(stderr, "idmap_mount: %s: %s\n", what, std::strerror(errno));
  return 125;
}

bool write_file(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// A descriptor of a new user namespace with `map` as its uid and gid maps; -1 where none can be
// made. A child makes it and waits, while this process writes its maps and opens it.
int user_namespace_of(const std::string& map) {
  int ready[2];
  int done[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0) {
    return -1;
  }
  const pid_t child = fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    close(done[1]);  // so that the read below ends once this process closes its end
    char byte = unshare(CLONE_NEWUSER) == 0 ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char made = 0;
  int ns = -1;
  if (read(ready[0], &made, 1) == 1 && made == 1) {
    const std::string proc = "/proc/" + std::to_string(child);
    if (write_file(proc + "/uid_map", map + "\n") && write_file(proc + "/gid_map", map + "\n")) {
      ns = open((proc + "/ns/user").c_str(), O_RDONLY | O_CLOEXEC);
    }
  }
  const int error = errno;
  close(done[1]);
  close(ready[0]);
  waitpid(child, nullptr, 0);
  errno = error;
  return ns;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: idmap_mount SOURCE TARGET MAP COMMAND...\n");
    return 2;
  }
  const int ns = user_namespace_of(argv[3]);
  if (ns < 0) {
    return cannot("cannot make a user namespace of that map");
  }
  const int tree = static_cast<int>(syscall(SYS_open_tree, AT_FDCWD, argv[1],
                                            OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE));
  if (tree < 0) {
    return cannot(argv[1]);
  }
  mount_attr attr = {};
  attr.attr_set = MOUNT_ATTR_IDMAP;
  attr.userns_fd = static_cast<unsigned>(ns);
  if (syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH, &attr, sizeof attr) != 0) {
    return cannot("cannot idmap the mount");
  }
  if (syscall(SYS_move_mount, tree, "", AT_FDCWD, argv[2], MOVE_MOUNT_F_EMPTY_PATH) != 0) {
    return cannot(argv[2]);
  }
  close(tree);
  close(ns);
  execvp(argv[4], argv + 4);
  std::fprintf(stderr, "idmap_mount: %s: %s\n", argv[4], std::strerror(errno));
  return 127;
}
