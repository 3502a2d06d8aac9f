#include "helper.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "account_names.h"
#include "checked_path.h"
#include "message.h"
#include "own_proc.h"
#include "problem.h"
#include "program_check.h"
#include "search_path.h"
#include "text_file.h"
#include "trust.h"
#include "trust_messages.h"
#include "user_namespace.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The PATH entry by which a command's shell reaches the folder open at `dir`, at `path`: the
// descriptor itself, which the shell inherits, where /proc shows it; else the path.
std::string search_dir_for(const Descriptor& dir, const std::string& path) {
  const std::string fd = "self/fd/" + std::to_string(dir.get());
  const Descriptor by_fd = open_in_proc(fd, O_PATH);
  struct stat through;
  struct stat held;
  if (by_fd.valid() && fstat(by_fd.get(), &through) == 0 && fstat(dir.get(), &held) == 0 &&
      same_file(through, held)) {
    return "/proc/" + fd;
  }
  return path;
}

// Opens `dir`/ren as `helper`, each entry on the way checked, and checks that it is a program
// named ren that may be run; every folder checked on the way is in `folders`.
std::optional<Problem> open_helper(const std::string& dir, const Trusted& trusted,
                                   CheckedOpen& helper, std::vector<EntryFacts>& folders) {
  const EntryCheck check = [&trusted, &folders](const EntryFacts& entry) -> std::optional<Problem> {
    if (S_ISDIR(entry.mode)) {
      folders.push_back(entry);
    }
    const std::optional<Distrust> why = why_untrusted(entry, trusted, Place::on_the_helpers_way);
    if (!why) {
      return std::nullopt;
    }
    return refusal(distrust_text(entry, *why, trusted, Place::on_the_helpers_way));
  };
  const CheckedOpen folder = open_checked(dir, check);
  if (folder.problem) {
    return folder.problem;
  }
  struct stat st;
  if (fstat(folder.fd.get(), &st) != 0) {
    return failed_call(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return failed_call(ENOTDIR);
  }
  helper = open_checked_at(folder.fd, folder.path, "ren", check);
  if (helper.problem) {
    return helper.problem;
  }
  // The commands run it by its name, from the folder that holds it: where the helper is a link,
  // the folder that holds the file it leads to (as in a link farm, such as Stow's).
  if (std::filesystem::path(helper.path).filename() != "ren") {
    return refusal(message("it leads to {path}, which is not named ren: link to a file named ren",
                           {{"path", helper.path}}));
  }
  if (fstat(helper.fd.get(), &st) != 0) {
    return failed_call(errno);
  }
  if (S_ISDIR(st.st_mode)) {
    return failed_call(EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    return failed_call(EACCES);  // as execve says of anything but a file
  }
  if (faccessat(helper.parent.get(), "ren", X_OK, AT_EACCESS) != 0) {
    return failed_call(errno);
  }
  return std::nullopt;
}

// Finds, among the `folders` checked on the way, the one that holds `helper` as opened, and
// checks it again as that, into `holder`.
std::optional<Problem> check_holder(const CheckedOpen& helper,
                                    const std::vector<EntryFacts>& folders, const Trusted& trusted,
                                    const EntryFacts*& holder) {
  struct stat held;
  if (fstat(helper.parent.get(), &held) != 0) {
    return failed_call(errno);
  }
  const auto found = std::find_if(folders.begin(), folders.end(), [&held](const EntryFacts& f) {
    return f.device == held.st_dev && f.inode == held.st_ino;
  });
  if (found == folders.end()) {
    return refusal(message("{path} was moved while it was checked",
                           {{"path", std::filesystem::path(helper.path).parent_path().string()}}));
  }
  const std::optional<Distrust> unfit = why_untrusted(*found, trusted, Place::holds_the_helper);
  if (unfit) {
    return refusal(distrust_text(*found, *unfit, trusted, Place::holds_the_helper));
  }
  holder = &*found;
  return std::nullopt;
}

// Holds the folder of `helper`, whose facts are `holder`, open for the commands, on their search
// path alone, for the whole run: into `lookup`.
std::optional<Problem> pin_helpers_folder(const CheckedOpen& helper, const EntryFacts& holder,
                                          HelperLookup& lookup) {
  // Above the standard descriptors, and without close-on-exec: every command's shell gets it.
  Descriptor inherited(fcntl(helper.parent.get(), F_DUPFD, 3));
  if (!inherited.valid()) {
    return failed_call(errno);
  }
  const std::string search_dir = search_dir_for(inherited, holder.path);
  std::optional<Problem> off = off_search_path(search_dir);
  if (off) {
    return off;
  }
  lookup.dir = std::move(inherited);
  lookup.search_dir = search_dir;
  return std::nullopt;
}

// Why the helper in `dir` cannot serve the commands; nothing where it can, and `lookup` then
// holds the folder that holds it.
std::optional<Problem> helper_problem(const std::string& dir, const Trusted& trusted,
                                      HelperLookup& lookup) {
  CheckedOpen helper;
  std::vector<EntryFacts> folders;
  if (std::optional<Problem> problem = open_helper(dir, trusted, helper, folders)) {
    return problem;
  }
  const EntryFacts* holder = nullptr;
  if (std::optional<Problem> problem = check_holder(helper, folders, trusted, holder)) {
    return problem;
  }
  if (std::optional<Problem> problem = interpreter_untrusted(helper, trusted)) {
    return problem;
  }
  return pin_helpers_folder(helper, *holder, lookup);
}

// Why caseren cannot tell where its own executable is, with `detail` saying what stopped it.
Problem executable_unknown(int error, const std::string& detail) {
  return {error, message("cannot find caseren's executable ({detail})", {{"detail", detail}})};
}

}  // namespace

std::string helper_dir_for(const std::string& exe) {
  const std::filesystem::path prefix = std::filesystem::path(exe).parent_path().parent_path();
  return (prefix / "libexec" / "caseren").string();
}

OwnProgram own_program() {
  OwnProgram own;
#ifdef __linux__
  // By its path, which an emulator (qemu-user) and valgrind answer for the program that they run,
  // once the entry there is seen on /proc's own mount.
  const Descriptor exe(on_own_proc("self/exe") ? open("/proc/self/exe", O_PATH | O_CLOEXEC) : -1);
  struct stat running;
  if (!exe.valid() || fstat(exe.get(), &running) != 0) {
    const int error = errno;
    if (own_proc().missing) {
      own.problem = Problem{
          error,
          message(
              "cannot find caseren's executable: that needs /proc mounted (/proc/self/exe: {error})",
              {{"error", std::strerror(error)}})};
    } else {
      own.problem = executable_unknown(error, proc_error("self/exe", error));
    }
    return own;
  }
  own.owner = running.st_uid;
  own.names = running.st_nlink;
  std::error_code error;
  const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) {
    own.problem = executable_unknown(error.value(), proc_error("self/exe", error.value()));
    return own;
  }
  if (path.rfind("/memfd:", 0) == 0) {
    own.problem = refusal(message(
        "cannot find caseren's executable: it runs from a memory file ({path}), with no folder to find its helper beside: start it from a file",
        {{"path", path}}));
    return own;
  }
  // Where an entry on the way shows another owner than its own, who could change caseren cannot be
  // told. (Those causes name nobody trusted.)
  std::vector<EntryFacts> way;
  const CheckedOpen found =
      open_checked(path, [&way](const EntryFacts& entry) -> std::optional<Problem> {
        if (const std::optional<Distrust> why = why_not_as_shown(entry)) {
          return refusal(distrust_text(entry, *why, Trusted{}, Place::on_the_helpers_way));
        }
        way.push_back(entry);
        return std::nullopt;
      });
  struct stat st;
  if (found.problem && found.problem->error == 0) {
    own.owner.reset();
    own.problem = refusal(message("{path}: {why}", {{"path", path}, {"why", found.problem->text}}));
  } else if (found.problem) {
    own.problem = executable_unknown(
        found.problem->error,
        message("{path}: {why}", {{"path", path}, {"why", found.problem->text}}));
  } else if (fstat(found.fd.get(), &st) != 0 || !same_file(st, running)) {
    own.problem =
        executable_unknown(0, message("{path} is not the running program", {{"path", path}}));
  } else {
    own.path = path;
    own.way = way;
  }
#else
  own.problem = executable_unknown(0, "this system has no /proc/self/exe");
#endif
  return own;
}

