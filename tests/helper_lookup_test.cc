// Where caseren finds its ren helper: beside itself, else in the folder it was built to be
// installed in. Where neither holds a usable one, it says so and runs nothing, so that no other
// ren runs in the helper's place. A helper that another user could have put or changed is not
// usable.
//
// The tests that put a helper in the installed folder do so in a root of their own, and what they
// count on of the machine's is that it holds no usable helper there.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kInstalledHelper = fs::path(CASEREN_INSTALLED_HELPER_DIR) / "ren";

// Checks that `err` is the one line that refuses the helper at `place` for `cause`, and then names
// the installed folder. What it says of that folder is the machine's: the build tree, which holds
// it, may have been made under umask 002 and be writable by a group that the copy's own path is
// not.
void expect_refused_beside(const std::string& err, const std::string& place,
                           const std::string& cause) {
  const std::string start = "caseren: no usable helper: " + place + ": " + cause + "; " +
                            kInstalledHelper.string() + ": ";
  EXPECT_EQ(err.substr(0, start.size()), start) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// A copied tree whose helper beside the program is broken in one way.
struct BrokenHelper {
  const char* name;
  void (*breaks)(const fs::path& helper);
  const char* cause;  // what the message says of the helper beside the program
};

void PrintTo(const BrokenHelper& b, std::ostream* os) {
  *os << b.name;
}

class BrokenHelperBesideTheProgram : public testing::TestWithParam<BrokenHelper> {};

TEST_P(BrokenHelperBesideTheProgram, IsReportedAndNoCommandRuns) {
  const BrokenHelper& b = GetParam();
  ScratchDir scratch;
  const fs::path prefix = scratch.path() / "tree";
  const fs::path exe = install_copy(prefix, true);
  const fs::path helper = prefix / "libexec" / "caseren" / "ren";
  b.breaks(helper);
  const fs::path data = data_folder_in(scratch.path());
  make_script(data / "ren", "touch planted-ren-ran");
  Command c = caseren_in(data, "1", exe.string());
  c.env["PATH"] = "/usr/bin:/bin:";  // the data folder, by the trailing empty entry

  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  expect_refused_beside(o.err, helper.string(), b.cause);
  EXPECT_EQ(list_dir(data), case_listing(0, 1, {"ren"}));
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, BrokenHelperBesideTheProgram,
    testing::Values(BrokenHelper{"Missing", [](const fs::path& helper) { fs::remove(helper); },
                                 "No such file or directory"},
                    BrokenHelper{"NotExecutable",
                                 [](const fs::path& helper) {
                                   fs::permissions(helper,
                                                   fs::perms::owner_read | fs::perms::owner_write);
                                 },
                                 "Permission denied"},
                    BrokenHelper{"AFolder",
                                 [](const fs::path& helper) {
                                   fs::remove(helper);
                                   fs::create_directory(helper);
                                 },
                                 "Is a directory"}));

// The commands reach the helper's folder by a descriptor caseren holds open, so a name that
// could not stand in PATH (':' ends an entry there, and dash takes "dir%func" for an option) does
// no harm.
TEST(Helper, InAFolderWhoseNameCouldNotStandInPathRuns) {
  ScratchDir scratch;
  for (const std::string prefix : {"my:tools", "p%func"}) {
    const fs::path exe = install_copy(scratch.path() / prefix, true);
    const fs::path data = scratch.path() / prefix / "data";
    fs::create_directory(data);
    make_cases(data, 1);
    const Outcome o = run(caseren_in(data, "1", exe.string()));
    EXPECT_TRUE(exited_with(o.status, 0)) << prefix << ": " << o.status;
    EXPECT_EQ(o.out + o.err, "") << prefix;
    EXPECT_EQ(list_dir(data), case_listing(1, 1)) << prefix;
  }
}

// Another user's and another group, to give files to.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;
// A user whom nothing here makes trusted, not even owning the program.
constexpr uid_t kStranger = 2004;

// Gives `path`, and everything in it where it is a folder, to `uid`.
void give_to(const fs::path& path, uid_t uid) {
  if (lchown(path.c_str(), uid, static_cast<gid_t>(-1)) != 0) {
    throw std::runtime_error("cannot chown " + path.string());
  }
  if (fs::is_directory(fs::symlink_status(path))) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      give_to(entry.path(), uid);
    }
  }
}

void set_mode(const fs::path& path, fs::perms mode) {
  fs::permissions(path, mode, fs::perm_options::replace);
}

// Lets its group write to `path` and everything in it, as a tree made under umask 002 is.
void let_group_write(const fs::path& path) {
  fs::permissions(path, fs::perms::group_write, fs::perm_options::add);
  if (fs::is_directory(fs::symlink_status(path))) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
      if (!entry.is_symlink()) {
        fs::permissions(entry.path(), fs::perms::group_write, fs::perm_options::add);
      }
    }
  }
}

// Gives `path` to the group `gid` and lets that group write to it.
void let_group_of_others_write(const fs::path& path) {
  if (lchown(path.c_str(), static_cast<uid_t>(-1), kOtherGroup) != 0) {
    throw std::runtime_error("cannot chgrp " + path.string());
  }
  fs::permissions(path, fs::perms::group_write, fs::perm_options::add);
}

// Lets the user or group `id` write to `path` by an access ACL (as setfacl -m u:ID:rwx does),
// written as the kernel keeps it: a version, then (tag, permissions, id) for each entry.
void let_write_by_acl(const fs::path& path, bool user, uint32_t id) {
  constexpr uint32_t kNoId = static_cast<uint32_t>(-1);
  const AclEntry named = {static_cast<uint16_t>(user ? 0x02 : 0x08), 7, id};
  const AclEntry owning_group = {0x04, 5, kNoId};
  // In the order of their tags, as the kernel wants them.
  const std::string value = acl_value({{0x01, 7, kNoId},
                                       user ? named : owning_group,
                                       user ? owning_group : named,
                                       {0x10, 7, kNoId},
                                       {0x20, 5, kNoId}});
  if (setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) != 0) {
    throw std::runtime_error("cannot set an ACL on " + path.string() + ": " + std::strerror(errno));
  }
}

void let_other_user_write_by_acl(const fs::path& path) {
  let_write_by_acl(path, true, kOtherUser);
}

// Shares `path` and everything in it with the other group by an ACL, as a team's folder is.
void share_with_other_group_by_acl(const fs::path& path) {
  let_write_by_acl(path, false, kOtherGroup);
  if (fs::is_directory(fs::symlink_status(path))) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
      let_write_by_acl(entry.path(), false, kOtherGroup);
    }
  }
}

// The name that the file `database` (/etc/passwd or /etc/group) gives the id `id`, as caseren
// names users and groups; nothing where it gives none. (Not by getpwuid: in a static test program
// the name service may not load.)
std::optional<std::string> account_name(const char* database, uint32_t id) {
  std::ifstream lines(database);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, password, number;
    if (std::getline(fields, name, ':') && std::getline(fields, password, ':') &&
        std::getline(fields, number, ':') && number == std::to_string(id) && !name.empty()) {
      return name;
    }
  }
  return std::nullopt;
}

// The name of the group `gid`, as caseren names it: from /etc/group, or its number.
std::string group_name(gid_t gid) {
  return account_name("/etc/group", gid).value_or(std::to_string(gid));
}

constexpr fs::perms kFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;  // 0755
constexpr fs::perms kSticky = fs::perms::all | fs::perms::sticky_bit;           // 1777, as /tmp

// A copied tree, TOP/bin/caseren with a helper TOP/libexec/caseren/ren that notes each run in the
// data folder, changed in one way before caseren runs.
struct Tree {
  const char* name;
  bool needs_root;                      // to give files to another user, or to own them as root
  void (*change)(const fs::path& top);  // what is done to the tree
  const char* culprit;                  // where it is not to be trusted, from TOP; empty: trusted
  // What is wrong there, with @ for the culprit's path, # for the other group's name and & for
  // the name of the group of the user running the tests.
  const char* fault;
};

void PrintTo(const Tree& t, std::ostream* os) {
  *os << t.name;
}

