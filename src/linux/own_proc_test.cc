/*
 * Checks, against the real /proc and a scratch folder, which folders open_proc accepts and what it
 * says of the others. open_proc opens its path anew at each call, while link_in_proc,
 * read_proc_file and open_in_proc share the one view that own_proc() keeps for the whole process.
 * The scratch folder changes within its test, so the order of those steps matters.
 */
#include "own_proc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scratch_dir.h"

namespace {

std::optional<std::string> link_in_proc(const std::string& name) {
  // O_PATH with O_NOFOLLOW holds the link itself, which readlinkat then reads through the empty
  // path; it adds no NUL, so the size bounds the string.
  const Descriptor link = open_in_proc(name, O_PATH | O_NOFOLLOW);
  char target[4096];
  const ssize_t size = link.valid() ? readlinkat(link.get(), "", target, sizeof target) : -1;
  if (size < 0) {
    return std::nullopt;
  }
  return std::string(target, static_cast<size_t>(size));
}

TEST(OwnProc, IsThisProcesssProcfs) {
  const ProcView proc = open_proc("/proc");
  ASSERT_FALSE(proc.problem) << proc.problem->text;
  EXPECT_TRUE(proc.dir.valid());
  EXPECT_EQ(link_in_proc("self"), std::to_string(getpid()));
  EXPECT_EQ(read_proc_file("self/stat").value_or("").rfind(std::to_string(getpid()) + " (", 0), 0u);
}

// Anything else at /proc is refused, and said why; an empty folder that no file system is
// mounted on is no /proc at all.
TEST(OwnProc, ElsewhereIsRefused) {
  ScratchDir scratch;
  const std::string empty = scratch.path().string();
  ProcView proc = open_proc(empty);
  EXPECT_FALSE(proc.dir.valid());
  EXPECT_TRUE(proc.missing);
  ASSERT_TRUE(proc.problem);
  EXPECT_EQ(proc.problem->text.rfind(empty + " is on a file system of type 0x", 0), 0u)
      << proc.problem->text;
  EXPECT_NE(proc.problem->text.find(", not proc"), std::string::npos) << proc.problem->text;

  // A folder of its own that holds a self of someone's making.
  ASSERT_EQ(symlink("1", (scratch.path() / "self").c_str()), 0);
  // Still not proc, but self now exists, so the folder no longer counts as missing.
  proc = open_proc(empty);
  EXPECT_FALSE(proc.missing);
  EXPECT_TRUE(proc.problem);

  // This passes the file system type check and is refused by the root check after it.
  proc = open_proc("/proc/self");
  EXPECT_FALSE(proc.missing);
  ASSERT_TRUE(proc.problem);
  EXPECT_EQ(proc.problem->text,
            "/proc/self is a folder in a proc file system, not the root of one mounted there");

  proc = open_proc((scratch.path() / "none").string());
  EXPECT_TRUE(proc.missing);
  ASSERT_TRUE(proc.problem);
  EXPECT_EQ(proc.problem->text, (scratch.path() / "none").string() + ": No such file or directory");
}

TEST(OwnProc, ErrorsNameTheFile) {
  EXPECT_EQ(proc_error("self/exe", EXDEV), "/proc/self/exe is on another mount than /proc");
  EXPECT_EQ(proc_error("self/ns/mnt", ENOENT), "/proc/self/ns/mnt: No such file or directory");
  // Cleared so that an ENOENT left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_FALSE(open_in_proc("self/no such entry", O_RDONLY).valid());
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
