// File systems with neither a rename that refuses to replace nor hard links, as FAT and exFAT
// through FUSE: renameat2 fails with EINVAL there, and link with EPERM. ren claims the new name
// and renames over the claim.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What strace makes of every file system: no rename that refuses to replace, and no links.
const std::vector<std::string> kNoLinks = {"-f", "-e", no_replace_refused(), "-e",
                                           "inject=linkat,link:error=EPERM"};

std::vector<std::string> no_links_and(const std::vector<std::string>& more) {
  std::vector<std::string> options = kNoLinks;
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// Case 1's input is a folder (empty, or with a file in it), case 2's new input name is taken,
// case 3's output file is missing.
void make_awkward_cases(const fs::path& dir, bool empty_folder = false) {
  make_cases(dir, 3);
  fs::remove(dir / input_file(1));
  fs::create_directory(dir / input_file(1));
  if (!empty_folder) {
    write_file(dir / input_file(1) / "inside", "folder data\n");
  }
  write_file(dir / renamed_input_file(2), "kept\n");
  fs::remove(dir / output_file(3));
}

void expect_awkward_cases_renamed(const fs::path& dir, const Outcome& o,
                                  bool empty_folder = false) {
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.err,
            ren_failure(input_file(2), renamed_input_file(2), "File exists") +
                ren_failure(output_file(3), renamed_output_file(3), "No such file or directory"));
  EXPECT_EQ(list_dir(dir),
            listing({renamed_input_file(1), renamed_output_file(1), renamed_input_file(2),
                     renamed_output_file(2), renamed_input_file(3), input_file(2)}));
  EXPECT_EQ(list_dir(dir / renamed_input_file(1)), empty_folder ? "" : "inside");
  if (!empty_folder) {
    EXPECT_EQ(read_file(dir / renamed_input_file(1) / "inside"), "folder data\n");
  }
  EXPECT_EQ(read_file(dir / renamed_output_file(1)), case_data(output_file(1)));
  EXPECT_EQ(read_file(dir / renamed_input_file(2)), "kept\n");
  EXPECT_EQ(read_file(dir / input_file(2)), case_data(input_file(2)));
  EXPECT_EQ(read_file(dir / renamed_input_file(3)), case_data(input_file(3)));
}

TEST(NoLinks, CaserenRenamesFilesAndFolders) {
  REQUIRES(Needs::strace);
  ScratchDir data;
  make_awkward_cases(data.path());
  const Command c = under_strace(caseren_in(data.path(), "3"), kNoLinks);
  expect_awkward_cases_renamed(data.path(), run(c));
}

class NoLinksNorReplace : public testing::TestWithParam<const char*> {};

// Where even the rename over the empty claim is refused (FAT refuses to replace a folder, with
// EPERM; others say EEXIST or ENOTEMPTY), the claim goes, and the rename is made to the name as
// found free.
TEST_P(NoLinksNorReplace, RenamesAFolderWhereTheClaimCannotBeReplaced) {
  REQUIRES(Needs::strace);
  if (plain_rename_is_renameat2()) {
    GTEST_SKIP() << "every rename is a renameat2 here (no renameat): strace cannot fail the plain "
                    "one alone";
  }
  ScratchDir dir;
  fs::create_directory(dir.path() / "a");
  write_file(dir.path() / "a" / "inside", "data");
  Command c;
  c.argv = {REN_EXE, "a", "b"};
  c.dir = dir.path();
  const Command traced = under_strace(
      c,
      no_links_and({"-e", std::string("inject=rename,renameat:error=") + GetParam() + ":when=1"}));
  const Outcome o = run(traced);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status << " " << o.err;
  EXPECT_EQ(list_dir(dir.path()), "b");
  EXPECT_EQ(read_file(dir.path() / "b" / "inside"), "data");
}