Trusted whom_to_trust(const OwnProgram& own) {
  // The groups of those who might change caseren: its owner, and the owners and the users that
  // an ACL names on its way.
  std::vector<uid_t> users;
  if (own.owner) {
    users.push_back(*own.owner);
  }
  for (const EntryFacts& entry : own.way) {
    users.push_back(entry.owner);
    for (const Grant& grant : entry.acl_users) {
      users.push_back(static_cast<uid_t>(grant.id));
    }
  }
  const std::string passwd = read_text_file("/etc/passwd").value_or("");
  const std::string group = read_text_file("/etc/group").value_or("");
  Memberships memberships;
  for (const uid_t uid : users) {
    if (const std::optional<std::vector<gid_t>> groups = groups_in(passwd, group, uid)) {
      memberships[uid] = *groups;
    }
  }
  return choose_trusted(geteuid(), own.owner, own.way, this_user_namespace(), memberships);
}

HelperLookup find_helper(const std::string& installed_dir, const OwnProgram& own,
                         const Trusted& trusted) {
  HelperLookup lookup;
  std::vector<std::string> places;  // "PLACE: REASON" for each place looked in
  std::vector<std::string> dirs;
  if (own.problem) {
    places.push_back(message("beside caseren: {why}", {{"why", own.problem->text}}));
  } else {
    dirs.push_back(helper_dir_for(own.path));
  }
  if (dirs.empty() || dirs.front() != installed_dir) {
    dirs.push_back(installed_dir);
  }
  for (const std::string& dir : dirs) {
    const std::optional<Problem> problem = helper_problem(dir, trusted, lookup);
    if (!problem) {
      return lookup;
    }
    // A hard link of caseren elsewhere finds no helper beside it.
    if (dir != installed_dir && own.names > 1 && problem->error == ENOENT) {
      places.push_back(message(
          "{dir}/ren: {why} (caseren has {names} names, and its helper is looked for beside the one it was started by: start it by a symbolic link to keep it beside its helper)",
          {{"dir", dir}, {"why", problem->text}, {"names", std::to_string(own.names)}}));
    } else if (dir != installed_dir && problem->error == ENOENT && access(dir.c_str(), F_OK) != 0) {
      // A copy of caseren alone, with no helper's folder beside it.
      places.push_back(message(
          "{dir}/ren: {why} (caseren looks for its helper beside itself, and a copy of it has none there: start it by a symbolic link to the caseren beside its helper)",
          {{"dir", dir}, {"why", problem->text}}));
    } else {
      places.push_back(message("{dir}/ren: {why}", {{"dir", dir}, {"why", problem->text}}));
    }
  }
  for (const std::string& place : places) {
    lookup.problems += (lookup.problems.empty() ? "" : "; ") + place;
  }
  return lookup;
}