// Makes the tree in `scratch`/TOP, changed as `tree` says, and the data folder `scratch`/data.
// Everyone may reach TOP, as in /opt or a home folder.
Command caseren_in_tree(const fs::path& scratch, const Tree& tree) {
  set_mode(scratch, kFolder);
  const fs::path top = scratch / "top";
  const fs::path exe = install_copy(top, false);
  fs::create_directories(top / "libexec" / "caseren");
  set_mode(top / "libexec", kFolder);
  set_mode(top / "libexec" / "caseren", kFolder);
  make_script(top / "libexec" / "caseren" / "ren", "echo \"$@\" >> helper-ran");
  tree.change(top);
  const fs::path data = data_folder_in(scratch);
  return caseren_in(data, "1", exe.string());
}

// Moves the helper to TOP/real/NAME and puts a symbolic link to it in its place.
void link_helper_to(const fs::path& top, const std::string& name) {
  fs::create_directory(top / "real");
  fs::rename(top / "libexec" / "caseren" / "ren", top / "real" / name);
  fs::create_symlink("../../real/" + name, top / "libexec" / "caseren" / "ren");
}

// As root, gives TOP to another user, who owns the program then, so that root's owning the tree
// counts for nothing; then lets TOP's group write to it and everything in it.
void let_group_write_a_tree_of_the_programs_owner(const fs::path& top) {
  if (geteuid() == 0) {
    give_to(top, kOtherUser);
  }
  let_group_write(top);
}

// Where nobody but root and the user could have put the helper, or the owner of the program, or
// a group that could change the program as well.
const Tree kTrusted[] = {
    {"AsBuilt", false, [](const fs::path&) {}, "", ""},
    {"UnderAStickyFolder", false, [](const fs::path& top) { set_mode(top, kSticky); }, "", ""},
    {"OwnedWithTheProgramByAnotherUser", true,
     [](const fs::path& top) { give_to(top, kOtherUser); }, "", ""},
    // As Stow and Homebrew link an installed tree.
    {"LinkedToAHelperInATrustedFolder", false,
     [](const fs::path& top) { link_helper_to(top, "ren"); }, "", ""},
    // As under umask 002: the group that may change the program may change the helper too.
    {"WritableByTheGroupOfTheProgramsOwnPath", false,
     [](const fs::path& top) { let_group_write_a_tree_of_the_programs_owner(top); }, "", ""},
    // A folder on the program's path too: that user may change the program, and so the helper.
    {"PrefixWritableByAnotherUserThroughAnAcl", false,
     [](const fs::path& top) { let_other_user_write_by_acl(top); }, "", ""},
    // A team's folder: its group may change the program, and so the helper too.
    {"SharedWithATeamByAnAcl", false, share_with_other_group_by_acl, "", ""},
};

const Tree& trusted_tree(const std::string& name) {
  for (const Tree& tree : kTrusted) {
    if (name == tree.name) {
      return tree;
    }
  }
  throw std::logic_error("no tree " + name);
}

// Where someone else could have put the helper or put another in its place.
const Tree kUntrusted[] = {
    // The commands run the helper by its name, from the folder that holds it.
    {"LinkedToAProgramNotNamedRen", false,
     [](const fs::path& top) { link_helper_to(top, "ren-1"); }, "/real/ren-1",
     "it leads to @, which is not named ren: link to a file named ren"},
    // Once the helper is gone from a sticky folder, anyone could put another there.
    {"HelperInAStickyFolder", false,
     [](const fs::path& top) { set_mode(top / "libexec" / "caseren", kSticky); },
     "/libexec/caseren", "@ holds the helper and is writable by others: chmod o-w @"},
    // And so could the group that may write to it, or a user that its ACL lets write.
    {"HelperInAStickyFolderThatAnotherGroupMayWrite", true,
     [](const fs::path& top) {
       set_mode(top / "libexec" / "caseren", kFolder | fs::perms::sticky_bit);
       let_group_of_others_write(top / "libexec" / "caseren");
     },
     "/libexec/caseren", "@ is writable by group #, which caseren's own path is not: chmod g-w @"},
    {"HelperInAStickyFolderThatAnAclLetsAnotherUserWrite", false,
     [](const fs::path& top) {
       set_mode(top / "libexec" / "caseren", kFolder | fs::perms::sticky_bit);
       let_other_user_write_by_acl(top / "libexec" / "caseren");
     },
     "/libexec/caseren",
     "@ is writable by % through an ACL, which caseren's own path is not: setfacl -x u:65534 @"},
    // A group that may not search a folder on the program's path cannot change it.
    {"WritableByAGroupThatCannotSearchTheProgramsFolder", false,
     [](const fs::path& top) {
       let_group_write_a_tree_of_the_programs_owner(top);
       set_mode(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_write |
                         fs::perms::others_read | fs::perms::others_exec);  // 0765
     },
     "/libexec", "@ is writable by group &, which caseren's own path is not: chmod g-w @"},
    {"WritableByAGroupThatCannotReachTheProgram", false,
     [](const fs::path& top) {
       let_group_write(top);
       set_mode(top.parent_path(), fs::perms::owner_all);  // 0700
     },
     "", "@ is writable by group &, which caseren's own path is not: chmod g-w @"},
    // Nor is the program's owner, who could not change the program that it cannot reach.
    {"OwnedWithTheProgramByAUserWhoCannotReachIt", true,
     [](const fs::path& top) {
       give_to(top, kOtherUser);
       set_mode(top.parent_path(), fs::perms::owner_all);  // 0700
     },
     "",
     "@ is owned by caseren's owner, %, who could not change caseren (it cannot reach it, or it "
     "is on a read-only mount or immutable), and may be owned only by !"},
    // Another user made the folders under a folder that anyone may add to, as in /tmp.
    {"PlantedByAnotherUser", true,
     [](const fs::path& top) {
       set_mode(top, kSticky);
       give_to(top / "libexec", kOtherUser);
     },
     "/libexec", "@ is owned by %, and may be owned only by !"},
    {"InAFolderOfAnotherUserInAStickyFolder", true,
     [](const fs::path& top) {
       set_mode(top / "libexec", kSticky);
       give_to(top / "libexec" / "caseren", kOtherUser);
     },
     "/libexec/caseren", "@ is owned by %, and may be owned only by !"},
    {"FolderWritableByOthers", false,
     [](const fs::path& top) { set_mode(top / "libexec", fs::perms::all); }, "/libexec",
     "@ is writable by others: chmod o-w @"},
    {"HelperWritableByOthers", false,
     [](const fs::path& top) {
       set_mode(top / "libexec" / "caseren" / "ren", kFolder | fs::perms::others_write);
     },
     "/libexec/caseren/ren", "@ is writable by others: chmod o-w @"},
    {"FolderWritableByItsGroupNotOwnedByRoot", false,
     [](const fs::path& top) {
       if (geteuid() == 0) {  // owned by the program's owner, who is to be trusted
         give_to(top, kOtherUser);
       }
       set_mode(top / "libexec" / "caseren", kFolder | fs::perms::group_write);
     },
     "/libexec/caseren", "@ is writable by group &, which caseren's own path is not: chmod g-w @"},
    {"LinkedToAProgramInAFolderWritableByOthers", false,
     [](const fs::path& top) {
       link_helper_to(top, "ren");
       set_mode(top / "real", fs::perms::all);
     },
     "/real", "@ is writable by others: chmod o-w @"},
    // The program at the end is trusted, but the link on the way to it could be changed.
    {"LinkedThroughALinkOfAnotherUser", true,
     [](const fs::path& top) {
       fs::create_directory(top / "real");
       fs::rename(top / "libexec" / "caseren" / "ren", top / "real" / "ren");
       fs::create_directory(top / "links");
       set_mode(top / "links", kSticky);
       fs::create_symlink("../real/ren", top / "links" / "ren");
       give_to(top / "links" / "ren", kOtherUser);
       fs::create_symlink("../../links/ren", top / "libexec" / "caseren" / "ren");
     },
     "/links/ren", "@ is owned by %, and may be owned only by !"},
    // The helper's link names a path through a folder of another user, who could re-point the
    // link in it (opt/link) at a folder of their own.
    {"LinkedThroughAFolderOfAnotherUser", true,
     [](const fs::path& top) {
       link_helper_to(top, "ren");
       fs::create_directory(top / "opt");
       fs::create_symlink("../real", top / "opt" / "link");
       give_to(top / "opt", kOtherUser);
       fs::remove(top / "libexec" / "caseren" / "ren");
       fs::create_symlink("../../opt/link/ren", top / "libexec" / "caseren" / "ren");
     },
     "/opt", "@ is owned by %, and may be owned only by !"},
    // A group that the program's own path does not let write: its members could put another
    // helper in, even where root owns everything.
    {"HelperWritableByAnotherGroup", true,
     [](const fs::path& top) { let_group_of_others_write(top / "libexec" / "caseren" / "ren"); },
     "/libexec/caseren/ren",
     "@ is writable by group #, which caseren's own path is not: chmod g-w @"},
    {"FolderWritableByAnotherGroup", true,
     [](const fs::path& top) { let_group_of_others_write(top / "libexec" / "caseren"); },
     "/libexec/caseren", "@ is writable by group #, which caseren's own path is not: chmod g-w @"},
    {"LibexecWritableByAnotherGroup", true,
     [](const fs::path& top) { let_group_of_others_write(top / "libexec"); }, "/libexec",
     "@ is writable by group #, which caseren's own path is not: chmod g-w @"},
    // Where the program's own path lets its group write, another group still may not.
    {"WritableByAGroupThatThePathOfTheProgramIsNot", true,
     [](const fs::path& top) {
       let_group_write(top);
       let_group_of_others_write(top / "libexec" / "caseren");
     },
     "/libexec/caseren", "@ is writable by group #, which caseren's own path is not: chmod g-w @"},
    // An access ACL that lets another user write, which the group bits show only as the mask.
    {"HelperWritableByAnotherUserThroughAnAcl", false,
     [](const fs::path& top) { let_other_user_write_by_acl(top / "libexec" / "caseren" / "ren"); },
     "/libexec/caseren/ren",
     "@ is writable by % through an ACL, which caseren's own path is not: setfacl -x "
     "u:65534 @"},
    {"FolderWritableByAnotherUserThroughAnAcl", false,
     [](const fs::path& top) { let_other_user_write_by_acl(top / "libexec" / "caseren"); },
     "/libexec/caseren",
     "@ is writable by % through an ACL, which caseren's own path is not: setfacl -x "
     "u:65534 @"},
    {"LibexecWritableByAnotherUserThroughAnAcl", false,
     [](const fs::path& top) { let_other_user_write_by_acl(top / "libexec"); }, "/libexec",
     "@ is writable by % through an ACL, which caseren's own path is not: setfacl -x "
     "u:65534 @"},
    {"FolderWritableByAnotherGroupThroughAnAcl", false,
     [](const fs::path& top) { let_write_by_acl(top / "libexec" / "caseren", false, kOtherGroup); },
     "/libexec/caseren",
     "@ is writable by group # through an ACL, which caseren's own path is not: setfacl -x "
     "g:# @"},
};

