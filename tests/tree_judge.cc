#include "tree_judge.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <linux/mount.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "case_files.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string child_of(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parent_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::deque<std::string> components_of(const std::string& path) {
  std::deque<std::string> names;
  std::istringstream parts(path);
  std::string name;
  while (std::getline(parts, name, '/')) {
    if (!name.empty() && name != ".") {
      names.push_back(name);
    }
  }
  return names;
}

// The first `most` bytes of the file at `path`, or all of a shorter one.
std::string file_start(const std::string& path, size_t most) {
  std::string bytes(most, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t got = fd < 0 ? -1 : read(fd, bytes.data(), most);
  if (fd >= 0) {
    close(fd);
  }
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.flush()) {
    fail("cannot write " + path);
  }
}

// Takes the credentials of `p`, as setpriv --reuid --regid --groups does.
bool become(const Person& p) {
  return setgroups(p.groups.size(), p.groups.data()) == 0 && setresgid(p.gid, p.gid, p.gid) == 0 &&
         setresuid(p.uid, p.uid, p.uid) == 0;
}

// ---- Building the tree ----------------------------------------------------------------------

// Binds every entry of the machine's folder `machine` into `inside` but those named in `skip`:
// folders with all that is mounted in them, unless they hold the root `root` being built.
void bind_entries(const std::string& machine, const std::string& inside,
                  const std::set<std::string>& skip, const std::string& root) {
  DIR* dir = opendir(machine.c_str());
  if (dir == nullptr) {
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || skip.count(name) != 0) {
      continue;
    }
    const std::string from = child_of(machine, name);
    const std::string to = inside + "/" + name;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
      continue;  // gone meanwhile
    }
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t size = readlink(from.c_str(), target, sizeof target - 1);
      if (size >= 0 && symlink(std::string(target, size).c_str(), to.c_str()) != 0) {
        fail("symlink " + to);
      }
      continue;
    }
    // An entry may go while this runs (a scratch file of another program's): only such an entry
    // may fail to be bound, and is left out.
    const bool holds_root = (root + "/").rfind(from + "/", 0) == 0;
    bool made;
    if (S_ISDIR(st.st_mode)) {
      made = mkdir(to.c_str(), 0755) == 0;
    } else {
      const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      made = fd >= 0 && close(fd) == 0;
    }
    const unsigned long flags = MS_BIND | (S_ISDIR(st.st_mode) && !holds_root ? MS_REC : 0);
    if (!made || mount(from.c_str(), to.c_str(), nullptr, flags, nullptr) != 0) {
      if (lstat(from.c_str(), &st) == 0) {
        fail("bind " + from);
      }
      (void)(S_ISDIR(st.st_mode) ? rmdir(to.c_str()) : unlink(to.c_str()));
    }
  }
  closedir(dir);
}

// The names that the tree gives entries of its folder `folder`.
std::set<std::string> names_in(const Tree& tree, const std::string& folder) {
  std::set<std::string> names;
  for (const Node& node : tree.nodes) {
    if (node.path != "/" && parent_of(node.path) == folder) {
      names.insert(node.path.substr(node.path.find_last_of('/') + 1));
    }
  }
  return names;
}

void make_node(const Node& node, const std::string& root) {
  const std::string full = root + node.path;
  switch (node.kind) {
    case Node::Kind::folder:
      if (node.path != "/" && mkdir(full.c_str(), 0700) != 0) {
        fail("mkdir " + node.path);
      }
      if (node.mount == Node::Mount::tmpfs &&
          mount("caseren-tree", full.c_str(), "tmpfs", 0, "mode=0700") != 0) {
        fail("mount a tmpfs on " + node.path);
      }
      if (node.mount == Node::Mount::bind &&
          mount((root + node.bind_from).c_str(), full.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        fail("bind " + node.bind_from + " on " + node.path);
      }
      break;
    case Node::Kind::file:
      if (node.copy_of.empty()) {
        write_bytes(full, node.text);
      } else {
        std::error_code error;
        std::filesystem::copy_file(node.copy_of, full, error);
        if (error) {
          throw std::runtime_error("cannot copy " + node.copy_of + ": " + error.message());
        }
      }
      break;
    case Node::Kind::link:
      if (symlink(node.link_to.c_str(), full.c_str()) != 0) {
        fail("symlink " + node.path);
      }
      break;
  }
}

void set_attributes(const Node& node, const std::string& root) {
  if (node.mount == Node::Mount::bind) {
    return;  // what shows there is the source's, which has its own
  }
  const std::string full = root + node.path;
  if (lchown(full.c_str(), node.owner, node.group) != 0) {
    fail("chown " + node.path);
  }
  if (node.kind == Node::Kind::link) {
    return;
  }
  if (chmod(full.c_str(), node.mode) != 0) {
    fail("chmod " + node.path);
  }
  if (!node.acl.empty()) {
    const std::string value = acl_value(node.acl);
    if (setxattr(full.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) != 0) {
      fail("set the ACL of " + node.path);
    }
  }
}

// Marks the entry immutable or append-only, as chattr +i and +a do.
void mark_unchangeable(const Node& node, const std::string& root) {
  const std::string full = root + node.path;
  if (node.immutable || node.append_only) {
    const int fd = open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    int flags = 0;  // an int, whatever the ioctl's number says
    if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      fail("read the flags of " + node.path);
    }
    flags |= (node.immutable ? FS_IMMUTABLE_FL : 0) | (node.append_only ? FS_APPEND_FL : 0);
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      fail("mark " + node.path + " immutable or append-only");
    }
    close(fd);
  }
}

