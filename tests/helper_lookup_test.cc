// Where caseren finds its ren helper: beside itself, else in the folder it was built to be
// installed in. Where neither holds a usable one, it says so and runs nothing, so that no other
// ren runs in the helper's place. A helper that another user could have put or changed is not
// usable.
//
// These tests put a helper in the installed folder, or count on its absence: they run one at a
// time.

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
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
  const fs::path data = scratch.path() / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  make_script(data / "ren", "touch planted-ren-ran");
  Command c = caseren_in(data, "1", exe.string());
  c.env["PATH"] = "/usr/bin:/bin:";  // the data folder, by the trailing empty entry

  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  expect_refused_beside(o.err, helper.string(), b.cause);
  EXPECT_EQ(list_dir(data), "1.in.txt 1.out.txt ren");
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
    EXPECT_EQ(list_dir(data), ".1.in .1.out") << prefix;
  }
}

// Another user's and another group, to give files to.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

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

// The name of the group `gid`, as caseren names it: from /etc/group, or its number. (Not by
// getgrgid: in a static test program the name service may not load.)
std::string group_name(gid_t gid) {
  std::ifstream groups("/etc/group");
  std::string line;
  while (std::getline(groups, line)) {
    std::istringstream fields(line);
    std::string name, password, id;
    if (std::getline(fields, name, ':') && std::getline(fields, password, ':') &&
        std::getline(fields, id, ':') && id == std::to_string(gid)) {
      return name;
    }
  }
  return std::to_string(gid);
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
Command caseren_in_tree(const fs::path& scratch, const Tree& tree) {
  const fs::path top = scratch / "top";
  const fs::path exe = install_copy(top, false);
  fs::create_directories(top / "libexec" / "caseren");
  set_mode(top / "libexec", kFolder);
  set_mode(top / "libexec" / "caseren", kFolder);
  make_script(top / "libexec" / "caseren" / "ren", "echo \"$@\" >> helper-ran");
  tree.change(top);
  const fs::path data = scratch / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  return caseren_in(data, "1", exe.string());
}

// Moves the helper to TOP/real/NAME and puts a symbolic link to it in its place.
void link_helper_to(const fs::path& top, const std::string& name) {
  fs::create_directory(top / "real");
  fs::rename(top / "libexec" / "caseren" / "ren", top / "real" / name);
  fs::create_symlink("../../real/" + name, top / "libexec" / "caseren" / "ren");
}

// Where nobody but root and the user could have put the helper, or the owner of the program, or
// a group that could change the program as well.
const Tree kTrusted[] = {
    {"AsBuilt", false, [](const fs::path&) {}, "", ""},
    {"UnderAStickyFolder", false, [](const fs::path& top) { set_mode(top, kSticky); }, "", ""},
    {"OwnedWithTheProgramByAnotherUser", true,
     [](const fs::path& top) { give_to(top, kOtherUser); }, "", ""},
    {"LinkedToAProgramInATrustedFolder", false,
     [](const fs::path& top) { link_helper_to(top, "ren-1"); }, "", ""},
    // As under umask 002: the group that may change the program may change the helper too.
    {"WritableByTheGroupOfTheProgramsOwnPath", false,
     [](const fs::path& top) {
       if (geteuid() == 0) {        // owned by the program's owner, so that root's owning it counts
         give_to(top, kOtherUser);  // for nothing
       }
       let_group_write(top);
     },
     "", ""},
};

// Where someone else could have put the helper or put another in its place.
const Tree kUntrusted[] = {
    // Another user made the folders under a folder that anyone may add to, as in /tmp.
    {"PlantedByAnotherUser", true,
     [](const fs::path& top) {
       set_mode(top, kSticky);
       give_to(top / "libexec", kOtherUser);
     },
     "/libexec", "@ is owned by uid 65534"},
    {"InAFolderOfAnotherUserInAStickyFolder", true,
     [](const fs::path& top) {
       set_mode(top / "libexec", kSticky);
       give_to(top / "libexec" / "caseren", kOtherUser);
     },
     "/libexec/caseren", "@ is owned by uid 65534"},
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
     "/links/ren", "@ is owned by uid 65534"},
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
     "/opt", "@ is owned by uid 65534"},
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
     "/libexec/caseren/ren", "@ is writable by uid 65534 through an ACL: setfacl -x u:65534 @"},
    {"FolderWritableByAnotherUserThroughAnAcl", false,
     [](const fs::path& top) { let_other_user_write_by_acl(top / "libexec" / "caseren"); },
     "/libexec/caseren", "@ is writable by uid 65534 through an ACL: setfacl -x u:65534 @"},
    {"LibexecWritableByAnotherUserThroughAnAcl", false,
     [](const fs::path& top) { let_other_user_write_by_acl(top / "libexec"); }, "/libexec",
     "@ is writable by uid 65534 through an ACL: setfacl -x u:65534 @"},
    {"PrefixWritableByAnotherUserThroughAnAcl", false,
     [](const fs::path& top) { let_other_user_write_by_acl(top); }, "",
     "@ is writable by uid 65534 through an ACL: setfacl -x u:65534 @"},
    {"FolderWritableByAnotherGroupThroughAnAcl", false,
     [](const fs::path& top) { let_write_by_acl(top / "libexec" / "caseren", false, kOtherGroup); },
     "/libexec/caseren", "@ is writable by group # through an ACL: setfacl -x g:# @"},
};