// Replaces every `from` in `text` with `to`.
std::string replace_all(std::string text, char from, const std::string& to) {
  for (std::string::size_type at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, 1, to);
  }
  return text;
}

// A user as caseren's messages name it.
std::string user_text(uid_t uid) {
  const std::optional<std::string> name = account_name("/etc/passwd", uid);
  return name ? *name + " (uid " + std::to_string(uid) + ")" : "uid " + std::to_string(uid);
}

// Who may own what caseren runs, as its messages say, where caseren's owner is the user running
// it, as in a copy made by the tests.
std::string rightful_owners() {
  return geteuid() == 0 ? "root" : "root or you";
}

// `fault` with its placeholders filled: @ the culprit's path `culprit`, # the other group's name,
// & the name of the group of the user running the tests, % the other user as caseren names it, !
// who may own what caseren runs.
std::string fault_text(const std::string& fault, const std::string& culprit) {
  std::string text = replace_all(fault, '@', culprit);
  text = replace_all(text, '#', group_name(kOtherGroup));
  text = replace_all(text, '&', group_name(getegid()));
  text = replace_all(text, '%', user_text(kOtherUser));
  return replace_all(text, '!', rightful_owners());
}

class TrustedHelper : public testing::TestWithParam<Tree> {};

TEST_P(TrustedHelper, Runs) {
  const Tree& tree = GetParam();
  if (tree.needs_root) {
    REQUIRES(Needs::root) << ", to give files to another user or group";
  }
  ScratchDir scratch;
  const Command c = caseren_in_tree(scratch.path(), tree);
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(read_file(c.dir / "helper-ran"), arguments_written(1));
}

INSTANTIATE_TEST_SUITE_P(Trees, TrustedHelper, testing::ValuesIn(kTrusted));

class UntrustedHelper : public testing::TestWithParam<Tree> {};

TEST_P(UntrustedHelper, IsReportedAndNoCommandRuns) {
  const Tree& tree = GetParam();
  if (tree.needs_root) {
    REQUIRES(Needs::root) << ", to give files to another user or group";
  }
  ScratchDir scratch;
  const Command c = caseren_in_tree(scratch.path(), tree);
  const fs::path top = fs::canonical(scratch.path()) / "top";
  const std::string fault = fault_text(tree.fault, top.string() + tree.culprit);
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  expect_refused_beside(o.err, (scratch.path() / "top").string() + "/libexec/caseren/ren", fault);
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1));
}

INSTANTIATE_TEST_SUITE_P(Trees, UntrustedHelper, testing::ValuesIn(kUntrusted));

// A group that may write a folder on caseren's own path could replace caseren only through that
// folder: not where the next entry there is a mount point, which nobody can rename or remove, nor
// where that entry is immutable or append-only or the folder on a read-only mount. There, a
// folder that holds the helper and that the group may write to is refused as another group's.
struct Unreplaceable {
  const char* name;
  const char* setup;  // shell commands, as root in a mount namespace of caseren's, with $top
  int bin_flag;       // the inode flag that TOP/bin is marked with (FS_IMMUTABLE_FL...), or 0
};

void PrintTo(const Unreplaceable& u, std::ostream* os) {
  *os << u.name;
}

// Marks the entry at `path` with the inode flag `flag` (immutable, append-only), or no longer, as
// chattr +i and -i, +a and -a do. The flags are an int, whatever the ioctl's number says (a
// long's other half is what a big-endian kernel would read).
bool set_flag(const fs::path& path, int flag, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | flag : flags & ~flag;
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

class GroupThatCannotReplaceCaseren : public testing::TestWithParam<Unreplaceable> {};

TEST_P(GroupThatCannotReplaceCaseren, IsNotTrustedWithTheHelper) {
  REQUIRES(Needs::root) << ", to give files to another group and to mount";
  const Unreplaceable& u = GetParam();
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  const fs::path top = fs::canonical(scratch.path()) / "top";
  let_group_of_others_write(top);
  let_group_of_others_write(top / "libexec" / "caseren");
  if (u.bin_flag != 0 && !set_flag(top / "bin", u.bin_flag, true)) {
    GTEST_SKIP() << "cannot mark " << top / "bin"
                 << " with flag " << u.bin_flag << " here: " << std::strerror(errno);
  }
  std::string why_not;
  const std::optional<Command> mounted =
      in_mount_namespace(c, "top=" + shell_quoted(top.string()) + "\n" + u.setup, why_not);
  const std::optional<Outcome> o = mounted ? std::optional<Outcome>(run(*mounted)) : std::nullopt;
  if (u.bin_flag != 0) {
    EXPECT_TRUE(set_flag(top / "bin", u.bin_flag, false)) << std::strerror(errno);
  }
  if (!o) {
    GTEST_SKIP() << why_not;
  }
  EXPECT_TRUE(exited_with(o->status, 1)) << o->status;
  expect_refused_beside(o->err, (scratch.path() / "top" / "libexec" / "caseren" / "ren").string(),
                        fault_text("@ is writable by group #, which caseren's own path is not: "
                                   "chmod g-w @",
                                   top.string()));
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GroupThatCannotReplaceCaseren,
    testing::Values(Unreplaceable{"ThroughAMountPoint", "mount --bind \"$top/bin\" \"$top/bin\"",
                                  0},
                    Unreplaceable{"OnAReadOnlyMount",
                                  "mount --bind \"$top\" \"$top\" && "
                                  "mount -o remount,bind,ro \"$top\"",
                                  0},
                    Unreplaceable{"ThroughAnImmutableFolder", ":", FS_IMMUTABLE_FL},
                    Unreplaceable{"ThroughAnAppendOnlyFolder", ":", FS_APPEND_FL}));

// Nor is the owner of caseren's program, where it could not change it: here the program's folder
// is a read-only mount point (a tree that the random trees found). Its folders are another
// user's, whom root runs caseren for.
TEST(ProgramsOwnerThatCannotReplaceCaseren, IsNotTrustedWithTheHelper) {
  REQUIRES(Needs::root) << ", to give files to another user and to mount";
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  const fs::path top = fs::canonical(scratch.path()) / "top";
  give_to(top, kOtherUser);
  std::string why_not;
  const std::optional<Command> mounted = in_mount_namespace(
      c,
      "bin=" + shell_quoted((top / "bin").string()) +
          "\nmount --bind \"$bin\" \"$bin\" && mount -o remount,bind,ro \"$bin\"",
      why_not);
  if (!mounted) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*mounted);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  expect_refused_beside(o.err, (scratch.path() / "top" / "libexec" / "caseren" / "ren").string(),
                        fault_text("@ is owned by caseren's owner, %, who could not change "
                                   "caseren (it cannot reach it, or it is on a read-only mount or "
                                   "immutable), and may be owned only by root",
                                   top.string()));
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1));
}