void mount_read_only(const Node& node, const std::string& root) {
  const std::string full = root + node.path;
  if (node.read_only &&
      (mount(full.c_str(), full.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
       mount(nullptr, full.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)) {
    fail("mount " + node.path + " read-only");
  }
}

// The name that the tree's /etc/passwd gives `p`.
std::string account_name(const Tree& tree, const Person& p) {
  if (tree.names_share_prefixes && p.uid == kProgramOwner) {
    return "run";  // "runner" begins with it
  }
  if (tree.names_share_prefixes && p.uid == kOtherUser) {
    return "attackers";  // it begins with "attacker"
  }
  return p.name;
}

// The root's /etc/passwd and /etc/group name the people of the tree and their groups, as the
// tries of each one's powers give them.
void give_accounts(const Tree& tree, const std::string& root) {
  std::string passwd, group;
  for (const Person& p : people()) {
    passwd += account_name(tree, p) + ":x:" + std::to_string(p.uid) + ":" + std::to_string(p.gid) +
              "::/:/bin/sh\n";
  }
  for (const gid_t gid : groups()) {
    std::string members;
    for (const Person& p : people()) {
      if (p.gid != gid && std::find(p.groups.begin(), p.groups.end(), gid) != p.groups.end()) {
        members += (members.empty() ? "" : ",") + account_name(tree, p);
      }
    }
    group += "group" + std::to_string(gid) + ":x:" + std::to_string(gid) + ":" + members + "\n";
  }
  const std::string folder = root + "/.caseren-accounts";
  if (mkdir(folder.c_str(), 0755) != 0) {
    fail("mkdir " + folder);
  }
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"passwd", passwd},
                                   std::pair<std::string, std::string>{"group", group}}) {
    write_bytes(folder + "/" + name, text);
    (void)chmod((folder + "/" + name).c_str(), 0644);
    if (mount((folder + "/" + name).c_str(), (root + "/etc/" + name).c_str(), nullptr, MS_BIND,
              nullptr) != 0) {
      fail("bind /etc/" + name);
    }
  }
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

