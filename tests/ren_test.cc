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

  ScratchDir dir;
};

TEST_F(Ren, RenamesQuietly) {
  write_file(dir.path() / input_file(1), "case one\n");
  const Outcome o = ren({input_file(1), renamed_input_file(1)});
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(dir.path()), renamed_input_file(1));
  EXPECT_EQ(read_file(dir.path() / renamed_input_file(1)), "case one\n");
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
  write_file(dir.path() / input_file(1), "new data");
  write_file(dir.path() / renamed_input_file(1), "earlier data");
  const Outcome o = ren({input_file(1), renamed_input_file(1)});
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err,
            "ren: rename " + input_file(1) + " to " + renamed_input_file(1) + ": File exists\n");
  EXPECT_EQ(read_file(dir.path() / input_file(1)), "new data");
  EXPECT_EQ(read_file(dir.path() / renamed_input_file(1)), "earlier data");
}

// Two names of one file are a taken name like any other, as for mv -n and cmd's ren.
TEST_F(Ren, LeavesTwoNamesOfOneFileAsTheyWere) {
  write_file(dir.path() / input_file(1), "case one\n");
  std::filesystem::create_hard_link(dir.path() / input_file(1), dir.path() / renamed_input_file(1));
  const Outcome o = ren({input_file(1), renamed_input_file(1)});
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err,
            "ren: rename " + input_file(1) + " to " + renamed_input_file(1) + ": File exists\n");
  EXPECT_EQ(list_dir(dir.path()), listing({renamed_input_file(1), input_file(1)}));
}

// ren under faults that strace injects into its system calls.
struct Fault {
  const char* name;
  enum { file, folder, file_with_a_second_name_b } old;  // what a is
  std::vector<std::string> faults;                       // strace's options that inject them
  int status;                                            // the exit status, or
  int signal;                                            // where not 0, the signal that ends it
  std::string err;   // what it says; where it ends with "...", what that begins with
  const char* left;  // what the folder holds afterwards
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

class RenUnderAFault : public Ren, public testing::WithParamInterface<Fault> {};

TEST_P(RenUnderAFault, DoesWhatTheFaultLeavesToDo) {
  REQUIRES(Needs::strace);
  const Fault& f = GetParam();
  if (f.old == Fault::folder) {
    std::filesystem::create_directory(dir.path() / "a");
  } else {
    write_file(dir.path() / "a", "data");
  }
  if (f.old == Fault::file_with_a_second_name_b) {
    std::filesystem::create_hard_link(dir.path() / "a", dir.path() / "b");
  }
  Command c;
  c.argv = {REN_EXE, "a", "b"};
  c.dir = dir.path();
  const Outcome o = run(under_strace(c, f.faults));
  if (f.signal != 0) {
    EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == f.signal) << o.status;
  } else {
    EXPECT_TRUE(exited_with(o.status, f.status)) << o.status;
  }
  const std::string::size_type dots = f.err.find("...");
  EXPECT_EQ(dots == std::string::npos ? o.err : o.err.substr(0, dots), f.err.substr(0, dots));
  EXPECT_EQ(list_dir(dir.path()), f.left);
  if (f.old == Fault::file && std::string(f.left) == "b") {
    EXPECT_EQ(read_file(dir.path() / "b"), "data");
  }
}