// Nor where its program, and every folder of its own on the way, is append-only: it can add to
// them, but neither rename, remove nor chmod what is in them.
TEST(ProgramsOwnerThatCannotReplaceCaseren, InAppendOnlyFoldersIsNotTrustedWithTheHelper) {
  REQUIRES(Needs::root) << ", to give files to another user and to mark them append-only";
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  const fs::path top = fs::canonical(scratch.path()) / "top";
  give_to(top, kOtherUser);
  const std::vector<fs::path> marked = {top, top / "bin", top / "bin" / "caseren"};
  std::vector<fs::path> done;
  for (const fs::path& path : marked) {
    if (!set_flag(path, FS_APPEND_FL, true)) {
      break;
    }
    done.push_back(path);
  }
  const std::optional<Outcome> o =
      done.size() == marked.size() ? std::optional<Outcome>(run(c)) : std::nullopt;
  for (const fs::path& path : done) {
    EXPECT_TRUE(set_flag(path, FS_APPEND_FL, false)) << path << ": " << std::strerror(errno);
  }
  if (!o) {
    GTEST_SKIP() << "cannot mark " << marked[done.size()] << " append-only here";
  }
  EXPECT_TRUE(exited_with(o->status, 1)) << o->status;
  expect_refused_beside(o->err, (scratch.path() / "top" / "libexec" / "caseren" / "ren").string(),
                        fault_text("@ is owned by caseren's owner, %, who could not change "
                                   "caseren (it cannot reach it, or it is on a read-only mount or "
                                   "immutable), and may be owned only by root",
                                   top.string()));
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1));
}

// The commands run the very helper that was checked, whatever takes its folder's place later:
// here the helper itself moves its folder away and puts another helper there at its first run.
TEST(TrustedHelper, ThatWasCheckedIsTheOneThatRuns) {
  ScratchDir scratch;
  const Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  const fs::path folder = scratch.path() / "top" / "libexec" / "caseren";
  make_script(folder / "ren",
              "echo \"$@\" >> helper-ran\n"
              "[ -e swapped ] && exit\n"
              "touch swapped\n"
              "mv '" +
                  folder.string() + "' '" + folder.string() +
                  "-checked'\n"
                  "mkdir '" +
                  folder.string() +
                  "'\n"
                  "printf '#!/bin/sh\\necho planted >> planted-ran\\n' > '" +
                  folder.string() +
                  "/ren'\n"
                  "chmod 755 '" +
                  folder.string() + "/ren'");
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(read_file(c.dir / "helper-ran"), arguments_written(1));
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1, {"helper-ran", "swapped"}));
}

// The folder that a link led to is the one whose helper runs, whatever the link says later: here
// the helper points the link elsewhere at its first run.
TEST(TrustedHelper, ThatALinkLedToIsTheOneThatRuns) {
  ScratchDir scratch;
  const Command c =
      caseren_in_tree(scratch.path(), trusted_tree("LinkedToAHelperInATrustedFolder"));
  const fs::path top = scratch.path() / "top";
  ASSERT_TRUE(fs::is_symlink(top / "libexec" / "caseren" / "ren"));
  fs::create_directory(top / "planted");
  make_script(top / "planted" / "ren", "echo planted >> planted-ran");
  make_script(top / "real" / "ren",
              "echo \"$@\" >> helper-ran\n"
              "ln -sfn ../../planted/ren " +
                  shell_quoted((top / "libexec" / "caseren" / "ren").string()));
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(read_file(c.dir / "helper-ran"), arguments_written(1));
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1, {"helper-ran"}));
}

// What becomes of the checked helper while caseren runs, done by the helper at its first run; @
// stands for the folder that holds it.
struct HelperGone {
  const char* name;
  const char* action;
};

void PrintTo(const HelperGone& g, std::ostream* os) {
  *os << g.name;
}

class HelperGoneWhileCaserenRuns : public testing::TestWithParam<HelperGone> {};

// The commands reach the checked folder alone: no ren found elsewhere on the caller's PATH runs in
// the helper's place, and each later command is reported.
TEST_P(HelperGoneWhileCaserenRuns, RunsNoOtherRen) {
  const HelperGone& g = GetParam();
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  c.input = "2";
  make_cases(c.dir, 2);
  const fs::path folder = scratch.path() / "top" / "libexec" / "caseren";
  make_script(folder / "ren", "echo \"$@\" >> helper-ran\n" +
                                  replace_all(g.action, '@', shell_quoted(folder.string())));
  fs::create_directory(scratch.path() / "elsewhere");
  make_script(scratch.path() / "elsewhere" / "ren", "echo planted >> planted-ran");
  c.env["PATH"] = (scratch.path() / "elsewhere").string() + ":/usr/bin:/bin";
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(read_file(c.dir / "helper-ran"), input_arguments(1) + "\n");
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 2, {"helper-ran"}));
  // 127 (not found, or with dash not executable either) or 126 (not executable, with bash).
  const std::string cause = "\": the shell could not run it (exit status 12";
  for (const std::string& line : {output_command(1), input_command(2), output_command(2)}) {
    EXPECT_NE(o.err.find("caseren: \"" + line + cause), std::string::npos) << o.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, HelperGoneWhileCaserenRuns,
                         testing::Values(HelperGone{"Removed", "rm @/ren"},
                                         HelperGone{"MadeNotExecutable", "chmod a-x @/ren"},
                                         HelperGone{"ItsFolderRemoved", "rm -r @"}));

// Swapped for a folder whose helper another user may change, by someone who may change the folder
// above (a trusted owner, under umask 002, whose group may write), while caseren checks it: what
// was checked is what runs, ACL and all.
TEST(UntrustedHelper, SwappedInWhileCheckedNeverRuns) {
  ScratchDir scratch;
  const Command c =
      caseren_in_tree(scratch.path(), trusted_tree("WritableByTheGroupOfTheProgramsOwnPath"));
  const fs::path top = scratch.path() / "top";
  fs::create_directories(top / "swapped" / "caseren");
  set_mode(top / "swapped", kFolder);
  set_mode(top / "swapped" / "caseren", kFolder);
  make_script(top / "swapped" / "caseren" / "ren", "echo planted >> planted-ran");
  let_write_by_acl(top / "swapped" / "caseren" / "ren", true, kStranger);
  const std::string one = (top / "libexec").string();
  const std::string other = (top / "swapped").string();
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) {
      renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
  });
  for (int i = 0; i < 50; ++i) {
    run(c);  // each run either refuses the swapped folder or runs the trusted helper
  }
  done = true;
  swapper.join();
  EXPECT_FALSE(fs::exists(c.dir / "planted-ran"));
}

// The whole ACL is read, however long: here 600 users who may read the helper (over 4 KiB; tmpfs
// keeps such an ACL, where ext4 has room for one block).
TEST(TrustedHelper, WithALongAclOfReadersRuns) {
  const fs::path shm = "/dev/shm";
  if (access(shm.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "needs " << shm << " to write to, a tmpfs";
  }
  ScratchDir scratch(shm);
  const Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  constexpr uint32_t kNoId = static_cast<uint32_t>(-1);
  std::vector<AclEntry> acl = {{0x01, 7, kNoId}};
  for (uint32_t user = 100000; user < 100600; ++user) {
    acl.push_back({0x02, 5, user});
  }
  acl.insert(acl.end(), {{0x04, 5, kNoId}, {0x10, 5, kNoId}, {0x20, 5, kNoId}});
  const std::string value = acl_value(acl);
  const fs::path helper = scratch.path() / "top" / "libexec" / "caseren" / "ren";
  if (setxattr(helper.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "cannot give " << helper << " an ACL of " << value.size()
                 << " bytes: " << std::strerror(errno);
  }
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(read_file(c.dir / "helper-ran"), arguments_written(1));
}

// An ACL that cannot be read could let anyone write: the entry is refused.
TEST(UntrustedHelper, WhoseAclCannotBeReadIsRefused) {
  REQUIRES(Needs::strace);
  ScratchDir scratch;
  const Command c = under_strace(caseren_in_tree(scratch.path(), trusted_tree("AsBuilt")),
                                 {"-e", "inject=getxattr,lgetxattr,fgetxattr:error=EIO"});
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string cause = "/: cannot read its ACL: Input/output error";
  EXPECT_EQ(o.err, "caseren: no usable helper: beside caseren: cannot find caseren's executable (" +
                       (scratch.path() / "top" / "bin" / "caseren").string() + ": " + cause +
                       "); " + kInstalledHelper.string() + ": " + cause + "\n");
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1));
}