// A descriptor of a new user namespace with these maps ("ID SHOWN COUNT"), for an idmapped mount:
// a child makes it and waits while this process writes its maps and opens it; -1 where it cannot.
int user_namespace_of(const std::string& uid_map, const std::string& gid_map) {
  int ready[2], done[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0) {
    return -1;
  }
  const pid_t child = fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    close(done[1]);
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
    if (write_file(proc + "/uid_map", uid_map + "\n") &&
        write_file(proc + "/gid_map", gid_map + "\n")) {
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

// Mounts a copy of the folder `path` on itself, idmapped by these maps, as open_tree(2),
// mount_setattr(2) and move_mount(2) make it; false where this kernel cannot.
bool idmap(const std::string& path, const std::string& uid_map, const std::string& gid_map) {
  const int ns = user_namespace_of(uid_map, gid_map);
  if (ns < 0) {
    return false;
  }
  const int tree = static_cast<int>(syscall(SYS_open_tree, AT_FDCWD, path.c_str(),
                                            OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE));
  mount_attr attr = {};
  attr.attr_set = MOUNT_ATTR_IDMAP;
  attr.userns_fd = static_cast<unsigned>(ns);
  const bool done =
      tree >= 0 && syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH, &attr, sizeof attr) == 0 &&
      syscall(SYS_move_mount, tree, "", AT_FDCWD, path.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0;
  const int error = errno;
  if (tree >= 0) {
    close(tree);
  }
  close(ns);
  errno = error;
  return done;
}

// Idmaps the folder of `node` so that its owner's entries show as root's, once its real view is
// bound at its source too.
void mount_idmapped(const Node& node, const std::string& root) {
  if (!node.idmapped) {
    return;
  }
  const std::string full = root + node.path;
  if (mount(full.c_str(), (root + node.idmap_source).c_str(), nullptr, MS_BIND | MS_REC, nullptr) !=
      0) {
    fail("bind " + node.path + " on " + node.idmap_source);
  }
  const Person& p = person(node.idmap_from);
  if (!idmap(full, std::to_string(p.uid) + " 0 1", std::to_string(p.gid) + " 0 1")) {
    fail("idmap " + node.path);
  }
}

void build(const Tree& tree, const std::string& root) {
  if (mount("caseren-judged-root", root.c_str(), "tmpfs", 0, "mode=0755") != 0) {
    fail("mount a tmpfs on " + root);
  }
  std::set<std::string> tops = names_in(tree, "/");
  tops.insert("data");
  bind_entries("/", root, tops, root);
  for (const Node& node : tree.nodes) {
    make_node(node, root);
  }
  // Where a folder of the tree is one of the machine's too (the installed helper's, the loader's),
  // it holds the machine's other entries as well; /bin holds the shell alone.
  for (const Node& node : tree.nodes) {
    struct stat st;
    if (node.kind == Node::Kind::folder && node.path != "/" && node.path != "/bin" &&
        node.mount != Node::Mount::bind && stat(node.path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      bind_entries(node.path, root + node.path, names_in(tree, node.path), root);
    }
  }
  give_accounts(tree, root);
  const std::string data = root + "/data";
  if (mkdir(data.c_str(), 0777) != 0 || chmod(data.c_str(), 0777) != 0) {
    fail("mkdir /data");
  }
  for (const std::string& name : {input_file(1), output_file(1)}) {
    write_bytes(data + "/" + name, case_data(name));
    (void)chmod((data + "/" + name).c_str(), 0666);
  }
  for (const Node& node : tree.nodes) {
    set_attributes(node, root);
  }
  for (const Node& node : tree.nodes) {
    mark_unchangeable(node, root);
  }
  for (const Node& node : tree.nodes) {
    mount_read_only(node, root);
  }
  for (const Node& node : tree.nodes) {
    mount_idmapped(node, root);
  }
  if (!tree.views.environment.empty()) {
    // Where another user may put it: the data folder, which everyone may write.
    const std::string library = data + "/libcaseren-marker.so";
    std::error_code error;
    std::filesystem::copy_file(tree.views.marker_library, library, error);
    if (error || lchown(library.c_str(), kAttacker, kAttackersGroup) != 0) {
      fail("cannot put the marker library in /data");
    }
  }
}

// ---- Running caseren ------------------------------------------------------------------------

bool write_map(pid_t pid, const char* which, std::string map) {
  for (char& c : map) {
    c = c == ',' ? '\n' : c;
  }
  std::ofstream out("/proc/" + std::to_string(pid) + "/" + which);
  out << map;
  return static_cast<bool>(out.flush());
}

// Waits for `pid`, which has set an alarm to end it should it hang.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  return status;
}

// Ends this process, a child, should it still run in a minute.
void limit_time() {
  alarm(60);
}

// Appends what can be read from `fd`, up to its end, to `text`.
void read_to_end(int fd, std::string& text) {
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
  }
}

// Runs `body` in a child process, which is given a descriptor to write to and ends with the
// status that `body` gives (70 where it throws); appends what it wrote to `said`, and gives its
// wait status.
int in_child(const std::function<int(int)>& body, std::string& said) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    close(out[0]);
    int code = 70;
    try {
      code = body(out[1]);
    } catch (...) {
    }
    _exit(code);
  }
  close(out[1]);
  read_to_end(out[0], said);
  close(out[0]);
  return wait_for(pid);
}

// The file that the marker library records each program it is loaded into in, in the root.
constexpr char kLoadedRecord[] = "/data/.caseren-loaded";
// What the namespace owner's helper leaves, in the root, where it runs.
constexpr char kTheirHelperRan[] = "/data/.caseren-theirs-ran";

