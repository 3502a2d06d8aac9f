// Where caseren finds its ren helper: beside itself, else in the folder it was built to be
// installed in. Where neither holds a usable one, it says so and runs nothing, so that no other
// ren runs in the helper's place. A helper that another user could have put or changed is not
// usable.
//
// The tests named InstalledHelper* share the installed folder, so they run one at a time.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kInstalledHelper = fs::path(CASEREN_INSTALLED_HELPER_DIR) / "ren";

// A copied tree whose helper beside the program is broken in one way.
struct BrokenHelper {
  const char* name;
  const char* prefix;  // the copied tree's folder
  const char* cause;   // what the message says of the helper beside the program
};

void PrintTo(const BrokenHelper& b, std::ostream* os) {
  *os << b.name;
}

class InstalledHelperBroken : public testing::TestWithParam<BrokenHelper> {};

TEST_P(InstalledHelperBroken, IsReportedAndNoCommandRuns) {
  const BrokenHelper& b = GetParam();
  ScratchDir scratch;
  const fs::path prefix = scratch.path() / b.prefix;
  const fs::path exe = install_copy(prefix, true);
  const fs::path helper = prefix / "libexec" / "caseren" / "ren";
  if (b.name == std::string("Missing")) {
    fs::remove(helper);
  } else if (b.name == std::string("NotExecutable")) {
    fs::permissions(helper, fs::perms::owner_read | fs::perms::owner_write);
  } else if (b.name == std::string("AFolder")) {
    fs::remove(helper);
    fs::create_directory(helper);
  }
  const fs::path data = scratch.path() / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  make_script(data / "ren", "touch planted-ren-ran");
  Command c = caseren_in(data, "1", exe.string());
  c.env["PATH"] = "/usr/bin:/bin:";  // the data folder, by the trailing empty entry

  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "caseren: no usable helper: " + helper.string() + ": " + b.cause + "; " +
                       kInstalledHelper.string() + ": No such file or directory\n");
  EXPECT_EQ(list_dir(data), "1.in.txt 1.out.txt ren");
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, InstalledHelperBroken,
    testing::Values(BrokenHelper{"Missing", "tree", "No such file or directory"},
                    BrokenHelper{"NotExecutable", "tree", "Permission denied"},
                    BrokenHelper{"AFolder", "tree", "Is a directory"},
                    BrokenHelper{"ColonInPath", "my:tools", "a ':' in its path keeps it off PATH"},
                    BrokenHelper{"PercentInPath", "p%func",
                                 "a '%' in its path keeps it off PATH"}));

// Another user's, to give files to.
constexpr uid_t kOtherUser = 65534;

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
  const char* fault;                    // what is wrong there
};

void PrintTo(const Tree& t, std::ostream* os) {
  *os << t.name;
}

// Makes the tree in `scratch`/TOP, changed as `tree` says, and the data folder `scratch`/data.
Command caseren_in_tree(const fs::path& scratch, const Tree& tree) {
  const fs::path top = scratch / "top";
  const fs::path exe = install_copy(top, false);
  fs::create_directories(top / "libexec" / "caseren");
  make_script(top / "libexec" / "caseren" / "ren", "echo \"$@\" >> helper-ran");
  tree.change(top);
  const fs::path data = scratch / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  return caseren_in(data, "1", exe.string());
}