INSTANTIATE_TEST_SUITE_P(Errors, NoLinksNorReplace, testing::Values("EPERM", "EEXIST", "ENOTEMPTY"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

struct Interruption {
  const char* name;
  bool folder;  // whether the file to rename is a folder
  std::vector<std::string> faults;
  std::string left;  // what the folder holds afterwards
  bool at_rename;    // whether the faults hit the plain rename
};

void PrintTo(const Interruption& i, std::ostream* os) {
  *os << i.name;
}

class NoLinksInterrupted : public testing::TestWithParam<Interruption> {};

// A SIGTERM as the new name is claimed waits until the rename is done; one as the rename fails
// waits until the claim is gone again.
TEST_P(NoLinksInterrupted, NeverLeavesTheClaimBehind) {
  REQUIRES(Needs::strace);
  ScratchDir dir;
  const Interruption& p = GetParam();
  if (p.at_rename && plain_rename_is_renameat2()) {
    GTEST_SKIP() << "every rename is a renameat2 here (no renameat): strace cannot fail the plain "
                    "one alone";
  }
  if (p.folder) {
    fs::create_directory(dir.path() / "a");
    write_file(dir.path() / "a" / "inside", "data");
  } else {
    write_file(dir.path() / "a", "data");
  }
  Command c;
  c.argv = {REN_EXE, "a", "b"};
  c.dir = dir.path();
  const Command traced = under_strace(c, no_links_and(p.faults));
  const Outcome o = run(traced);
  EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGTERM) << o.status << " " << o.err;
  EXPECT_EQ(list_dir(dir.path()), p.left);
  const fs::path file = dir.path() / p.left;
  EXPECT_EQ(read_file(p.folder ? file / "inside" : file), "data");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, NoLinksInterrupted,
    testing::Values(
        // -P: only the claim's open names the new name, and only the claim uses mkdir.
        Interruption{"FileAtTheClaim",
                     false,
                     {"-P", "b", "-e", "inject=open,openat:signal=SIGTERM"},
                     "b",
                     false},
        Interruption{
            "FolderAtTheClaim", true, {"-e", "inject=mkdir,mkdirat:signal=SIGTERM"}, "b", false},
        Interruption{"FileAtAFailedRename",
                     false,
                     {"-e", "inject=rename,renameat:error=EIO:signal=SIGTERM"},
                     "a",
                     true},
        Interruption{"FolderAtAFailedRename",
                     true,
                     {"-e", "inject=rename,renameat:error=EIO:signal=SIGTERM"},
                     "a",
                     true}));

// A FAT file system, through FUSE, as a USB stick or an SD card is on some systems.
class FatMount {
 public:
  // Mounts a fresh FAT image at `dir`/mnt. Gives false, with a reason, where it cannot.
  bool mount(const fs::path& dir, std::string* reason) {
    if (std::string(FUSEFAT_PROGRAM).empty() || std::string(MKFS_VFAT_PROGRAM).empty() ||
        std::string(FUSERMOUNT_PROGRAM).empty()) {
      *reason = "needs fusefat and mkfs.vfat (Debian: fusefat, dosfstools)";
      return false;
    }
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      *reason = "needs /dev/fuse";
      return false;
    }
    close(fuse);
    const fs::path image = dir / "fat.img";
    mount_point_ = dir / "mnt";
    fs::create_directory(mount_point_);
    Command mkfs;
    mkfs.argv = {MKFS_VFAT_PROGRAM, "-C", image.string(), "4096"};
    const Outcome made = run(mkfs);
    if (!exited_with(made.status, 0)) {
      *reason = "mkfs.vfat failed: " + made.err;
      return false;
    }
    Command fusefat;
    fusefat.argv = {FUSEFAT_PROGRAM, "-o", "rw+", image.string(), mount_point_.string()};
    const Outcome mounted = run(fusefat);
    struct stat inside;
    struct stat outside;
    if (!exited_with(mounted.status, 0) || stat(mount_point_.c_str(), &inside) != 0 ||
        stat(dir.c_str(), &outside) != 0 || inside.st_dev == outside.st_dev) {
      *reason = "fusefat could not mount the image: " + mounted.err;
      return false;
    }
    mounted_ = true;
    return true;
  }

  ~FatMount() {
    if (mounted_) {
      Command unmount;
      unmount.argv = {FUSERMOUNT_PROGRAM, "-u", "-z", mount_point_.string()};
      run(unmount);
    }
  }

  const fs::path& path() const {
    return mount_point_;
  }

 private:
  fs::path mount_point_;
  bool mounted_ = false;
};

TEST(NoLinks, CaserenRenamesOnAFatFileSystem) {
  ScratchDir scratch;
  FatMount fat;
  std::string reason;
  if (!fat.mount(scratch.path(), &reason)) {
    GTEST_SKIP() << reason;
  }
  // fusefat loses what a folder holds when it renames it (mv does the same there), so the folder
  // here is empty.
  make_awkward_cases(fat.path(), true);
  expect_awkward_cases_renamed(fat.path(), run(caseren_in(fat.path(), "3")), true);
}

}  // namespace