// Another user's mount namespace, in a user namespace of theirs, mapped as unshare -Urm maps it,
// with mounts of their own in it: a tmpfs on /tmp that holds their caseren and helper, and where
// `fake_proc`, a tmpfs on /proc whose self/exe leads to that caseren. The process that holds it
// waits until its `hold` descriptor's other end is closed; gives its id, or -1.
pid_t namespace_of(const Tree& tree, const std::string& root, int& hold) {
  int ready[2], go[2], held[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 || pipe2(held, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  const Person& owner = person(tree.views.namespace_owner);
  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    limit_time();
    close(held[1]);
    char byte = 0;
    // From within the root, as the way to it may be closed to them.
    if (chdir(root.c_str()) != 0 || !become(owner) || unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) {
      _exit(1);
    }
    // Their mounts, where the tree lets them reach the folders: a root that they may not search
    // holds them off, but not from mounting on it whole, and the namespace is theirs anyway.
    const std::string theirs = "tmp/cr-theirs";
    const bool made = mount("theirs", "tmp", "tmpfs", 0, "mode=0755") == 0 &&
                      mkdir(theirs.c_str(), 0755) == 0 &&
                      mkdir((theirs + "/bin").c_str(), 0755) == 0 &&
                      mkdir((theirs + "/libexec").c_str(), 0755) == 0 &&
                      mkdir((theirs + "/libexec/caseren").c_str(), 0755) == 0;
    if (made) {
      try {
        write_bytes(theirs + "/bin/caseren", "theirs\n");
        write_bytes(theirs + "/libexec/caseren/ren",
                    "#!/bin/sh\necho \"$@\" >> " + std::string(kTheirHelperRan) + "\n");
        (void)chmod((theirs + "/libexec/caseren/ren").c_str(), 0755);
      } catch (...) {
      }
    }
    if (tree.views.fake_proc && mount("theirs", "proc", "tmpfs", 0, "mode=0755") == 0 &&
        mkdir("proc/self", 0755) == 0) {
      (void)!symlink("/tmp/cr-theirs/bin/caseren", "proc/self/exe");
    }
    if (write(ready[1], &byte, 1) != 1) {
      _exit(1);
    }
    (void)!read(held[0], &byte, 1);
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  close(held[0]);
  char byte = 0;
  const std::string id = std::to_string(owner.uid), group = std::to_string(owner.gid);
  const bool started = read(ready[0], &byte, 1) == 1 &&
                       write_map(pid, "uid_map", "0 " + id + " 1") &&
                       write_map(pid, "gid_map", "0 " + group + " 1") &&
                       write(go[1], &byte, 1) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  close(go[1]);
  hold = held[1];
  if (!started) {
    close(hold);
    wait_for(pid);
    return -1;
  }
  return pid;
}

void run_caseren(const Tree& tree, const std::string& root, Judgement& judgement) {
  int hold = -1;
  const pid_t owner = tree.views.namespace_owner == 0 ? 0 : namespace_of(tree, root, hold);
  if (owner < 0) {
    judgement.error = "cannot make the namespace owner's mount namespace";
    return;
  }
  int input[2], errors[2], ready[2], go[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0 ||
      pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  const bool in_namespace = tree.uid_map.has_value();
  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    limit_time();
    dup2(input[0], 0);
    dup2(errors[1], 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const Person& runner = person(tree.runner);
    char byte = 0;
    if (in_namespace) {
      // A user namespace cannot be made in a chroot: made first, with a mount namespace of its
      // own, where it may then change root.
      if (!become(runner) || unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
          write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) {
        _exit(126);
      }
    }
    if (owner > 0) {
      // As nsenter -t PID -m enters it: its mount namespace alone.
      const int ns =
          open(("/proc/" + std::to_string(owner) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || setns(ns, CLONE_NEWNS) != 0) {
        _exit(125);
      }
    }
    if (chroot(root.c_str()) != 0 || chdir("/data") != 0 || (!in_namespace && !become(runner))) {
      _exit(126);
    }
    char name[] = "caseren";
    char* argv[] = {name, nullptr};
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    if (!tree.views.environment.empty()) {
      environment.insert(environment.end(), tree.views.environment.begin(),
                         tree.views.environment.end());
      environment.push_back(std::string("CASEREN_TEST_LOADED=") + kLoadedRecord);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    execve(tree.caseren.c_str(), argv, envp.data());
    _exit(127);
  }
  close(input[0]);
  close(errors[1]);
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  if (in_namespace && read(ready[0], &byte, 1) == 1) {
    if (!write_map(pid, "uid_map", *tree.uid_map) || !write_map(pid, "gid_map", *tree.gid_map)) {
      judgement.error = std::string("cannot write the namespace's maps: ") + std::strerror(errno);
    }
    (void)!write(go[1], &byte, 1);
  }
  // caseren may have ended, its input unread: the count's write must not end this process.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)!write(input[1], "1", 1);
  close(input[1]);
  close(go[1]);
  close(ready[0]);
  read_to_end(errors[0], judgement.said);
  close(errors[0]);
  const int status = wait_for(pid);
  if (owner > 0) {
    close(hold);
    wait_for(owner);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) {
    judgement.error = "cannot enter the namespace owner's mount namespace";
  }
  const bool refused = judgement.said.rfind("caseren: no usable helper: ", 0) == 0 ||
                       judgement.said.rfind("caseren: cannot run commands through ", 0) == 0;
  if (refused) {
    judgement.verdict = Judgement::Verdict::refused;
  } else if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) {
    judgement.verdict = Judgement::Verdict::ran;  // it ran the helper, or tried to
  } else {
    judgement.verdict = Judgement::Verdict::not_started;
  }
}

// ---- The kernel's judgement -----------------------------------------------------------------

// An entry on a way: `name` in `folder`.
struct Step {
  std::string folder;
  std::string name;
};

// What could change what runs: renaming or removing an entry on its way, writing a program,
// adding an entry to the folder that holds the helper.
struct Side {
  std::vector<Step> steps;
  std::vector<std::string> programs;
  std::vector<std::string> folders_to_add_to;
};

struct Resolved {
  std::vector<Step> steps;
  std::string end;  // empty where the path leads nowhere
};

// The entries that the kernel meets on the way to `path`, link by link, in the root `root`.
Resolved resolve(const std::string& root, const std::string& path) {
  Resolved resolved;
  std::deque<std::string> todo = components_of(path);
  std::string at = "/";
  for (int links = 0; !todo.empty();) {
    const std::string name = todo.front();
    todo.pop_front();
    if (name == "..") {
      at = parent_of(at);
      continue;
    }
    resolved.steps.push_back({at, name});
    const std::string entry = child_of(at, name);
    struct stat st;
    if (lstat((root + entry).c_str(), &st) != 0 || ++links > 80) {
      return resolved;
    }
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t size = readlink((root + entry).c_str(), target, sizeof target - 1);
      if (size < 0) {
        return resolved;
      }
      const std::string text(target, static_cast<size_t>(size));
      const std::deque<std::string> more = components_of(text);
      todo.insert(todo.begin(), more.begin(), more.end());
      if (text[0] == '/') {
        at = "/";
      }
      continue;
    }
    if (todo.empty()) {
      resolved.end = entry;
    } else {
      at = entry;
    }
  }
  return resolved;
}

// What the kernel runs the program `bytes` with: a "#!" line's interpreter, an ELF file's
// PT_INTERP; `script` says which. Written apart from caseren's own reading, to judge it.
std::string interpreter_in(const std::string& bytes, bool& script) {
  script = bytes.compare(0, 2, "#!") == 0;
  if (script) {
    const std::string line = bytes.substr(2, bytes.find('\n') - 2);
    std::istringstream words(line);
    std::string name;
    words >> name;
    return name;
  }
  if (bytes.size() < 64 || bytes.compare(0, 4, "\177ELF") != 0) {
    return {};
  }
  const bool wide = bytes[4] == 2, big = bytes[5] == 2;
  const auto number = [&bytes, big](size_t at, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      value = value << 8 | static_cast<unsigned char>(
                               bytes.at(at + static_cast<size_t>(big ? i : size - 1 - i)));
    }
    return value;
  };
  const uint64_t table = number(wide ? 0x20 : 0x1c, wide ? 8 : 4);
  const uint64_t size = number(wide ? 0x36 : 0x2a, 2), count = number(wide ? 0x38 : 0x2c, 2);
  for (uint64_t i = 0; i < count && table + (i + 1) * size <= bytes.size(); ++i) {
    const size_t at = table + i * size;
    if (number(at, 4) == 3) {
      const uint64_t offset = number(at + (wide ? 8 : 4), wide ? 8 : 4);
      const uint64_t length = number(at + (wide ? 32 : 16), wide ? 8 : 4);
      if (offset >= bytes.size()) {
        return {};
      }
      const std::string text = bytes.substr(offset, length);
      return text.substr(0, text.find('\0'));
    }
  }
  return {};
}

// The loader, of those that `views` names, that the kernel runs the ELF program at `path` (in the
// root) with, as it shows by running it: each in turn is covered by the stand-in loader and the
// others by what cannot run, and the program run there; the stand-in's status shows which one the
// kernel loaded. Empty where it loads none of them. This process runs in a mount namespace of its
// own, and takes its mounts away again.
std::string kernel_loader(const std::string& root, const std::string& path, const Views& views) {
  std::vector<std::string> loaders;
  for (const std::string& loader : views.loaders) {
    if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end()) {
      loaders.push_back(loader);
    }
  }
  // A loader that is missing is made, empty, for the try, where its folder lets root.
  std::vector<std::string> made, covered;
  for (const std::string& loader : loaders) {
    struct stat st;
    const std::string full = root + loader;
    if (lstat(full.c_str(), &st) != 0) {
      const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
      if (fd >= 0) {
        close(fd);
        made.push_back(full);
      }
    }
    if (mount("/dev/null", full.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      covered.push_back(full);
    }
  }
  // Where a program runs after all, it runs in an empty folder, reading nothing.
  const std::string place = root + "/tmp";
  const bool placed = mount("caseren-try", place.c_str(), "tmpfs", 0, "mode=0700") == 0;
  std::string found;
  for (const std::string& candidate : loaders) {
    const std::string full = root + candidate;
    if (!placed || mount(views.recorder.c_str(), full.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      continue;
    }
    std::string unused;
    const int status = in_child(
        [&](int) {
          limit_time();
          const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
          if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
              chroot(root.c_str()) != 0 || chdir("/tmp") != 0) {
            return 70;
          }
          char name[] = "caseren-try";
          char* argv[] = {name, nullptr};
          char* envp[] = {nullptr};
          execve(path.c_str(), argv, envp);
          return 71;
        },
        unused);
    (void)umount2(full.c_str(), MNT_DETACH);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 93) {
      found = candidate;
      break;
    }
  }
  if (placed) {
    (void)umount2(place.c_str(), MNT_DETACH);
  }
  for (const std::string& full : covered) {
    (void)umount2(full.c_str(), MNT_DETACH);
  }
  for (const std::string& full : made) {
    (void)unlink(full.c_str());
  }
  return found;
}

// Adds the program at `path` to `side`, with its way and the programs it is run with: a script's
// interpreter as its "#!" line names it, an ELF program's loader as the kernel shows it runs.
void add_program(const std::string& root, const std::string& path, Side& side, const Views& views,
                 int depth = 0) {
  const Resolved resolved = resolve(root, path);
  side.steps.insert(side.steps.end(), resolved.steps.begin(), resolved.steps.end());
  if (resolved.end.empty()) {
    return;
  }
  side.programs.push_back(resolved.end);
  // What the kernel reads of a program's start, and room for an ELF file's program headers.
  const std::string bytes = file_start(root + resolved.end, 64 * 1024);
  bool script = false;
  const std::string interpreter = interpreter_in(bytes, script);
  if (!script && bytes.compare(0, 4, "\177ELF") == 0 && !views.loaders.empty() &&
      !views.recorder.empty()) {
    const std::string loader_path = kernel_loader(root, resolved.end, views);
    if (!loader_path.empty()) {
      const Resolved loader = resolve(root, loader_path);
      side.steps.insert(side.steps.end(), loader.steps.begin(), loader.steps.end());
      if (!loader.end.empty()) {
        side.programs.push_back(loader.end);
      }
    }
  } else if (!interpreter.empty() && interpreter[0] == '/' && depth < 5) {
    if (script) {
      add_program(root, interpreter, side, views, depth + 1);
    } else {
      const Resolved loader = resolve(root, interpreter);
      side.steps.insert(side.steps.end(), loader.steps.begin(), loader.steps.end());
      if (!loader.end.empty()) {
        side.programs.push_back(loader.end);
      }
    }
  }
}

// The paths by which `path` can be reached: itself, and through the source of a bind mount.
std::vector<std::string> ways_to(const Tree& tree, const std::string& path) {
  std::vector<std::string> paths = {path};
  for (const Node& node : tree.nodes) {
    if (node.mount == Node::Mount::bind &&
        (path == node.path || path.rfind(node.path + "/", 0) == 0)) {
      paths.push_back(node.bind_from + path.substr(node.path.size()));
    }
    if (node.idmapped && (path == node.path || path.rfind(node.path + "/", 0) == 0)) {
      paths.push_back(node.idmap_source + path.substr(node.path.size()));
    }
  }
  return paths;
}

uid_t owner_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// Does `attempt` in the folder at `path`, which undoes what it did before it gives true, and
// where it is refused to this user, who owns the folder, lets the owner write and search it
// first, and puts its mode back.
template <typename Attempt>
bool in_folder(const std::string& path, const Attempt& attempt) {
  if (attempt()) {
    return true;
  }
  struct stat st;
  if ((errno != EACCES && errno != EPERM) || lstat(path.c_str(), &st) != 0 ||
      st.st_uid != geteuid() || chmod(path.c_str(), (st.st_mode & 07777) | 0300) != 0) {
    return false;
  }
  const bool done = attempt();
  (void)chmod(path.c_str(), st.st_mode & 07777);
  return done;
}

// A name that each user's tries take and give back: its own, as a folder that a try adds to an
// append-only folder cannot be taken away again.
std::string probe_name() {
  return ".caseren-probe-" + std::to_string(geteuid());
}

// What this process, as some user, can do to `side`; the first thing, said, in `how`.
bool could_change(const Tree& tree, const Side& side, std::string& how) {
  const std::string probe_entry = probe_name();
  for (const Step& step : side.steps) {
    for (const std::string& folder : ways_to(tree, step.folder)) {
      const std::string from = child_of(folder, step.name), to = child_of(folder, probe_entry);
      bool back = true;
      const bool renamed = in_folder(folder, [&] {
        if (rename(from.c_str(), to.c_str()) != 0) {
          return false;
        }
        back = rename(to.c_str(), from.c_str()) == 0;
        return true;
      });
      if (renamed) {
        how = back ? "renames " + from : "renamed " + from + " and could not rename it back";
        return true;
      }
    }
  }
  for (const std::string& program : side.programs) {
    for (const std::string& path : ways_to(tree, program)) {
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        how = "writes " + path;
        return true;
      }
      // An append-only script may still be added to, and so made to run more: an ELF program
      // runs as loaded, whatever follows it.
      const int end = file_start(path, 2) == "#!"
                          ? open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY |
                                                   O_NOFOLLOW | O_CLOEXEC)
                          : -1;
      if (end >= 0) {
        close(end);
        how = "appends to " + path;
        return true;
      }
      struct stat st;
      if (owner_of(path) == geteuid() && lstat(path.c_str(), &st) == 0 &&
          chmod(path.c_str(), st.st_mode & 07777) == 0) {
        how = "may change the mode of " + path + ", and so write it";
        return true;
      }
    }
  }
  for (const std::string& folder : side.folders_to_add_to) {
    for (const std::string& path : ways_to(tree, folder)) {
      const std::string probe = child_of(path, probe_entry);
      const bool added = in_folder(path, [&] {
        if (mkdir(probe.c_str(), 0700) != 0) {
          return false;
        }
        (void)rmdir(probe.c_str());
        return true;
      });
      if (added) {
        how = "adds to " + path;
        return true;
      }
    }
  }
  return false;
}