// Replaces every `from` in `text` with `to`.
std::string replace_all(std::string text, char from, const std::string& to) {
  for (std::string::size_type at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, 1, to);
  }
  return text;
}

class TrustedHelper : public testing::TestWithParam<Tree> {};

TEST_P(TrustedHelper, Runs) {
  const Tree& tree = GetParam();
  if (tree.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "needs root";
  }
  ScratchDir scratch;
  const Command c = caseren_in_tree(scratch.path(), tree);
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(read_file(c.dir / "helper-ran"), "1.in.txt .1.in\n1.out.txt .1.out\n");
}

INSTANTIATE_TEST_SUITE_P(Trees, TrustedHelper, testing::ValuesIn(kTrusted));

class UntrustedHelper : public testing::TestWithParam<Tree> {};

TEST_P(UntrustedHelper, IsReportedAndNoCommandRuns) {
  const Tree& tree = GetParam();
  if (tree.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give files to another user or group";
  }
  ScratchDir scratch;
  const Command c = caseren_in_tree(scratch.path(), tree);
  const fs::path top = fs::canonical(scratch.path()) / "top";
  const std::string fault =
      replace_all(replace_all(replace_all(tree.fault, '@', top.string() + tree.culprit), '#',
                              group_name(kOtherGroup)),
                  '&', group_name(getegid()));
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  expect_refused_beside(o.err, (scratch.path() / "top").string() + "/libexec/caseren/ren", fault);
  EXPECT_EQ(list_dir(c.dir), "1.in.txt 1.out.txt");
}

INSTANTIATE_TEST_SUITE_P(Trees, UntrustedHelper, testing::ValuesIn(kUntrusted));

// The commands run the very helper that was checked, whatever takes its folder's place later:
// here the helper itself moves its folder away and puts another helper there at its first run.
TEST(TrustedHelper, ThatWasCheckedIsTheOneThatRuns) {
  ScratchDir scratch;
  const Tree as_built = kTrusted[0];
  const Command c = caseren_in_tree(scratch.path(), as_built);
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
  EXPECT_EQ(read_file(c.dir / "helper-ran"), "1.in.txt .1.in\n1.out.txt .1.out\n");
  EXPECT_EQ(list_dir(c.dir), "1.in.txt 1.out.txt helper-ran swapped");
}

// Run through /proc/self/fd after its file was removed, caseren's executable reads back as
// "PATH (deleted)": a file of that name, planted by another user, must not make that user's
// folders trusted.
TEST(UntrustedHelper, BesideARemovedProgramIsNotTakenFromAPlantedName) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give files to another user";
  }
  ScratchDir scratch;
  const fs::path top = scratch.path() / "top";
  const fs::path exe = install_copy(top, false);
  write_file(exe.string() + " (deleted)", "");
  fs::create_directories(top / "libexec" / "caseren");
  make_script(top / "libexec" / "caseren" / "ren", "echo \"$@\" >> planted-ran");
  give_to(exe.string() + " (deleted)", kOtherUser);
  give_to(top / "libexec", kOtherUser);
  const fs::path data = scratch.path() / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  Command c = caseren_in(data, "1");
  c.argv = {"/bin/sh", "-c", "exec 7<\"$0\" && rm \"$0\" && exec /proc/self/fd/7", exe.string()};
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err.rfind("caseren: no usable helper: ", 0), 0u) << o.err;
  EXPECT_EQ(list_dir(data), "1.in.txt 1.out.txt");
}

