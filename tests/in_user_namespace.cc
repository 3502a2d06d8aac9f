// in_user_namespace [--as UID:GID] UID_MAP GID_MAP PROGRAM [ARG...]: runs PROGRAM in a user
// namespace of its own whose id maps are UID_MAP and GID_MAP, each as /proc/PID/uid_map takes it
// ("INSIDE OUTSIDE COUNT" lines, here joined by commas) or "-" for none, as unshare(1) and
// newuidmap(1) would make them, with neither. --as first takes the credentials of that user and
// group, with no other groups. Maps of ids other than one's own take root. Exits 125 where the
// namespace cannot be made, 127 where PROGRAM cannot be executed, and else as PROGRAM does.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, int status = 125) {
  std::fprintf(stderr, "in_user_namespace: %s: %s\n", what, std::strerror(errno));
  _exit(status);
}

bool write_to(const std::string& path, std::string text) {
  for (char& c : text) {
    c = c == ',' ? '\n' : c;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const bool written =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) {
    close(fd);
  }
  return written;
}

}  // namespace

int main(int argc, char* argv[]) {
  int first = 1;
  unsigned uid = 0, gid = 0;
  const bool as = argc > 2 && std::strcmp(argv[1], "--as") == 0;
  if (as) {
    if (std::sscanf(argv[2], "%u:%u", &uid, &gid) != 2) {
      std::fprintf(stderr, "in_user_namespace: --as takes UID:GID\n");
      return 125;
    }
    first = 3;
  }
  if (argc - first < 3) {
    std::fprintf(stderr, "usage: in_user_namespace [--as UID:GID] UID_MAP GID_MAP PROGRAM...\n");
    return 125;
  }
  const std::string uid_map = argv[first], gid_map = argv[first + 1];
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) {
    fail("pipe");
  }
  const pid_t child = fork();
  if (child < 0) {
    fail("fork");
  }
  if (child == 0) {
    close(ready[0]);
    close(go[1]);
    if (as && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
               setresuid(uid, uid, uid) != 0)) {
      fail("--as");
    }
    if (unshare(CLONE_NEWUSER) != 0) {
      fail("unshare");
    }
    char byte = 0;
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) {
      _exit(125);  // the parent has said why
    }
    execv(argv[first + 2], argv + first + 2);
    fail(argv[first + 2], 127);
  }
  // The child's ends, so that a child that ends before it is ready ends the read below.
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1) {
    int status;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
  }
  const std::string proc = "/proc/" + std::to_string(child) + "/";
  // Without CAP_SETGID above it, a gid map may only be written once setgroups is refused.
  if (geteuid() != 0) {
    (void)write_to(proc + "setgroups", "deny");
  }
  if ((uid_map != "-" && !write_to(proc + "uid_map", uid_map)) ||
      (gid_map != "-" && !write_to(proc + "gid_map", gid_map))) {
    std::fprintf(stderr, "in_user_namespace: cannot write the maps: %s\n", std::strerror(errno));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 125;
  }
  if (write(go[1], &byte, 1) != 1) {
    fail("write");
  }
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}