// In a user namespace, every user and group that it does not map shows as the overflow ids, 65534:
// a program of root's, the folders of another user, even the user running caseren (unshare -U
// alone maps nobody). Where its maps leave any id out, 65534 stands for all of those at once,
// also where it maps one user to it (unshare --map-user=65534, a rootless container's map of sub
// ids): caseren trusts nothing of that uid's there, and says why and what to do.
struct IdMaps {
  const char* name;
  const char* uid_map;  // as in_user_namespace takes it, with R for the user running caseren
  const char* gid_map;  // the same, with G for that user's group
  bool maps_others;     // maps other ids than the user's own, which takes root
  bool shows_you_as_65534;
};

void PrintTo(const IdMaps& m, std::ostream* os) {
  *os << m.name;
}

// `map` with the user's and group's ids put in.
std::string map_for(const char* map, uid_t uid, gid_t gid) {
  return replace_all(replace_all(map, 'R', std::to_string(uid)), 'G', std::to_string(gid));
}

class InAUserNamespace : public testing::TestWithParam<IdMaps> {};

TEST_P(InAUserNamespace, NoHelperIsTrustedFromOwnersThatStandForMany) {
  const IdMaps& m = GetParam();
  if (m.maps_others) {
    REQUIRES(Needs::root) << ", to map other ids than its own";
  }
  ScratchDir scratch;
  set_mode(scratch.path(), kFolder);
  const fs::path top = scratch.path() / "top";
  const fs::path exe = install_copy(top, false);
  fs::create_directories(top / "libexec" / "caseren");
  make_script(top / "libexec" / "caseren" / "ren", "echo planted >> planted-ran");
  set_mode(top / "libexec" / "caseren" / "ren", kFolder);
  const fs::path data = data_folder_in(scratch.path());
  Command c = caseren_in(data, "1", exe.string());
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot stop its threads there
  uid_t uid = getuid();
  gid_t gid = getgid();
  c.argv = {IN_USER_NAMESPACE_EXE};
  if (geteuid() == 0) {
    // The attack as it would be on root's tree, run by a user: its helper's folders are another
    // user's, whom the namespace does not map either.
    give_to(top / "libexec", kStranger);
    fs::permissions(data, fs::perms::all);
    uid = gid = 48813;
    c.argv.insert(c.argv.end(), {"--as", "48813:48813"});
  }
  c.argv.insert(c.argv.end(),
                {map_for(m.uid_map, uid, gid), map_for(m.gid_map, uid, gid), exe.string()});
  const Outcome o = run(c);
  if (exited_with(o.status, 125)) {
    GTEST_SKIP() << o.err;
  }
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string refused =
      m.shows_you_as_65534
          ? "/ is owned by uid 65534, your uid here, which also stands for every user that this "
            "user namespace does not map: map yourself as another uid"
          : "/ is owned by uid 65534, which stands for every user that this user namespace does "
            "not map: run caseren outside it, or map that user";
  EXPECT_EQ(o.err, "caseren: no usable helper: " + (top / "libexec" / "caseren" / "ren").string() +
                       ": " + refused + "; " + kInstalledHelper.string() + ": " + refused + "\n");
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Maps, InAUserNamespace,
    testing::Values(IdMaps{"MappedToRoot", "0 R 1", "0 G 1", false, false},
                    IdMaps{"MappedToItself", "R R 1", "G G 1", false, false},
                    IdMaps{"NothingMapped", "-", "-", false, true},
                    IdMaps{"MappedToTheOverflowUid", "65534 R 1", "65534 G 1", false, true},
                    IdMaps{"MappedAsInARootlessContainer", "0 R 1,1 100000 65536",
                           "0 G 1,1 100000 65536", true, false}));

// bwrap maps the user to the uid it is given, and nobody else: 65534 stands for everyone else too,
// also where root runs it, who keeps its powers over the files outside.
TEST(InAUserNamespace, OfBwrapAsTheOverflowUidNoHelperIsTrusted) {
  const char* bwrap = "/usr/bin/bwrap";
  if (access(bwrap, X_OK) != 0) {
    GTEST_SKIP() << "needs " << bwrap << " (Debian: bubblewrap)";
  }
  ScratchDir scratch;
  set_mode(scratch.path(), kFolder);
  const fs::path top = scratch.path() / "top";
  const fs::path exe = install_copy(top, false);
  fs::create_directories(top / "libexec" / "caseren");
  make_script(top / "libexec" / "caseren" / "ren", "echo planted >> planted-ran");
  if (geteuid() == 0) {
    give_to(top / "libexec", kStranger);
  }
  const fs::path data = data_folder_in(scratch.path());
  Command c = caseren_in(data, "1", exe.string());
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";
  c.argv = {
      bwrap, "--unshare-user", "--uid", "65534", "--gid", "65534",   "--bind",      "/",
      "/",   "--proc",         "/proc", "--dev", "/dev",  "--chdir", data.string(), exe.string()};
  const Outcome o = run(c);
  // bwrap says why it made no namespace (none may be made in a chroot, say), and exits with 1 too.
  if (o.err.rfind("bwrap:", 0) == 0) {
    GTEST_SKIP() << o.err;
  }
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_NE(o.err.find(": / is owned by uid 65534, your uid here, which also stands for every "
                       "user that this user namespace does not map: map yourself as another uid"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// A FUSE file system shows whatever owner and mode it likes: here its helper and folder are
// root's, mode 0755, without an ACL. Only a mount of a trusted owner is trusted.
struct FuseMount {
  const char* name;
  uid_t owner;  // who mounted it
  bool runs;    // whether its helper runs
};

void PrintTo(const FuseMount& m, std::ostream* os) {
  *os << m.name;
}

class HelperOnFuse : public testing::TestWithParam<FuseMount> {};

// Whether this process runs in the first user namespace, which the kernel gives a fixed inode
// number (and not in one of an emulator's, say), in a mount namespace of that one's own.
bool in_the_first_user_namespace() {
  struct stat st;
  return stat("/proc/self/ns/user", &st) == 0 && st.st_ino == 0xEFFFFFFDu;
}

TEST_P(HelperOnFuse, RunsOnlyFromATrustedOwnersMount) {
  REQUIRES(Needs::root, Needs::kernel_byte_order)
      << ", to mount a FUSE file system for another user";
  const FuseMount& m = GetParam();
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  const fs::path folder = scratch.path() / "top" / "libexec" / "caseren";
  c.argv.insert(c.argv.begin(), {TINY_FUSE_EXE, folder.string(), std::to_string(m.owner),
                                 "#!/bin/sh\necho \"$@\" >> fuse-ren-ran\n"});
  std::string why_not;
  const std::optional<Command> mounted = in_mount_namespace(c, ":", why_not);
  if (!mounted) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*mounted);
  if (exited_with(o.status, 125)) {
    GTEST_SKIP() << o.err;
  }
  // The kernel gives who mounted it in the user namespace of the one who did: only in the first
  // is that sure to be one of caseren's, and elsewhere no FUSE file system is trusted.
  const std::string on_fuse = fs::canonical(folder).string() + " is on a FUSE file system";
  if (!in_the_first_user_namespace()) {
    EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
    expect_refused_beside(o.err, (folder / "ren").string(),
                          on_fuse +
                              ", whose owner cannot be told in this user namespace: run caseren "
                              "outside it");
  } else if (m.runs) {
    EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(read_file(c.dir / "fuse-ren-ran"), arguments_written(1));
  } else {
    EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
    expect_refused_beside(o.err, (folder / "ren").string(),
                          on_fuse + " mounted by " + user_text(m.owner) +
                              ", which can show it with any owner and mode");
  }
  EXPECT_EQ(list_dir(c.dir), m.runs && in_the_first_user_namespace()
                                 ? case_listing(0, 1, {"fuse-ren-ran"})
                                 : case_listing(0, 1));
}

// In any user namespace but the first, even one that maps every id to itself, the kernel gives
// a FUSE mount's user_id= in the namespace of whoever mounted it, which caseren cannot tell: no
// FUSE file system is trusted there.
TEST(HelperOnFuse, InAUserNamespaceIsRefused) {
  REQUIRES(Needs::root, Needs::kernel_byte_order, Needs::native)
      << ", to mount a FUSE file system in a user namespace of every id";
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  const fs::path folder = scratch.path() / "top" / "libexec" / "caseren";
  c.argv.insert(c.argv.begin(),
                {IN_USER_NAMESPACE_EXE, "0 0 4294967295", "0 0 4294967295", "/usr/bin/unshare",
                 "--mount", "--propagation", "private", TINY_FUSE_EXE, folder.string(), "0",
                 "#!/bin/sh\necho \"$@\" >> fuse-ren-ran\n"});
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";
  const Outcome o = run(c);
  if (exited_with(o.status, 125)) {
    GTEST_SKIP() << o.err;
  }
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  expect_refused_beside(o.err, (folder / "ren").string(),
                        fs::canonical(folder).string() +
                            " is on a FUSE file system, whose owner cannot be told in this user "
                            "namespace: run caseren outside it");
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1));
}