// Where links cannot be had, for any of these reasons, ren claims the new name instead.
Fault links_refused(const char* error) {
  return {error,
          Fault::file,
          {"-e", no_replace_refused(), "-e", std::string("inject=linkat,link:error=") + error},
          0,
          0,
          "",
          "b"};
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RenUnderAFault,
    testing::Values(
        // ren renames by renameat2(RENAME_NOREPLACE) where the kernel has it, whichever C library
        // it is linked against: an error of that call's own is reported, and nothing else is
        // tried. (The text of the error is the C library's.)
        Fault{"TheNoReplaceRenamesOwnError",
              Fault::file,
              {"-e", "inject=renameat2:error=EXDEV"},
              1,
              0,
              "ren: rename a to b: ...",
              "a"},
        // Where the old name cannot be removed once the new one is linked, the new one goes again.
        Fault{"TheOldNameThatCannotGo",
              Fault::file,
              {"-e", no_replace_refused(), "-e", "inject=unlink,unlinkat:error=EPERM:when=1"},
              1,
              0,
              "ren: rename a to b: Operation not permitted\n",
              "a"},
        // An interrupt between the link and the unlink waits until both are done, so that the
        // file is never left under both names: here SIGTERM comes as the link is made.
        Fault{"AnInterruptAtTheLink",
              Fault::file,
              {"-e", no_replace_refused(), "-e", "inject=linkat:signal=SIGTERM"},
              0,
              SIGTERM,
              "",
              "b"},
        links_refused("EPERM"), links_refused("EOPNOTSUPP"), links_refused("ENOSYS"),
        links_refused("EMLINK"),
        // Any other failure of the link, or of the claim, is the rename's own.
        Fault{"ALinkThatFailsOtherwise",
              Fault::file,
              {"-e", no_replace_refused(), "-e", "inject=linkat,link:error=EACCES"},
              1,
              0,
              "ren: rename a to b: Permission denied\n",
              "a"},
        Fault{"AFailedClaimOfAFolder",
              Fault::folder,
              {"-e", no_replace_refused(), "-e", "inject=mkdirat,mkdir:error=EROFS"},
              1,
              0,
              "ren: rename a to b: Read-only file system\n",
              "a"},
        // A claim that finds the new name a second name of the file finishes a rename by link
        // that was cut short.
        Fault{"AClaimThatFindsASecondName",
              Fault::file_with_a_second_name_b,
              {"-e", no_replace_refused(), "-e", "inject=linkat,link:error=EPERM"},
              0,
              0,
              "",
              "b"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// A file shown under a second name that is no link of it (a bind mount here) has one name only: a
// rename without a no-replace rename, that takes the two for a rename cut short, never removes it.
TEST_F(Ren, NeverRemovesTheOnlyNameOfAFileShownTwice) {
  REQUIRES(Needs::strace);
  write_file(dir.path() / "a", "data");
  write_file(dir.path() / "b", "");
  const std::string inside =
      "\"$root\"" + shell_quoted(std::filesystem::canonical(dir.path()).string());
  PrivateRoot layout;
  layout.keep = {dir.path(), std::filesystem::path(REN_EXE).parent_path()};
  layout.setup = "mount --bind " + inside + "/a " + inside + "/b";
  Command c;
  c.argv = {REN_EXE, "a", "b"};
  c.dir = dir.path();
  const ScratchDir root;
  std::string why_not;
  const std::optional<Command> shown_twice =
      in_private_root(under_strace(c, {"-e", no_replace_refused()}), layout, root.path(), why_not);
  if (!shown_twice) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*shown_twice);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.err, "ren: rename a to b: File exists\n");
  EXPECT_EQ(list_dir(dir.path()), "a b");
  EXPECT_EQ(read_file(dir.path() / "a"), "data");
}

// An old name directly in /, here of a root of the tests' own.
TEST_F(Ren, RenamesAFileInTheRootFolder) {
  PrivateRoot layout;
  layout.keep = {dir.path(), std::filesystem::path(REN_EXE).parent_path()};
  layout.setup = "echo data >\"$root/a\"";
  Command c;
  c.argv = {"/bin/sh", "-c", "\"$0\" /a b; echo $?; cat /b; ls /a 2>/dev/null", REN_EXE};
  c.dir = dir.path();
  const ScratchDir root;
  std::string why_not;
  const std::optional<Command> in_root = in_private_root(c, layout, root.path(), why_not);
  if (!in_root) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*in_root);
  EXPECT_EQ(o.out, "0\ndata\n");
  EXPECT_EQ(o.err, "");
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
