#include "standard_input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <istream>

#include "count.h"

namespace {

// A temporary file that holds `text`, read from its start.
std::FILE* file_holding(const char* text) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  EXPECT_GE(std::fputs(text, file), 0);
  std::rewind(file);
  return file;
}

TEST(StdioReader, GivesTheCountAndLeavesTheRestToTheFile) {
  std::FILE* file = file_holding(" 12xyz");
  StdioReader reader(file);
  std::istream in(&reader);
  EXPECT_EQ(read_count(in), 12);
  EXPECT_EQ(reader.error(), 0);
  EXPECT_EQ(std::getc(file), 'x');
  (void)std::fclose(file);
}

TEST(StdioReader, TakesTheEndOfInputForNoFailure) {
  for (const char* text : {"", " \n", "abc"}) {
    std::FILE* file = file_holding(text);
    StdioReader reader(file);
    std::istream in(&reader);
    EXPECT_EQ(read_count(in), 0) << text;
    EXPECT_EQ(reader.error(), 0) << text;
    (void)std::fclose(file);
  }
}

#ifndef _WIN32
// A folder opens for reading, and each read of it fails.
TEST(StdioReader, KeepsTheCauseOfAReadThatFails) {
  std::FILE* folder = std::fopen("/", "r");
  ASSERT_NE(folder, nullptr);
  StdioReader reader(folder);
  std::istream in(&reader);
  EXPECT_EQ(read_count(in), 0);
  EXPECT_EQ(reader.error(), EISDIR);
  (void)std::fclose(folder);
}
#endif

}  // namespace