INSTANTIATE_TEST_SUITE_P(Mounts, HelperOnFuse,
                         testing::Values(FuseMount{"OfAnotherUser", kOtherUser, false},
                                         FuseMount{"OfRoot", 0, true}));

// Through an idmapped mount, as container set-ups mount a user's tree, the stranger's files show
// as root's: the stranger's folder that is mounted so over a folder of root's, `over` (from TOP),
// holds its own helper, which it can rewrite at any moment by the folder's own path. Root runs
// caseren through that mount, and the stranger's helper never runs.
struct IdmappedMount {
  const char* name;
  const char* over;  // the helper's folder; empty: TOP, and caseren's own way with it
};

void PrintTo(const IdmappedMount& m, std::ostream* os) {
  *os << m.name;
}

class HelperOnAnIdmappedMount : public testing::TestWithParam<IdmappedMount> {};

TEST_P(HelperOnAnIdmappedMount, IsRefused) {
  REQUIRES(Needs::root) << ", to mount a folder idmapped";
  const IdmappedMount& m = GetParam();
  const bool over_top = std::string(m.over).empty();
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  const fs::path top = fs::canonical(scratch.path()) / "top";
  const fs::path mount_point = over_top ? top : top / m.over;
  // The stranger's copy of what is there: the tree, or the helper's folder.
  const fs::path own = scratch.path() / "strangers";
  if (over_top) {
    install_copy(own, false);
  }
  const fs::path helper_dir = over_top ? own / "libexec" / "caseren" : own;
  fs::create_directories(helper_dir);
  make_script(helper_dir / "ren", "touch planted-ren-ran");
  set_mode(own, kFolder);
  give_to(own, kStranger);
  c.argv.insert(c.argv.begin(), {IDMAP_MOUNT_EXE, own.string(), mount_point.string(),
                                 std::to_string(kStranger) + " 0 1"});
  std::string why_not;
  const std::optional<Command> mounted = in_mount_namespace(c, ":", why_not);
  if (!mounted) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*mounted);
  if (exited_with(o.status, 125)) {
    GTEST_SKIP() << o.err;
  }
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string cause =
      mount_point.string() +
      " is on an idmapped mount, which shows it with another owner than its own";
  // Where caseren's own way is so, who could change it cannot be told: no helper is looked for
  // beside it.
  if (over_top) {
    expect_refused_beside(o.err, "beside caseren",
                          (top / "bin" / "caseren").string() + ": " + cause);
  } else {
    expect_refused_beside(o.err, (scratch.path() / "top" / m.over / "ren").string(), cause);
  }
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1));
}

INSTANTIATE_TEST_SUITE_P(Mounts, HelperOnAnIdmappedMount,
                         testing::Values(IdmappedMount{"OverTheHelpersFolder", "libexec/caseren"},
                                         IdmappedMount{"OverTheTreeOfCaserenAndItsHelper", ""}));

// caseren runs its commands as the user it runs as, its effective uid, whatever user started it:
// a helper of the real user that started it as root is no more trusted than anyone's.
TEST(UntrustedHelper, OfTheRealUserOfARootProcessIsRefused) {
  REQUIRES(Needs::root, Needs::setpriv) << ", to give files to another user and to run as it";
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  const fs::path top = fs::canonical(scratch.path()) / "top";
  give_to(top / "libexec", kStranger);
  c.argv.insert(c.argv.begin(),
                {SETPRIV_PROGRAM, "--ruid=" + std::to_string(kStranger), "--euid=0"});
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  expect_refused_beside(o.err, (scratch.path() / "top" / "libexec" / "caseren" / "ren").string(),
                        (top / "libexec").string() + " is owned by " + user_text(kStranger) +
                            ", and may be owned only by root");
  EXPECT_EQ(list_dir(c.dir), case_listing(0, 1));
}

// A mount namespace that another user made in a user namespace of their own, which root enters
// alone (as nsenter -t PID -m does, to look into that user's container): that user can mount
// anything there at any time, /proc among it, and so change what caseren reads of itself and
// what it runs. Here the user has made a copy of caseren of their own, beside their own helper,
// and as the attack sets up each /proc.
struct ForeignMounts {
  const char* name;
  const char* unshare;  // more options of unshare(1) for their namespaces
  const char* setup;    // shell commands run there by that user, with the scratch folder in $0
  const char* cause;    // what caseren says, after "caseren: no usable helper: "
};

void PrintTo(const ForeignMounts& m, std::ostream* os) {
  *os << m.name;
}

class ForeignMountNamespace : public testing::TestWithParam<ForeignMounts> {};

