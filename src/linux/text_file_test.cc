#include "text_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scratch_dir.h"

namespace {

TEST(ReadTextFile, GivesTheWholeFile) {
  ScratchDir dir;
  std::string text;
  for (int line = 0; line < 20000; ++line) {  // more than one read's worth
    text += "line " + std::to_string(line) + "\n";
  }
  write_file(dir.path() / "file", text);
  EXPECT_EQ(read_text_file((dir.path() / "file").string()), text);
  write_file(dir.path() / "empty", "");
  EXPECT_EQ(read_text_file((dir.path() / "empty").string()), "");
}

// A file that cannot be opened, or that opens but cannot be read (a folder: EISDIR), is no empty
// file.
TEST(ReadTextFile, GivesNothingWhereTheFileCannotBeRead) {
  ScratchDir dir;
  EXPECT_EQ(read_text_file((dir.path() / "missing").string()), std::nullopt);
  EXPECT_EQ(read_text_file(dir.path().string()), std::nullopt);
}

}  // namespace
