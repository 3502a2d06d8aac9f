// The ren helper, run as the commands run it.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace {

class Ren : public testing::Test {
 protected:
  Outcome ren(std::vector<std::string> args) {
    Command c;
    c.argv = std::move(args);
    c.argv.insert(c.argv.begin(), REN_EXE);
    c.dir = dir.path();
    return run(c);
  }

  // `ren a b`, with a file a, under strace with `faults`; nothing where strace is not at hand.
  std::optional<Command> ren_a_to_b_under_strace(const std::vector<std::string>& faults) {
    write_file(dir.path() / "a", "data");
    Command c;
    c.argv = {REN_EXE, "a", "b"};
    c.dir = dir.path();
    return under_strace(c, faults);
  }

  ScratchDir dir;
};

TEST_F(Ren, RenamesQuietly) {
  write_file(dir.path() / "1.in.txt", "case one\n");
  const Outcome o = ren({"1.in.txt", ".1.in"});
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(dir.path()), ".1.in");
  EXPECT_EQ(read_file(dir.path() / ".1.in"), "case one\n");
}

TEST_F(Ren, PutsTheNewNameInTheOldFilesFolder) {
  std::filesystem::create_directory(dir.path() / "sub");
  write_file(dir.path() / "sub" / "a", "data");
  const Outcome o = ren({"sub/a", "b"});
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(list_dir(dir.path()), "sub");
  EXPECT_EQ(read_file(dir.path() / "sub" / "b"), "data");
}

TEST_F(Ren, LeavesATakenNameAndTheOldFileAsTheyWere) {
  write_file(dir.path() / "1.in.txt", "new data");
  write_file(dir.path() / ".1.in", "earlier data");
  const Outcome o = ren({"1.in.txt", ".1.in"});
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err, "ren: rename 1.in.txt to .1.in: File exists\n");
  EXPECT_EQ(read_file(dir.path() / "1.in.txt"), "new data");
  EXPECT_EQ(read_file(dir.path() / ".1.in"), "earlier data");
}

// Two names of one file are a taken name like any other, as for mv -n and cmd's ren.
TEST_F(Ren, LeavesTwoNamesOfOneFileAsTheyWere) {
  write_file(dir.path() / "1.in.txt", "case one\n");
  std::filesystem::create_hard_link(dir.path() / "1.in.txt", dir.path() / ".1.in");
  const Outcome o = ren({"1.in.txt", ".1.in"});
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err, "ren: rename 1.in.txt to .1.in: File exists\n");
  EXPECT_EQ(list_dir(dir.path()), ".1.in 1.in.txt");
}

// Where the old name cannot be removed once the new one is linked, the new one goes again.
TEST_F(Ren, WithoutANoReplaceRenameUndoesTheLinkWhereTheOldNameStays) {
  const std::optional<Command> traced = ren_a_to_b_under_strace(
      {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=unlink,unlinkat:error=EPERM:when=1"});
  if (!traced) {
    GTEST_SKIP() << "needs strace";
  }
  const Outcome o = run(*traced);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err, "ren: rename a to b: Operation not permitted\n");
  EXPECT_EQ(list_dir(dir.path()), "a");
}

// ren renames by renameat2(RENAME_NOREPLACE) where the kernel has it, whichever C library it is
// linked against: an error of that call's own is reported, and nothing else is tried. (The text
// of the error is the C library's.)
TEST_F(Ren, RenamesByTheKernelsNoReplaceRenameFirst) {
  const std::optional<Command> traced =
      ren_a_to_b_under_strace({"-e", "inject=renameat2:error=EXDEV"});
  if (!traced) {
    GTEST_SKIP() << "needs strace";
  }
  const Outcome o = run(*traced);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err.rfind("ren: rename a to b: ", 0), 0u) << o.err;
  EXPECT_EQ(list_dir(dir.path()), "a");
}

// Where ren renames by a link and an unlink, an interrupt between the two waits until both are
// done, so that the file is never left under both names.
TEST_F(Ren, WithoutANoReplaceRenameHoldsSignalsBetweenLinkAndUnlink) {
  // SIGTERM comes as the link is made.
  const std::optional<Command> traced = ren_a_to_b_under_strace(
      {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:signal=SIGTERM"});
  if (!traced) {
    GTEST_SKIP() << "needs strace";
  }
  const Outcome o = run(*traced);
  EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGTERM) << o.status;
  EXPECT_EQ(list_dir(dir.path()), "b");
  EXPECT_EQ(read_file(dir.path() / "b"), "data");
}

struct Refusal {
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << "ren";
  for (const auto& arg : r.args) {
    *os << " '" << arg << "'";
  }
}

class RenRefuses : public Ren, public testing::WithParamInterface<Refusal> {};

TEST_P(RenRefuses, WithOneLineAndTouchesNothing) {
  write_file(dir.path() / "a", "data");
  std::filesystem::create_directory(dir.path() / "sub");
  const Outcome o = ren(GetParam().args);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, GetParam().message);
  EXPECT_EQ(list_dir(dir.path()), "a sub");
  EXPECT_EQ(list_dir(dir.path() / "sub"), "");
  EXPECT_EQ(read_file(dir.path() / "a"), "data");
}

const std::string kNotAName = ": the new name must be a file name, without a folder\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RenRefuses,
    testing::Values(Refusal{{"missing", "b"},
                            "ren: rename missing to b: No such file or directory\n"},
                    Refusal{{"a", "sub/b"}, "ren: rename a to sub/b" + kNotAName},
                    Refusal{{"a", "../b"}, "ren: rename a to ../b" + kNotAName},
                    Refusal{{"a", "/tmp/b"}, "ren: rename a to /tmp/b" + kNotAName},
                    Refusal{{"a", "sub"}, "ren: rename a to sub: File exists\n"},
                    Refusal{{"a", "."}, "ren: rename a to ." + kNotAName},
                    Refusal{{"a", ".."}, "ren: rename a to .." + kNotAName},
                    Refusal{{"a", ""}, "ren: rename a to " + kNotAName},
                    Refusal{{}, "usage: ren old new\n"}, Refusal{{"a"}, "usage: ren old new\n"},
                    Refusal{{"a", "b", "c"}, "usage: ren old new\n"}));

}  // namespace