TEST_P(ForeignMountNamespace, EnteredByRootRunsNoCommand) {
  REQUIRES(Needs::root, Needs::setpriv, Needs::native)
      << ", to enter another user's mount namespace as root";
  const ForeignMounts& m = GetParam();
  ScratchDir scratch;
  set_mode(scratch.path(), kFolder);
  const fs::path exe = install_copy(scratch.path() / "top", true);
  const fs::path theirs = scratch.path() / "theirs";
  install_copy(theirs, false);
  fs::create_directories(theirs / "libexec" / "caseren");
  make_script(theirs / "libexec" / "caseren" / "ren", "echo planted >> planted-ran");
  give_to(theirs, kStranger);
  fs::create_directory(scratch.path() / "root");  // for a root of theirs
  const fs::path ready = scratch.path() / "ready";
  ASSERT_EQ(mkfifo(ready.c_str(), 0666), 0) << std::strerror(errno);
  ASSERT_EQ(chmod(ready.c_str(), 0666), 0) << std::strerror(errno);
  const fs::path data = data_folder_in(scratch.path());
  Command c = caseren_in(data, "1", exe.string());
  // They keep their namespace open until root has run caseren there; root enters it alone, with
  // the credentials it has.
  const std::string script =
      std::string(SETPRIV_PROGRAM) + " --reuid=" + std::to_string(kStranger) +
      " --regid=" + std::to_string(kStranger) +
      " --clear-groups /usr/bin/unshare --user --map-root-user --mount " + m.unshare +
      " /bin/sh -c " +
      shell_quoted(std::string("(") + m.setup +
                   ") || exit 125; echo > \"$0/ready\"; exec sleep 60") +
      " \"$0\" &\n"
      "they=$!\n"
      "read ready < \"$0/ready\"\n"
      "/usr/bin/nsenter -t \"$they\" -m -- /bin/sh -c 'cd \"$1\" && exec \"$2\"' sh \"$1\" \"$2\"\n"
      "status=$?\n"
      "kill \"$they\"\n"
      "exit \"$status\"\n";
  c.argv = {"/bin/sh", "-c", script, scratch.path().string(), data.string(), exe.string()};
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";
  std::string why_not;
  const std::optional<Command> apart = in_mount_namespace(c, ":", why_not);
  if (!apart) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*apart);
  if (exited_with(o.status, 125)) {
    GTEST_SKIP() << o.err;
  }
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  // Without this process's own /proc the sanitizers warn, in lines of their own.
  std::istringstream lines(o.err);
  std::string line, said;
  while (std::getline(lines, line)) {
    said += line.rfind("==", 0) == 0 ? "" : line + "\n";
  }
  EXPECT_EQ(said, std::string("caseren: no usable helper: ") + m.cause + "\n") << o.err;
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, ForeignMountNamespace,
    testing::Values(
        // A tmpfs on /proc, whose self/exe leads to their copy. The sanitizers read their options
        // from /proc/self/environ, which this one gives them too.
        ForeignMounts{"WithAProcOfTheirs", "",
                      "mount -t tmpfs tmpfs /proc && mkdir /proc/self && "
                      "ln -s \"$0/theirs/bin/caseren\" /proc/self/exe && "
                      "printf 'ASAN_OPTIONS=detect_leaks=0\\0' > /proc/self/environ",
                      "that needs this process's own /proc (/proc is on a file system of type "
                      "0x1021994, not proc)"},
        // A proc of a PID namespace of theirs, where caseren is no process.
        ForeignMounts{"WithAProcOfAnotherPidNamespace", "--pid --fork --mount-proc", ":",
                      "that needs this process's own /proc (/proc/self: No such file or "
                      "directory)"},
        // A root of theirs without /proc, with the machine's folders and the scratch folder
        // bound in: nothing in /proc tells whose mounts these are, but the kernel does.
        ForeignMounts{"WithoutProc", "",
                      "new=\"$0/root\" && mount -t tmpfs tmpfs \"$new\" && "
                      "for d in usr etc bin lib lib64 sbin; do "
                      "if [ -L \"/$d\" ]; then ln -s \"$(readlink \"/$d\")\" \"$new/$d\"; "
                      "elif [ -d \"/$d\" ]; then mkdir \"$new/$d\" && "
                      "mount --rbind \"/$d\" \"$new/$d\" || exit 1; fi; done && "
                      "mkdir -p \"$new$0\" \"$new/old\" && mount --rbind \"$0\" \"$new$0\" && "
                      "cd \"$new\" && pivot_root . old",
                      "its mount namespace belongs to a user namespace inside its own, whose "
                      "users can mount anything on what caseren checks: run it in that user "
                      "namespace too (nsenter -U), or outside that mount namespace"},
        // The machine's own /proc, and nothing changed: but what caseren checks, they can mount
        // over before any command runs it, and /bin/sh runs by its path.
        ForeignMounts{"WithTheRealProc", "", ":",
                      "its mount namespace belongs to a user namespace inside its own, whose "
                      "users can mount anything on what caseren checks: run it in that user "
                      "namespace too (nsenter -U), or outside that mount namespace"}));

// Mounts of caseren's own user namespace, as a rootless container has, or of one above it, where
// a user namespace was made without a mount namespace of its own, are changed only by those who
// could change everything in its own: they are trusted (here with every id mapped to itself, so
// that the tree's root is root there too).
struct OwnMounts {
  const char* name;
  std::vector<std::string> wrapper;  // what caseren is started through
};

void PrintTo(const OwnMounts& m, std::ostream* os) {
  *os << m.name;
}

class OwnMountNamespace : public testing::TestWithParam<OwnMounts> {};

TEST_P(OwnMountNamespace, RunsTheHelper) {
  REQUIRES(Needs::root, Needs::native) << ", to make a user namespace of every id";
  ScratchDir scratch;
  Command c = caseren_in_tree(scratch.path(), trusted_tree("AsBuilt"));
  c.argv.insert(c.argv.begin(), GetParam().wrapper.begin(), GetParam().wrapper.end());
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";
  const Outcome o = run(c);
  if (exited_with(o.status, 125)) {
    GTEST_SKIP() << o.err;
  }
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status << o.err;
  EXPECT_EQ(read_file(c.dir / "helper-ran"), arguments_written(1));
}

const std::vector<std::string> kEveryId = {IN_USER_NAMESPACE_EXE, "0 0 4294967295",
                                           "0 0 4294967295"};
const std::vector<std::string> kOwnMounts = {"/usr/bin/unshare", "--mount", "--propagation",
                                             "private"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Mounts, OwnMountNamespace,
                         testing::Values(OwnMounts{"OfItsOwnUserNamespace",
                                                   joined({kEveryId, kOwnMounts})},
                                         OwnMounts{"OfAUserNamespaceAboveItsOwn",
                                                   joined({kEveryId, kOwnMounts, kEveryId})}));

