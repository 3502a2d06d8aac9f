#include "noreplace_rename.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

struct RenameFunction {
  const char* name;
  int (*rename)(int, const char*, const char*);
  // Whether it takes a second name of the file under the new name for a rename by link that was
  // cut short, and finishes it: only a way that renames by link could have left one.
  bool finishes_a_pair;
};

void PrintTo(const RenameFunction& f, std::ostream* os) {
  *os << f.name;
}

// Renames by names in the scratch folder, opened.
class NoReplaceRename : public testing::TestWithParam<RenameFunction> {
 protected:
  void SetUp() override {
    folder = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0) << std::strerror(errno);
  }
  void TearDown() override {
    close(folder);
  }

  int rename(const std::string& from, const std::string& to) {
    errno = 0;
    return GetParam().rename(folder, from.c_str(), to.c_str());
  }

  ScratchDir dir;
  int folder = -1;
  fs::path a = dir.path() / "a";
  fs::path b = dir.path() / "b";
};

TEST_P(NoReplaceRename, MovesTheFileToAFreeName) {
  write_file(a, "data of a");
  ASSERT_EQ(rename("a", "b"), 0);
  EXPECT_EQ(list_dir(dir.path()), "b");
  EXPECT_EQ(read_file(b), "data of a");
}

TEST_P(NoReplaceRename, MovesAFolderToAFreeName) {
  fs::create_directory(a);
  write_file(a / "inside", "data");
  ASSERT_EQ(rename("a", "b"), 0) << std::strerror(errno);
  EXPECT_EQ(list_dir(dir.path()), "b");
  EXPECT_EQ(read_file(b / "inside"), "data");
}

TEST_P(NoReplaceRename, LeavesBothFilesWhenTheNameIsTaken) {
  // An empty file is taken as well: it is not a claim of this rename's own.
  for (const std::string data_of_b : {"data of b", ""}) {
    write_file(a, "data of a");
    write_file(b, data_of_b);
    EXPECT_EQ(rename("a", "b"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(a), "data of a");
    EXPECT_EQ(read_file(b), data_of_b);
  }
}

TEST_P(NoReplaceRename, LeavesAFolderWhenTheNameIsTaken) {
  for (const bool empty_folder : {false, true}) {
    fs::create_directory(a);
    if (empty_folder) {
      fs::create_directory(b);
    } else {
      write_file(b, "data of b");
    }
    EXPECT_EQ(rename("a", "b"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(list_dir(dir.path()), "a b");
    fs::remove_all(a);
    fs::remove_all(b);
  }
}

// A symbolic link is renamed as a link, whatever it leads to: a file, a folder or nothing.
TEST_P(NoReplaceRename, RenamesALinkAsALink) {
  fs::create_directory(dir.path() / "folder");
  write_file(dir.path() / "file", "data");
  for (const char* target : {"file", "folder", "missing"}) {
    fs::create_symlink(target, a);
    ASSERT_EQ(rename("a", "b"), 0) << target << ": " << std::strerror(errno);
    EXPECT_EQ(list_dir(dir.path()), "b file folder") << target;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(b))) << target;
    EXPECT_EQ(fs::read_symlink(b), target);
    EXPECT_EQ(list_dir(dir.path() / "folder"), "") << target;
    EXPECT_EQ(read_file(dir.path() / "file"), "data") << target;
    fs::remove(b);
  }
}

// A link under the new name is a taken name, whatever it leads to, and stays.
TEST_P(NoReplaceRename, LeavesALinkUnderTheNewName) {
  fs::create_directory(dir.path() / "folder");
  write_file(a, "data of a");
  for (const char* target : {"folder", "missing", "a"}) {
    fs::create_symlink(target, b);
    EXPECT_EQ(rename("a", "b"), -1) << target;
    EXPECT_EQ(errno, EEXIST) << target;
    EXPECT_EQ(fs::read_symlink(b), target);
    EXPECT_EQ(read_file(a), "data of a") << target;
    fs::remove(b);
  }
}

TEST_P(NoReplaceRename, FailsForAMissingFile) {
  EXPECT_EQ(rename("a", "b"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(list_dir(dir.path()), "");
}

// A rename that fails once the new name may have been claimed leaves nothing under it: a folder
// cannot be moved into itself.
TEST_P(NoReplaceRename, LeavesNothingUnderTheNewNameWhenTheRenameFails) {
  fs::create_directory(a);
  EXPECT_EQ(rename("a/.", "a/b"), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(list_dir(dir.path()), "a");
  EXPECT_EQ(list_dir(a), "");
}

// A rename by link that was stopped between the link and the unlink leaves the file under both
// names; the next try finishes it. Where the kernel's no-replace rename works, no rename of ours
// can have been cut short so, and two names of one file are the user's: both stay.
TEST_P(NoReplaceRename, TakesTwoNamesOfOneFileForARenameCutShortOnlyWhereItLinks) {
  write_file(a, "data of a");
  fs::create_hard_link(a, b);
  if (GetParam().finishes_a_pair) {
    ASSERT_EQ(rename("a", "b"), 0) << std::strerror(errno);
    EXPECT_EQ(list_dir(dir.path()), "b");
  } else {
    EXPECT_EQ(rename("a", "b"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(list_dir(dir.path()), "a b");
  }
  EXPECT_EQ(read_file(b), "data of a");
}

// Another file under the new name is a taken name, even where the old file has a second name
// elsewhere: only the same file under both names is a rename cut short.
TEST_P(NoReplaceRename, LeavesAnotherFileUnderTheNewNameWhereTheOldHasMoreNames) {
  write_file(a, "data of a");
  write_file(b, "data of b");
  fs::create_directory(dir.path() / "sub");
  fs::create_hard_link(a, dir.path() / "sub" / "a");
  EXPECT_EQ(rename("a", "b"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(list_dir(dir.path()), "a b sub");
  EXPECT_EQ(read_file(a), "data of a");
  EXPECT_EQ(read_file(b), "data of b");
}

TEST_P(NoReplaceRename, NeverRemovesTheOnlyName) {
  write_file(a, "data of a");
  EXPECT_EQ(rename("a", "a"), -1);
  EXPECT_EQ(errno, EEXIST);
  // The same, with a second name of the file elsewhere.
  fs::create_directory(dir.path() / "sub");
  fs::create_hard_link(a, dir.path() / "sub" / "a");
  EXPECT_EQ(rename("a", "a"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(list_dir(dir.path()), "a sub");
  EXPECT_EQ(read_file(a), "data of a");
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, NoReplaceRename,
    testing::Values(RenameFunction{"NoReplaceRename", &noreplace_rename, false},
                    RenameFunction{"Emulated", &emulated_noreplace_rename, true},
                    RenameFunction{"Claimed", &claimed_noreplace_rename, true}));

}  // namespace
