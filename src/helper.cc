#include "helper.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "search_path.h"

namespace {

// The absolute path of this program's executable; where it cannot be found, an empty path, and
// `why` says why.
std::filesystem::path own_executable(std::string& why) {
#ifdef __linux__
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    return exe;
  }
  why = " (/proc/self/exe: " + error.message() + ")";
#endif
  return {};
}

// Why `path`, absolute and canonical, or a folder on the way to it could be changed or replaced
// by another user than those in `trusted`: each of /, /a, /a/b and so on is checked in turn. Empty
// where nothing could.
std::string why_untrusted_path(const std::string& path, const std::vector<uid_t>& trusted) {
  std::string::size_type end = 0;
  while (true) {
    const std::string step = end == 0 ? "/" : path.substr(0, end);
    struct stat st;
    if (lstat(step.c_str(), &st) != 0) {
      return std::strerror(errno);
    }
    std::string why = why_untrusted(step, st, trusted);
    if (!why.empty()) {
      return why;
    }
    if (end == std::string::npos) {
      break;
    }
    end = path.find('/', end + 1);
  }
  return {};
}

// Why the program at `path`, in a canonical folder, could be changed or replaced by another user
// than those in `trusted`; empty where it could not. Where it is a symbolic link, each link on the
// way to the program is held to the rule as well as the program: any of them could be changed
// between this check and the shell's exec.
std::string why_untrusted_program(std::string path, const std::vector<uid_t>& trusted) {
  for (int links = 0; links < 40; ++links) {
    std::string why = why_untrusted_path(path, trusted);
    if (!why.empty()) {
      return why;
    }
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
      return {};
    }
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) {
      return error.message();
    }
    target = std::filesystem::path(path).parent_path() / target;  // where it is relative
    const std::filesystem::path folder = std::filesystem::canonical(target.parent_path(), error);
    if (error) {
      return error.message();
    }
    path = (folder / target.filename()).string();
  }
  return std::strerror(ELOOP);
}

// Why the helper in `dir` cannot serve the commands; empty where it can, and `canonical` is then
// the canonical path of `dir`.
std::string why_unusable(const std::string& dir, const std::vector<uid_t>& trusted,
                         std::string& canonical) {
  std::error_code error;
  canonical = std::filesystem::canonical(dir, error).string();
  if (error) {
    return error.message();
  }
  if (!fits_search_path(canonical)) {
    const std::string::size_type misfit = canonical.find_first_of(kSearchPathMisfits);
    return "a '" + canonical.substr(misfit, 1) + "' in its path keeps it off PATH";
  }
  const std::string helper = canonical + "/ren";
  const std::string why = why_untrusted_program(helper, trusted);
  if (!why.empty()) {
    return why;
  }
  struct stat st;
  if (stat(helper.c_str(), &st) != 0) {
    return std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) {
    return std::strerror(EISDIR);
  }
  if (access(helper.c_str(), X_OK) != 0) {
    return std::strerror(errno);
  }
  return {};
}

}  // namespace

std::string why_untrusted(const std::string& path, const struct stat& st,
                          const std::vector<uid_t>& trusted) {
  if (std::find(trusted.begin(), trusted.end(), st.st_uid) == trusted.end()) {
    return path + " is owned by uid " + std::to_string(st.st_uid);
  }
  if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)) {
    return {};  // a link's own mode means nothing
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    return path + " is writable by others";
  }
  if ((st.st_mode & S_IWGRP) != 0 && st.st_uid != 0) {
    return path + " is writable by its group";
  }
  return {};
}

HelperLookup find_helper(const std::string& installed_dir) {
  std::vector<uid_t> trusted = {0, geteuid()};
  HelperLookup lookup;
  std::vector<std::string> dirs;
  std::string why_no_exe;
  const std::filesystem::path exe = own_executable(why_no_exe);
  if (exe.empty()) {
    lookup.problems = "beside caseren: cannot find caseren's executable" + why_no_exe;
  } else {
    dirs.push_back(helper_dir_for(exe.string()));
    // Whoever owns the program could change the program itself.
    struct stat st;
    if (stat(exe.c_str(), &st) == 0) {
      trusted.push_back(st.st_uid);
    }
  }
  if (dirs.empty() || dirs.front() != installed_dir) {
    dirs.push_back(installed_dir);
  }
  for (const std::string& dir : dirs) {
    std::string canonical;
    const std::string unusable = why_unusable(dir, trusted, canonical);
    if (unusable.empty()) {
      lookup.dir = canonical;
      lookup.problems.clear();
      return lookup;
    }
    lookup.problems += (lookup.problems.empty() ? "" : "; ") + dir + "/ren: " + unusable;
  }
  return lookup;
}