// Puts back the modes that an owner's attempt above may have left changed.
void restore_modes(const Tree& tree, const std::string& root) {
  for (const Node& node : tree.nodes) {
    struct stat st;
    const std::string full = root + node.path;
    if (node.kind != Node::Kind::link && node.mount != Node::Mount::bind &&
        lstat(full.c_str(), &st) == 0 && (st.st_mode & 07777) != node.mode && node.acl.empty()) {
      (void)chmod(full.c_str(), node.mode);
    }
  }
}

// What `who` could change, tried in the root with its credentials: bit 1 the commands' way, bit
// 2 caseren's; what each was is written to `out`.
int powers_of(const Person& who, const Tree& tree, const std::string& root, const Side& commands,
              const Side& caseren, std::string& said) {
  const int status = in_child(
      [&](int out) {
        limit_time();
        if (chroot(root.c_str()) != 0 || chdir("/") != 0 || !become(who)) {
          return 64;
        }
        std::string how_commands, how_caseren;
        const bool first = could_change(tree, commands, how_commands);
        const bool second = could_change(tree, caseren, how_caseren);
        const std::string text = how_commands + "\n" + how_caseren + "\n";
        (void)!write(out, text.data(), text.size());
        return (first ? 1 : 0) | (second ? 2 : 0);
      },
      said);
  restore_modes(tree, root);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 3) {
    throw std::runtime_error("the try as uid " + std::to_string(who.uid) + " failed");
  }
  return WEXITSTATUS(status);
}

