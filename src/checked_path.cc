#include "checked_path.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <deque>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows

Opened failed(const std::string& why) {
  Opened opened;
  opened.why = why;
  return opened;
}

std::string error_text(int error) {
  return std::strerror(error);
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

// The access ACL of the entry at `path`, where it has one. The path names the entry just opened:
// every folder on the way to it has been checked, so only those trusted could have moved it.
bool read_acl(const std::string& path, std::string& acl, bool& has_acl) {
  has_acl = false;
  char buffer[4096];
  const ssize_t size = lgetxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
  if (size >= 0) {
    acl.assign(buffer, static_cast<std::string::size_type>(size));
    has_acl = true;
    return true;
  }
  return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
}

// Hands the entry open at `fd`, at `path`, to `check`; gives why it is refused, and its status.
std::string look_at(int fd, const std::string& path, const EntryCheck& check, struct stat& st) {
  if (fstat(fd, &st) != 0) {
    return error_text(errno);
  }
  std::string acl;
  bool has_acl = false;
  if (!S_ISLNK(st.st_mode) && !read_acl(path, acl, has_acl)) {
    return path + ": cannot read its ACL: " + error_text(errno);
  }
  Entry entry;
  if (!describe_entry(path, st, has_acl ? &acl : nullptr, entry)) {
    return path + ": cannot read its ACL: " + error_text(EINVAL);
  }
  return check(entry);
}

// Opens / and checks it.
Opened open_root(const EntryCheck& check) {
  Opened root;
  root.fd.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.fd.valid()) {
    return failed(error_text(errno));
  }
  struct stat st;
  root.why = look_at(root.fd.get(), "/", check, st);
  root.path = "/";
  return root;
}

// Walks `rest` from the checked folder `dir`, at `dir_path`.
Opened walk(Descriptor dir, std::string dir_path, const std::string& rest,
            const EntryCheck& check) {
  std::deque<std::string> todo = components_of(rest);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = todo.front();
    todo.pop_front();
    if (name == "..") {  // every folder above a checked one has been checked on the way down
      dir.reset(openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!dir.valid()) {
        return failed(error_text(errno));
      }
      dir_path = parent_of(dir_path);
      continue;
    }
    const std::string path = child_of(dir_path, name);
    Descriptor entry(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) {
      return failed(error_text(errno));
    }
    struct stat st;
    const std::string why = look_at(entry.get(), path, check, st);
    if (!why.empty()) {
      return failed(why);
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        return failed(error_text(ELOOP));
      }
      char target[4096];
      const ssize_t size = readlinkat(entry.get(), "", target, sizeof target);
      if (size < 0 || static_cast<size_t>(size) == sizeof target) {
        return failed(error_text(size < 0 ? errno : ENAMETOOLONG));
      }
      const std::string text(target, static_cast<std::string::size_type>(size));
      std::deque<std::string> more = components_of(text);
      todo.insert(todo.begin(), more.begin(), more.end());
      if (!text.empty() && text[0] == '/') {
        Opened root = open_root(check);
        if (!root.why.empty()) {
          return root;
        }
        dir = std::move(root.fd);
        dir_path = "/";
      }
      continue;
    }
    if (todo.empty()) {
      Opened opened;
      opened.fd = std::move(entry);
      opened.path = path;
      return opened;
    }
    if (!S_ISDIR(st.st_mode)) {
      return failed(error_text(ENOTDIR));
    }
    dir = std::move(entry);
    dir_path = path;
  }
  Opened opened;  // the path ended in a folder already open, such as / or one before a ".."
  opened.fd = std::move(dir);
  opened.path = dir_path;
  return opened;
}

}  // namespace

Opened open_checked(const std::string& path, const EntryCheck& check) {
  if (path.empty() || path[0] != '/') {
    return failed(error_text(EINVAL));
  }
  Opened root = open_root(check);
  if (!root.why.empty()) {
    return root;
  }
  return walk(std::move(root.fd), "/", path, check);
}

Opened open_checked_at(const Descriptor& dir, const std::string& dir_path, const std::string& name,
                       const EntryCheck& check) {
  Descriptor copy(fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) {
    return failed(error_text(errno));
  }
  return walk(std::move(copy), dir_path, name, check);
}