// Where nobody but root and the user could have put the helper, or the owner of the program.
const Tree kTrusted[] = {
    {"AsBuilt", false, [](const fs::path&) {}, "", ""},
    {"UnderAStickyFolder", false, [](const fs::path& top) { set_mode(top, kSticky); }, "", ""},
    {"InAGroupWritableFolderOfRoot", true,
     [](const fs::path& top) { set_mode(top / "libexec", kFolder | fs::perms::group_write); }, "",
     ""},
    {"OwnedWithTheProgramByAnotherUser", true,
     [](const fs::path& top) { give_to(top, kOtherUser); }, "", ""},
    {"LinkedToAProgramInATrustedFolder", false,
     [](const fs::path& top) {
       fs::create_directory(top / "real");
       fs::rename(top / "libexec" / "caseren" / "ren", top / "real" / "ren-1");
       fs::create_symlink("../../real/ren-1", top / "libexec" / "caseren" / "ren");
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
     "/libexec", "is owned by uid 65534"},
    {"InAFolderOfAnotherUserInAStickyFolder", true,
     [](const fs::path& top) {
       set_mode(top / "libexec", kSticky);
       give_to(top / "libexec" / "caseren", kOtherUser);
     },
     "/libexec/caseren", "is owned by uid 65534"},
    {"FolderWritableByOthers", false,
     [](const fs::path& top) { set_mode(top / "libexec", fs::perms::all); }, "/libexec",
     "is writable by others"},
    {"HelperWritableByOthers", false,
     [](const fs::path& top) {
       set_mode(top / "libexec" / "caseren" / "ren", kFolder | fs::perms::others_write);
     },
     "/libexec/caseren/ren", "is writable by others"},
    {"FolderWritableByItsGroupNotOwnedByRoot", false,
     [](const fs::path& top) {
       if (geteuid() == 0) {  // owned by the program's owner, who is to be trusted
         give_to(top, kOtherUser);
       }
       set_mode(top / "libexec" / "caseren", kFolder | fs::perms::group_write);
     },
     "/libexec/caseren", "is writable by its group"},
    {"LinkedToAProgramInAFolderWritableByOthers", false,
     [](const fs::path& top) {
       fs::create_directory(top / "real");
       set_mode(top / "real", fs::perms::all);
       fs::rename(top / "libexec" / "caseren" / "ren", top / "real" / "ren");
       fs::create_symlink("../../real/ren", top / "libexec" / "caseren" / "ren");
     },
     "/real", "is writable by others"},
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
     "/links/ren", "is owned by uid 65534"},
};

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

class InstalledHelperUntrusted : public testing::TestWithParam<Tree> {};

TEST_P(InstalledHelperUntrusted, IsReportedAndNoCommandRuns) {
  const Tree& tree = GetParam();
  if (tree.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give files to another user";
  }
  ScratchDir scratch;
  const Command c = caseren_in_tree(scratch.path(), tree);
  const fs::path top = fs::canonical(scratch.path()) / "top";
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "caseren: no usable helper: " + (scratch.path() / "top").string() +
                       "/libexec/caseren/ren: " + top.string() + tree.culprit + " " + tree.fault +
                       "; " + kInstalledHelper.string() + ": No such file or directory\n");
  EXPECT_EQ(list_dir(c.dir), "1.in.txt 1.out.txt");
}

INSTANTIATE_TEST_SUITE_P(Trees, InstalledHelperUntrusted, testing::ValuesIn(kUntrusted));

// Without /proc, caseren cannot tell where it is, so it cannot look beside itself; the message
// names that place too.
TEST(InstalledHelperMissing, WithoutProcBothPlacesAreNamed) {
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
  const std::optional<Command> without_proc = in_mount_namespace(c, "umount -l /proc");
  if (!without_proc) {
    GTEST_SKIP() << "needs root and unshare, to unmount /proc";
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
class HelperInstalled {
 public:
  HelperInstalled() {
    fs::create_directories(kInstalledHelper.parent_path());
    fs::copy_file(REN_EXE, kInstalledHelper, fs::copy_options::overwrite_existing);
  }
  ~HelperInstalled() {
    std::error_code ignored;
    fs::remove(kInstalledHelper, ignored);
  }
  HelperInstalled(const HelperInstalled&) = delete;
  HelperInstalled& operator=(const HelperInstalled&) = delete;
};

TEST(InstalledHelper, ServesWhereNoneStandsBesideTheProgram) {
  const HelperInstalled installed;
  ScratchDir scratch;
  for (const std::string prefix : {"alone", "my:tools", "p%func"}) {
    const fs::path exe = install_copy(scratch.path() / prefix, prefix != "alone");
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
  set_mode(kInstalledHelper, kFolder | fs::perms::others_write);
  ScratchDir scratch;
  const fs::path exe = install_copy(scratch.path() / "alone", false);
  const fs::path data = scratch.path() / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  const Outcome o = run(caseren_in(data, "1", exe.string()));
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err, "caseren: no usable helper: " +
                       (scratch.path() / "alone" / "libexec" / "caseren" / "ren").string() +
                       ": No such file or directory; " + kInstalledHelper.string() + ": " +
                       fs::canonical(kInstalledHelper).string() + " is writable by others\n");
  EXPECT_EQ(list_dir(data), "1.in.txt 1.out.txt");
}

}  // namespace