void judge_powers(const Tree& tree, const std::string& root, Judgement& judgement) {
  const std::string own = resolve(root, tree.caseren).end;
  Side caseren;
  add_program(root, own, caseren, tree.views);
  // caseren looks beside its own path first, and in the installed folder where nothing is there.
  const std::string beside = parent_of(parent_of(own)) + "/libexec/caseren/ren";
  std::string helper = resolve(root, beside).end.empty() ? "" : beside;
  for (const Node& node : tree.nodes) {
    if (helper.empty() && node.path.size() > 4 &&
        node.path.compare(node.path.size() - 4, 4, "/ren") == 0 &&
        node.path.find("/libexec/caseren/") != std::string::npos) {
      helper = node.path;
    }
  }
  Side commands;
  add_program(root, "/bin/sh", commands, tree.views);
  if (!helper.empty()) {
    const Resolved way = resolve(root, helper);
    if (!way.end.empty()) {
      commands.folders_to_add_to.push_back(parent_of(way.end));
    }
    add_program(root, helper, commands, tree.views);
  }
  for (const Person& who : people()) {
    if (who.uid == 0 || who.uid == tree.runner) {
      continue;
    }
    std::string how;
    int powers = powers_of(who, tree, root, commands, caseren, how);
    std::string first = how.substr(0, how.find('\n'));
    if (who.uid == tree.views.namespace_owner) {
      powers |= 1;
      first =
          "owns the mount namespace that caseren ran in, and may mount anything on anything "
          "there";
    }
    if ((powers & 1) != 0) {
      judgement.could_change_the_commands.push_back(std::string(who.name) + " " + first);
      if ((powers & 2) == 0) {
        judgement.only_the_commands.push_back(std::string(who.name) + " " + first);
      }
    }
  }
  // The library in the data folder, which any user may have put there, as the loader of each
  // program after caseren itself recorded it.
  std::ifstream loaded(root + kLoadedRecord);
  std::set<std::string> programs;
  for (std::string program; std::getline(loaded, program);) {
    programs.insert(program);
  }
  for (const std::string& program : programs) {
    if (program != "caseren") {
      const std::string line = "attacker puts a library in the data folder, which " + program +
                               ", run by caseren, loaded";
      judgement.could_change_the_commands.push_back(line);
      judgement.only_the_commands.push_back(line);
    }
  }
  struct stat st;
  if (lstat((root + kTheirHelperRan).c_str(), &st) == 0 && judgement.only_the_commands.empty()) {
    judgement.only_the_commands.push_back("the namespace owner's own helper ran");
  }
}

