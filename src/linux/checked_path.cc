#include "checked_path.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <optional>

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

// Hands the entry open at `fd`, at `path`, to `check`: its status, its ACL and its file system,
// all read from the entry itself. It is `name` in the folder open at `parent`. Gives why it is
// refused, and its status.
std::optional<Problem> look_at(int parent, const char* name, int fd, const std::string& path,
                               const EntryCheck& check, struct stat& st) {
  EntryFacts facts;
  facts.path = path;
  if (!read_entry_status(fd, facts, st)) {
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
