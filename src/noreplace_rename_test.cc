#include "noreplace_rename.h"

#include <errno.h>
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
  int (*rename)(const char*, const char*);
};

void PrintTo(const RenameFunction& f, std::ostream* os) {
  *os << f.name;
}

class NoReplaceRename : public testing::TestWithParam<RenameFunction> {
 protected:
  int rename(const fs::path& from, const fs::path& to) {
    errno = 0;
    return GetParam().rename(from.c_str(), to.c_str());
  }

  ScratchDir dir;
  fs::path a = dir.path() / "a";
  fs::path b = dir.path() / "b";
};

TEST_P(NoReplaceRename, MovesTheFileToAFreeName) {
  write_file(a, "data of a");
  ASSERT_EQ(rename(a, b), 0);
  EXPECT_EQ(list_dir(dir.path()), "b");
  EXPECT_EQ(read_file(b), "data of a");
}

TEST_P(NoReplaceRename, MovesAFolderToAFreeName) {
  fs::create_directory(a);
  write_file(a / "inside", "data");
  ASSERT_EQ(rename(a, b), 0) << std::strerror(errno);
  EXPECT_EQ(list_dir(dir.path()), "b");
  EXPECT_EQ(read_file(b / "inside"), "data");
}

TEST_P(NoReplaceRename, LeavesBothFilesWhenTheNameIsTaken) {
  // An empty file is taken as well: it is not a claim of this rename's own.
  for (const std::string data_of_b : {"data of b", ""}) {
    write_file(a, "data of a");
    write_file(b, data_of_b);
    EXPECT_EQ(rename(a, b), -1);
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
    EXPECT_EQ(rename(a, b), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(list_dir(dir.path()), "a b");
    fs::remove_all(a);
    fs::remove_all(b);
  }
}

TEST_P(NoReplaceRename, FailsForAMissingFile) {
  EXPECT_EQ(rename(a, b), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(list_dir(dir.path()), "");
}

// A rename that fails once the new name may have been claimed leaves nothing under it: a folder
// cannot be moved into itself.
TEST_P(NoReplaceRename, LeavesNothingUnderTheNewNameWhenTheRenameFails) {
  fs::create_directory(a);
  EXPECT_EQ(rename(a / ".", a / "b"), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(list_dir(dir.path()), "a");
  EXPECT_EQ(list_dir(a), "");
}

// A rename by link that was stopped between the link and the unlink leaves the file under both
// names; the next try finishes it.
TEST_P(NoReplaceRename, FinishesARenameLeftWithBothNames) {
  write_file(a, "data of a");
  fs::create_hard_link(a, b);
  ASSERT_EQ(rename(a, b), 0) << std::strerror(errno);
  EXPECT_EQ(list_dir(dir.path()), "b");
  EXPECT_EQ(read_file(b), "data of a");
}

TEST_P(NoReplaceRename, NeverRemovesTheOnlyName) {
  write_file(a, "data of a");
  EXPECT_EQ(rename(a, a), -1);
  EXPECT_EQ(errno, EEXIST);
  // The same, with a second name of the file elsewhere.
  fs::create_directory(dir.path() / "sub");
  fs::create_hard_link(a, dir.path() / "sub" / "a");
  EXPECT_EQ(rename(a, a), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(list_dir(dir.path()), "a sub");
  EXPECT_EQ(read_file(a), "data of a");
}

INSTANTIATE_TEST_SUITE_P(EveryWay, NoReplaceRename,
                         testing::Values(RenameFunction{"NoReplaceRename", &noreplace_rename},
                                         RenameFunction{"Emulated", &emulated_noreplace_rename},
                                         RenameFunction{"Claimed", &claimed_noreplace_rename}));

}  // namespace