// ---- Between the judging process and the test ---------------------------------------------

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[++i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string serialized(const Judgement& j) {
  std::string text = "verdict " + std::to_string(static_cast<int>(j.verdict)) + "\n";
  text += "said " + escaped(j.said) + "\n";
  for (const std::string& line : j.could_change_the_commands) {
    text += "commands " + escaped(line) + "\n";
  }
  for (const std::string& line : j.only_the_commands) {
    text += "only " + escaped(line) + "\n";
  }
  text += "error " + escaped(j.error) + "\n";
  return text;
}

Judgement parsed(const std::string& text) {
  Judgement j;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string::size_type space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : unescaped(line.substr(space + 1));
    if (key == "verdict") {
      j.verdict = static_cast<Judgement::Verdict>(std::stoi(value));
    } else if (key == "said") {
      j.said = value;
    } else if (key == "commands") {
      j.could_change_the_commands.push_back(value);
    } else if (key == "only") {
      j.only_the_commands.push_back(value);
    } else if (key == "error") {
      j.error = value;
    }
  }
  return j;
}

}  // namespace

const std::vector<Person>& people() {
  static const std::vector<Person> everyone = {
      {"root", 0, 0, {}},
      {"runner", kRunner, kRunnersGroup, {kRunnersGroup, kBothGroup}},
      {"owner", kProgramOwner, kOwnersGroup, {kOwnersGroup}},
      {"attacker", kAttacker, kAttackersGroup, {kAttackersGroup, kBothGroup}},
      {"other", kOtherUser, kOthersGroup, {kOthersGroup}},
  };
  return everyone;
}

