#include "noreplace_rename.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <filesystem>

#include "scratch_dir.h"

namespace {

using RenameFunction = int (*)(const char*, const char*);

class NoReplaceRename : public testing::TestWithParam<RenameFunction> {
 protected:
  ScratchDir dir;
  std::filesystem::path a = dir.path() / "a";
  std::filesystem::path b = dir.path() / "b";
};

TEST_P(NoReplaceRename, MovesTheFileToAFreeName) {
  write_file(a, "data of a");
  ASSERT_EQ(GetParam()(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(list_dir(dir.path()), "b");
  EXPECT_EQ(read_file(b), "data of a");
}

TEST_P(NoReplaceRename, LeavesBothFilesWhenTheNameIsTaken) {
  write_file(a, "data of a");
  write_file(b, "data of b");
  errno = 0;
  EXPECT_EQ(GetParam()(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(a), "data of a");
  EXPECT_EQ(read_file(b), "data of b");
}

TEST_P(NoReplaceRename, FailsForAMissingFile) {
  errno = 0;
  EXPECT_EQ(GetParam()(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(list_dir(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(BothWays, NoReplaceRename,
                         testing::Values(&noreplace_rename, &rename_by_link));

}  // namespace