// Without /proc, caseren cannot tell where it is, so it cannot look beside itself; the message
// names that place too.
TEST(HelperMissing, WithoutProcBothPlacesAreNamed) {
  if (!emulator().empty()) {
    GTEST_SKIP() << "under " << emulator() << ", which answers /proc/self/exe itself, /proc or not";
  }
  ScratchDir scratch;
  const fs::path exe = install_copy(scratch.path() / "tree", true);
  const fs::path data = scratch.path() / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  Command c = caseren_in(data, "1", exe.string());
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer needs /proc
  std::string why_not;
  const std::optional<Command> without_proc = in_mount_namespace(c, "umount -l /proc", why_not);
  if (!without_proc) {
    GTEST_SKIP() << why_not << " (to unmount /proc)";
  }
  const Outcome o = run(*without_proc);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string line =
      "caseren: no usable helper: beside caseren: cannot find caseren's "
      "executable (/proc/self/exe: No such file or directory); " +
      kInstalledHelper.string() + ": No such file or directory\n";
  // One line among the sanitizers' own warnings, which they give without /proc.
  EXPECT_NE(("\n" + o.err).find("\n" + line), std::string::npos) << o.err;
  EXPECT_EQ(list_dir(data), "1.in.txt 1.out.txt");
}

// Puts a helper in the installed folder for the life of the object.
// Puts a helper in the installed folder for the life of the object, and takes away again what it
// made. Where that folder cannot be made or written (as a user, for /usr/local), `why_not` says so.
class HelperInstalled {
 public:
  HelperInstalled() {
    std::error_code error;
    for (fs::path dir = kInstalledHelper.parent_path(); !fs::exists(dir, error);
         dir = dir.parent_path()) {
      made_.insert(made_.begin(), dir);
    }
    fs::create_directories(kInstalledHelper.parent_path(), error);
    if (!error) {
      fs::copy_file(REN_EXE, kInstalledHelper, fs::copy_options::overwrite_existing, error);
    }
    if (error) {
      why_not = "cannot put a helper in " + kInstalledHelper.parent_path().string() + ": " +
                error.message();
    }
  }
  ~HelperInstalled() {
    std::error_code ignored;
    fs::remove(kInstalledHelper, ignored);
    for (auto dir = made_.rbegin(); dir != made_.rend(); ++dir) {
      fs::remove(*dir, ignored);
    }
  }
  HelperInstalled(const HelperInstalled&) = delete;
  HelperInstalled& operator=(const HelperInstalled&) = delete;

  std::string why_not;

 private:
  std::vector<fs::path> made_;  // the folders made for it, outermost first
};

// A copy of caseren that its group may change, as the build tree may be (made under umask 002):
// a helper in the installed folder, in that tree, is then no more exposed than the copy.
fs::path install_copy_writable_by_its_group(const fs::path& prefix, bool with_helper) {
  const fs::path exe = install_copy(prefix, with_helper);
  let_group_write(prefix);
  return exe;
}

TEST(InstalledHelper, ServesWhereNoneStandsBesideTheProgram) {
  const HelperInstalled installed;
  if (!installed.why_not.empty()) {
    GTEST_SKIP() << installed.why_not;
  }
  ScratchDir scratch;
  for (const std::string prefix : {"alone", "my:tools", "p%func"}) {
    const fs::path exe =
        install_copy_writable_by_its_group(scratch.path() / prefix, prefix != "alone");
    const fs::path data = scratch.path() / prefix / "data";
    fs::create_directory(data);
    make_cases(data, 2);
    const Outcome o = run(caseren_in(data, "2", exe.string()));
    EXPECT_TRUE(exited_with(o.status, 0)) << prefix << ": " << o.status;
    EXPECT_EQ(o.out + o.err, "") << prefix;
    EXPECT_EQ(list_dir(data), ".1.in .1.out .2.in .2.out") << prefix;
  }
}

// The installed place is held to the same rule.
TEST(InstalledHelper, IsRefusedWhereOthersCouldChangeIt) {
  const HelperInstalled installed;
  if (!installed.why_not.empty()) {
    GTEST_SKIP() << installed.why_not;
  }
  set_mode(kInstalledHelper, kFolder | fs::perms::others_write);
  ScratchDir scratch;
  const fs::path exe = install_copy_writable_by_its_group(scratch.path() / "alone", false);
  const fs::path data = scratch.path() / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  const Outcome o = run(caseren_in(data, "1", exe.string()));
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err, "caseren: no usable helper: " +
                       (scratch.path() / "alone" / "libexec" / "caseren" / "ren").string() +
                       ": No such file or directory; " + kInstalledHelper.string() + ": " +
                       fs::canonical(kInstalledHelper).string() +
                       " is writable by others: chmod o-w " +
                       fs::canonical(kInstalledHelper).string() + "\n");
  EXPECT_EQ(list_dir(data), "1.in.txt 1.out.txt");
}

}  // namespace