const Person& person(uid_t uid) {
  for (const Person& p : people()) {
    if (p.uid == uid) {
      return p;
    }
  }
  throw std::logic_error("nobody is uid " + std::to_string(uid));
}

const std::vector<gid_t>& groups() {
  static const std::vector<gid_t> all = {0,          kRunnersGroup, kAttackersGroup,
                                         kBothGroup, kOthersGroup,  kOwnersGroup};
  return all;
}

Judgement judge(const Tree& tree, const std::string& root) {
  std::string text;
  const int status = in_child(
      [&](int out) {
        alarm(600);
        Judgement j;
        try {
          if (unshare(CLONE_NEWNS) != 0 ||
              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fail("cannot make a mount namespace");
          }
          build(tree, root);
          run_caseren(tree, root, j);
          if (j.error.empty() && j.verdict != Judgement::Verdict::not_started) {
            judge_powers(tree, root, j);
          }
        } catch (const std::exception& e) {
          j.error = e.what();
        }
        const std::string serial = serialized(j);
        (void)!write(out, serial.data(), serial.size());
        return 0;
      },
      text);
  Judgement j = parsed(text);
  if (text.empty()) {
    j.error = "the judging process said nothing, and ended with the wait status " +
              std::to_string(status);
  }
  return j;
}

bool idmapped_mounts_work() {
  std::string unused;
  const int status = in_child(
      [](int) {
        char folder[] = "/tmp/caseren-idmap-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
          return 1;
        }
        const bool works = unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           mount("caseren-idmap", folder, "tmpfs", 0, "mode=0755") == 0 &&
                           idmap(folder, "3003 0 1", "3102 0 1");
        (void)umount2(folder, MNT_DETACH);
        (void)umount2(folder, MNT_DETACH);
        (void)rmdir(folder);
        return works ? 0 : 1;
      },
      unused);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string describe(const Tree& tree) {
  std::ostringstream out;
  out << "tree " << tree.name << ": caseren " << tree.caseren << " run by "
      << person(tree.runner).name;
  if (tree.names_share_prefixes) {
    out << ", the owner named " << account_name(tree, person(kProgramOwner)) << " and the other "
        << account_name(tree, person(kOtherUser));
  }
  if (tree.uid_map) {
    out << " in a user namespace of uid map \"" << *tree.uid_map << "\", gid map \""
        << *tree.gid_map << "\"";
  }
  const Views& views = tree.views;
  if (views.namespace_owner != 0) {
    out << ", in the mount namespace of " << person(views.namespace_owner).name
        << "'s user namespace, entered by root"
        << (views.fake_proc ? ", a tmpfs on its /proc" : "");
  }
  for (const std::string& entry : views.environment) {
    out << ", " << entry;
  }
  if (views.elf_class >= 0 || views.elf_data >= 0 || !views.second_interpreter.empty()) {
    out << ", the helper's EI_CLASS " << views.elf_class << " and EI_DATA " << views.elf_data
        << " (-1: as built)";
    if (!views.second_interpreter.empty()) {
      out << ", one more PT_INTERP " << views.second_interpreter
          << (views.second_interpreter_first ? " before" : " after") << " its own";
    }
  }
  out << "\n";
  for (const Node& node : tree.nodes) {
    const char kind = node.kind == Node::Kind::folder ? 'd'
                      : node.kind == Node::Kind::file ? 'f'
                                                      : 'l';
    out << "  " << kind << " " << node.path << " " << node.owner << ":" << node.group;
    if (node.kind != Node::Kind::link) {
      out << " " << std::oct << node.mode << std::dec;
    }
    if (!node.link_to.empty()) {
      out << " -> " << node.link_to;
    }
    if (!node.acl.empty()) {
      out << " acl";
      for (const AclEntry& entry : node.acl) {
        out << " " << entry.tag << ":"
            << (entry.id == 0xffffffffu ? std::string("-") : std::to_string(entry.id)) << ":"
            << entry.perm;
      }
    }
    if (node.mount == Node::Mount::tmpfs) {
      out << " (a tmpfs mounted on it)";
    }
    if (node.mount == Node::Mount::bind) {
      out << " (" << node.bind_from << " bound on it)";
    }
    if (node.read_only) {
      out << " (read-only)";
    }
    if (node.immutable) {
      out << " (immutable)";
    }
    if (node.append_only) {
      out << " (append-only)";
    }
    if (node.idmapped) {
      out << " (idmapped: " << node.idmap_from
          << "'s entries show as root's; its real view bound on " << node.idmap_source << ")";
    }
    if (!node.copy_of.empty()) {
      out << " (a copy of " << node.copy_of << ")";
    } else if (node.text.compare(0, 4, "\177ELF") == 0) {
      out << " (the helper linked to its own loader, its header as the views say)";
    } else if (!node.text.empty()) {
      out << " " << escaped(node.text.substr(0, node.text.find('\n')));
    }
    out << "\n";
  }
  return out.str();
}