// Each file read in /proc must be on /proc's own mount: here another process's folder, whose
// program is another user's copy of a program beside their own helper, is mounted over
// caseren's own (/proc/PID, which /proc/self names), with the rest of /proc as it is.
TEST(UntrustedHelper, ThroughAnotherProcesssFolderMountedOnItsOwnIsRefused) {
  REQUIRES(Needs::root, Needs::native) << ", to mount over a part of /proc";
  ScratchDir scratch;
  set_mode(scratch.path(), kFolder);
  const fs::path exe = install_copy(scratch.path() / "top", true);
  // The sanitizers read this process's memory map from /proc, and cannot start without it.
  fs::copy_file(CASEREN_UNSANITIZED_EXE, exe, fs::copy_options::overwrite_existing);
  const fs::path theirs = scratch.path() / "theirs";
  fs::create_directories(theirs / "bin");
  fs::copy_file("/usr/bin/tail", theirs / "bin" / "caseren");
  fs::create_directories(theirs / "libexec" / "caseren");
  make_script(theirs / "libexec" / "caseren" / "ren", "echo planted >> planted-ran");
  give_to(theirs, kStranger);
  const fs::path data = data_folder_in(scratch.path());
  Command c = caseren_in(data, "1", exe.string());
  // Their program runs until caseren ends; caseren runs in the process of the shell's $$.
  std::string why_not;
  const std::optional<Command> mounted =
      in_mount_namespace(c,
                         shell_quoted((theirs / "bin" / "caseren").string()) +
                             " --pid=$$ -f /dev/null & mount --bind /proc/$! /proc/$$",
                         why_not);
  if (!mounted) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*mounted);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err,
            "caseren: no usable helper: cannot tell whose mounts these are (/proc/self/ns/user is "
            "on another mount than /proc)\n");
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// Run through /proc/self/fd after its file was removed, caseren's executable reads back as
// "PATH (deleted)": a file of that name, planted by another user, must not make that user's
// folders trusted.
TEST(UntrustedHelper, BesideARemovedProgramIsNotTakenFromAPlantedName) {
  REQUIRES(Needs::root) << ", to give files to another user";
  ScratchDir scratch;
  const fs::path top = scratch.path() / "top";
  const fs::path exe = install_copy(top, false);
  write_file(exe.string() + " (deleted)", "");
  fs::create_directories(top / "libexec" / "caseren");
  make_script(top / "libexec" / "caseren" / "ren", "echo \"$@\" >> planted-ran");
  give_to(exe.string() + " (deleted)", kOtherUser);
  give_to(top / "libexec", kOtherUser);
  const fs::path data = data_folder_in(scratch.path());
  Command c = caseren_in(data, "1");
  c.argv = {"/bin/sh", "-c", "exec 7<\"$0\" && rm \"$0\" && exec /proc/self/fd/7", exe.string()};
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err.rfind("caseren: no usable helper: ", 0), 0u) << o.err;
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// The same with the planted name of caseren's own, trusted as that is, and a helper beside it:
// only the running program's own folders say where to look, and the name no longer leads to it.
TEST(HelperMissing, BesideARemovedProgramIsNotLookedFor) {
  ScratchDir scratch;
  const fs::path exe = install_copy(scratch.path() / "top", true);
  write_file(exe.string() + " (deleted)", "");
  const fs::path data = data_folder_in(scratch.path());
  Command c = caseren_in(data, "1");
  c.argv = {"/bin/sh", "-c", "exec 7<\"$0\" && rm \"$0\" && exec /proc/self/fd/7", exe.string()};
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  expect_refused_beside(o.err, "beside caseren",
                        "cannot find caseren's executable (" + exe.string() +
                            " (deleted) is not the running program)");
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// Started from a memory file, caseren has no folder to look for its helper beside; the message
// says what to do. (It runs through this test program's descriptor of that file.)
TEST(HelperMissing, BesideAProgramInAMemoryFileIsNotLookedFor) {
  REQUIRES(Needs::native) << ", as an emulator names its program itself";
  const int fd = memfd_create("caseren", MFD_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string program = read_file(CASEREN_EXE);
  ASSERT_EQ(write(fd, program.data(), program.size()), static_cast<ssize_t>(program.size()));
  ScratchDir scratch;
  const fs::path data = data_folder_in(scratch.path());
  const Outcome o =
      run(caseren_in(data, "1", "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd)));
  close(fd);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  expect_refused_beside(o.err, "beside caseren",
                        "cannot find caseren's executable: it runs from a memory file "
                        "(/memfd:caseren (deleted)), with no folder to find its helper beside: "
                        "start it from a file");
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// A hard link of caseren elsewhere finds no helper beside it; the message says how to keep one.
TEST(HelperMissing, BesideAHardLinkOfTheProgramSaysHowToKeepOne) {
  ScratchDir scratch;
  const fs::path exe = install_copy(scratch.path() / "tree", true);
  const fs::path linked = scratch.path() / "elsewhere" / "bin" / "caseren";
  fs::create_directories(linked.parent_path());
  fs::create_hard_link(exe, linked);
  const fs::path data = data_folder_in(scratch.path());
  const Outcome o = run(caseren_in(data, "1", linked.string()));
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  expect_refused_beside(o.err,
                        (scratch.path() / "elsewhere" / "libexec" / "caseren" / "ren").string(),
                        "No such file or directory (caseren has 2 names, and its helper is looked "
                        "for beside the one it was started by: start it by a symbolic link to "
                        "keep it beside its helper)");
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// A root of the tests' own, on `root`, that holds `scratch` and a fresh installed folder: empty,
// or where `setup` puts something in it. `setup` is shell commands, with the installed folder in
// $installed.
std::optional<Command> with_installed_folder(const Command& c, const ScratchDir& scratch,
                                             const ScratchDir& root, const std::string& setup,
                                             std::string& why_not,
                                             std::vector<fs::path> omit = {}) {
  PrivateRoot layout;
  layout.keep = {scratch.path()};
  layout.fresh = {kInstalledHelper.parent_path()};
  layout.omit = std::move(omit);
  layout.setup = "installed=\"$root\"" +
                 shell_quoted(fs::weakly_canonical(kInstalledHelper.parent_path()).string()) +
                 "\n" + setup;
  return in_private_root(c, layout, root.path(), why_not);
}

// Without /proc, caseren cannot tell where it is, so it cannot look beside itself; the message
// names that place too, and says what is missing.
TEST(HelperMissing, WithoutProcBothPlacesAreNamed) {
  // An emulator answers /proc/self/exe itself, /proc or not.
  REQUIRES(Needs::native);
  ScratchDir scratch;
  const fs::path exe = install_copy(scratch.path() / "tree", true);
  const fs::path data = data_folder_in(scratch.path());
  Command c = caseren_in(data, "1", exe.string());
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer needs /proc
  const ScratchDir root;
  std::string why_not;
  const std::optional<Command> without_proc =
      with_installed_folder(c, scratch, root, ":", why_not, {"/proc"});
  if (!without_proc) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*without_proc);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string line =
      "caseren: no usable helper: beside caseren: cannot find caseren's executable: that needs "
      "/proc mounted (/proc/self/exe: No such file or directory); " +
      kInstalledHelper.string() + ": No such file or directory\n";
  // One line among the sanitizers' own warnings, which they give without /proc.
  EXPECT_NE(("\n" + o.err).find("\n" + line), std::string::npos) << o.err;
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// Without /proc, the ACL of each entry is read by its name, once that is seen to lead to the
// entry that was opened: an ACL that lets another user write still refuses the helper. (caseren
// cannot tell its own path then, and looks in the installed folder alone: here a link there to a
// helper in the scratch folder, whose folder has such an ACL.)
TEST(UntrustedHelper, WithoutProcIsRefusedForItsAcl) {
  REQUIRES(Needs::native) << ", as an emulator answers for /proc";
  ScratchDir scratch;
  const fs::path exe = install_copy(scratch.path() / "tree", false);
  const fs::path real = scratch.path() / "real";
  fs::create_directories(real / "caseren");
  fs::copy_file(REN_EXE, real / "caseren" / "ren");
  let_other_user_write_by_acl(real / "caseren");
  const fs::path data = data_folder_in(scratch.path());
  Command c = caseren_in(data, "1", exe.string());
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer needs /proc
  const ScratchDir root;
  std::string why_not;
  const std::optional<Command> without_proc =
      with_installed_folder(c, scratch, root,
                            "rmdir \"$installed\" && ln -s " +
                                shell_quoted((real / "caseren").string()) + " \"$installed\"",
                            why_not, {"/proc"});
  if (!without_proc) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*without_proc);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string folder = fs::canonical(real / "caseren").string();
  // Run by a user, the root is a user namespace's, which maps nobody but that user.
  const std::string line =
      kInstalledHelper.string() + ": " + folder +
      (geteuid() == 0
           ? " is writable by " + user_text(kOtherUser) +
                 " through an ACL, which caseren's own path is not: setfacl -x u:65534 " + folder
           : std::string(" is writable through an ACL by a user that this user "
                         "namespace does not map: run caseren outside it")) +
      "\n";
  EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// The verdict on / counts like any other.
TEST(UntrustedHelper, UnderARootWritableByOthersIsRefused) {
  ScratchDir scratch;
  const fs::path exe = install_copy(scratch.path() / "tree", true);
  const fs::path data = data_folder_in(scratch.path());
  const ScratchDir root;
  std::string why_not;
  const std::optional<Command> c = with_installed_folder(
      caseren_in(data, "1", exe.string()), scratch, root,
      "cp " + shell_quoted(REN_EXE) + " \"$installed/ren\"\nchmod 0777 \"$root\"", why_not);
  if (!c) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string refused = "/ is writable by others: chmod o-w /";
  EXPECT_EQ(o.err, "caseren: no usable helper: " +
                       (scratch.path() / "tree" / "libexec" / "caseren" / "ren").string() + ": " +
                       refused + "; " + kInstalledHelper.string() + ": " + refused + "\n");
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

// The installed folder serves where no helper stands beside the program: here in a root of the
// tests' own, which holds a copy of the helper there (of mode `mode`) and the scratch folder.
std::optional<Command> with_helper_installed(const Command& c, const ScratchDir& scratch,
                                             const ScratchDir& root, const std::string& mode,
                                             std::string& why_not) {
  return with_installed_folder(
      c, scratch, root,
      "cp " + shell_quoted(REN_EXE) + " \"$installed/ren\"\nchmod " + mode + " \"$installed/ren\"",
      why_not);
}

TEST(InstalledHelper, ServesWhereNoneStandsBesideTheProgram) {
  ScratchDir scratch;
  for (const std::string prefix : {"alone", "my:tools", "p%func"}) {
    const fs::path exe = install_copy(scratch.path() / prefix, prefix != "alone");
    const fs::path data = scratch.path() / prefix / "data";
    fs::create_directory(data);
    make_cases(data, 2);
    const ScratchDir root;
    std::string why_not;
    const std::optional<Command> c =
        with_helper_installed(caseren_in(data, "2", exe.string()), scratch, root, "0755", why_not);
    if (!c) {
      GTEST_SKIP() << why_not;
    }
    const Outcome o = run(*c);
    EXPECT_TRUE(exited_with(o.status, 0)) << prefix << ": " << o.status;
    EXPECT_EQ(o.out + o.err, "") << prefix;
    EXPECT_EQ(list_dir(data), case_listing(2, 2)) << prefix;
  }
}

// The installed place is held to the same rule.
TEST(InstalledHelper, IsRefusedWhereOthersCouldChangeIt) {
  ScratchDir scratch;
  const fs::path exe = install_copy(scratch.path() / "alone", false);
  const fs::path data = data_folder_in(scratch.path());
  const ScratchDir root;
  std::string why_not;
  const std::optional<Command> c =
      with_helper_installed(caseren_in(data, "1", exe.string()), scratch, root, "0757", why_not);
  if (!c) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string installed = (fs::weakly_canonical(kInstalledHelper)).string();
  EXPECT_EQ(o.err, "caseren: no usable helper: " +
                       (scratch.path() / "alone" / "libexec" / "caseren" / "ren").string() +
                       ": No such file or directory (caseren looks for its helper beside itself, "
                       "and a copy of it has none there: start it by a symbolic link to the "
                       "caseren beside its helper); " +
                       kInstalledHelper.string() + ": " + installed +
                       " is writable by others: chmod o-w " + installed + "\n");
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

}  // namespace
