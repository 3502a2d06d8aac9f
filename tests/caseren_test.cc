// The built caseren in a folder of real files, through the real /bin/sh and the real ren.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Caseren : public testing::Test {
 protected:
  Outcome caseren(const std::string& input, const std::string& exe = CASEREN_EXE) {
    return run(caseren_in(data.path(), input, exe));
  }

  ScratchDir data;
};

TEST_F(Caseren, RenamesEveryCaseQuietly) {
  make_cases(data.path(), 4);
  const Outcome o = caseren("3\n");
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(data.path()), case_listing(3, 4));
  EXPECT_EQ(read_file(data.path() / renamed_input_file(1)), case_data(input_file(1)));
  EXPECT_EQ(read_file(data.path() / renamed_output_file(3)), case_data(output_file(3)));
}

TEST_F(Caseren, ReadsOnlyTheLeadingNumber) {
  make_cases(data.path(), 3);
  const Outcome o = caseren(" \n 2xyz 3");
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(list_dir(data.path()), case_listing(2, 3));
}

// From a pipe, caseren takes no more than the count needs: the white space before the number, the
// number and the one character that ends it. The rest is left to the next reader.
struct PipeRest {
  const char* name;
  const char* input;
  int cases;
  const char* rest;
};

void PrintTo(const PipeRest& p, std::ostream* os) {
  *os << p.name;
}

class CountFromAPipe : public Caseren, public testing::WithParamInterface<PipeRest> {};

TEST_P(CountFromAPipe, LeavesTheRestToTheNextReader) {
  const PipeRest& p = GetParam();
  make_cases(data.path(), 3);
  ScratchDir elsewhere;
  const fs::path rest = elsewhere.path() / "rest";
  Command c = caseren_in(data.path(), p.input);
  c.argv = {"/bin/sh", "-c", "cat | { \"$0\"; cat >\"$1\"; }", CASEREN_EXE, rest.string()};
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(read_file(rest), p.rest);
  EXPECT_EQ(list_dir(data.path()), case_listing(p.cases, 3));
}

INSTANTIATE_TEST_SUITE_P(Inputs, CountFromAPipe,
                         testing::Values(PipeRest{"Word", "2 rest\n", 2, "rest\n"},
                                         PipeRest{"Lines", " \n 2\nnext line\n", 2, "next line\n"},
                                         PipeRest{"Letters", "2xyz", 2, "yz"},
                                         PipeRest{"NoNumber", "x3", 0, "3"}));

TEST_F(Caseren, GoesOnPastAMissingFile) {
  make_cases(data.path(), 2);
  fs::remove(data.path() / input_file(1));
  const Outcome o = caseren("2");
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.err, ren_failure(input_file(1), renamed_input_file(1), "No such file or directory"));
  EXPECT_EQ(list_dir(data.path()),
            listing({renamed_output_file(1), renamed_input_file(2), renamed_output_file(2)}));
}

TEST_F(Caseren, KeepsAFileThatHoldsANewName) {
  make_cases(data.path(), 1);
  write_file(data.path() / renamed_input_file(1), "kept\n");
  const Outcome o = caseren("1");
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(list_dir(data.path()),
            listing({renamed_input_file(1), renamed_output_file(1), input_file(1)}));
  EXPECT_EQ(read_file(data.path() / renamed_input_file(1)), "kept\n");
  EXPECT_EQ(read_file(data.path() / input_file(1)), case_data(input_file(1)));
}

// A ren in the data folder must never run, whatever the caller's PATH says of that folder, and
// however often execve passes PATH (the shell takes the last).
struct CallersPath {
  const char* name;
  std::optional<std::string> path;  // nothing: unset; @ stands for the data folder
  std::vector<std::string> more;    // further PATH entries of the environment
};

void PrintTo(const CallersPath& p, std::ostream* os) {
  *os << p.name;
}

class PlantedRen : public Caseren, public testing::WithParamInterface<CallersPath> {};

TEST_P(PlantedRen, NeverRuns) {
  const CallersPath& p = GetParam();
  make_cases(data.path(), 1);
  make_script(data.path() / "ren", "touch planted-ren-ran");
  Command c = caseren_in(data.path(), "1");
  if (p.path) {
    std::string path = *p.path;
    const std::string::size_type at = path.find('@');
    c.env["PATH"] = at == std::string::npos ? path : path.replace(at, 1, data.path().string());
  } else {
    c.env["PATH"] = std::nullopt;
  }
  c.extra_env = p.more;
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(data.path()), case_listing(1, 1, {"ren"}));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PlantedRen,
    testing::Values(CallersPath{"DotFirst", ".:/usr/bin:/bin", {}},
                    CallersPath{"EmptyFirst", ":/usr/bin:/bin", {}},
                    CallersPath{"EmptyLast", "/usr/bin:/bin:", {}}, CallersPath{"Empty", "", {}},
                    CallersPath{"Unset", std::nullopt, {}},
                    CallersPath{"TheDataFolderFirst", "@:/usr/bin:/bin", {}},
                    CallersPath{"Twice", "/usr/bin:/bin", {"PATH=.:/usr/bin:/bin"}}),
    [](const testing::TestParamInfo<CallersPath>& info) { return std::string(info.param.name); });

// What the environment could make a shell do instead of running the command line as written:
// bash, /bin/sh on some systems, takes exported functions and its options from there.
struct ShellVariable {
  const char* name;
  const char* value;
};

void PrintTo(const ShellVariable& v, std::ostream* os) {
  *os << v.name << "=" << v.value;
}

class ShellVariableWithBashAsSh : public Caseren,
                                  public testing::WithParamInterface<ShellVariable> {};

TEST_P(ShellVariableWithBashAsSh, ChangesNothing) {
  make_cases(data.path(), 1);
  Command c = caseren_in(data.path(), "1");
  c.env[GetParam().name] = GetParam().value;
  std::string why_not;
  const std::optional<Command> with_bash =
      in_mount_namespace(c, "test -x /bin/bash && mount --bind /bin/bash /bin/sh", why_not);
  if (!with_bash) {
    GTEST_SKIP() << why_not << " (to put bash in the place of /bin/sh)";
  }
  const Outcome o = run(*with_bash);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(data.path()), case_listing(1, 1));
}

INSTANTIATE_TEST_SUITE_P(Variables, ShellVariableWithBashAsSh,
                         testing::Values(ShellVariable{"BASH_FUNC_ren%%",
                                                       "() { touch planted-function-ran; }"},
                                         ShellVariable{"SHELLOPTS", "noexec"}));

// The loader's variables reach a dynamically linked caseren, as they reach every program, but not
// the commands' shells: a library in the data folder, found through the empty element of an
// LD_LIBRARY_PATH such as ":/opt/x/lib", is loaded into none of them.
TEST_F(Caseren, LoadsNoLibraryOfTheLoadersVariablesIntoTheCommands) {
  if (std::string(LOADER_MARKER_LIB).empty()) {
    GTEST_SKIP() << "needs a dynamically linked caseren (this build links it statically)";
  }
  REQUIRES(Needs::native);
  make_cases(data.path(), 1);
  fs::copy_file(LOADER_MARKER_LIB, data.path() / "libcaseren-marker.so");
  ScratchDir records;
  const fs::path loaded = records.path() / "loaded";
  Command c = caseren_in(data.path(), "1", CASEREN_UNSANITIZED_EXE);
  c.env["LD_LIBRARY_PATH"] = ":/nonexistent/lib";
  c.env["LD_PRELOAD"] = "libcaseren-marker.so";
  c.env["CASEREN_TEST_LOADED"] = loaded.string();
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(data.path()), case_listing(1, 1, {"libcaseren-marker.so"}));
  // caseren itself, which shows that the loader found the library there; nothing after it.
  const std::string name = fs::path(CASEREN_UNSANITIZED_EXE).filename().string().substr(0, 15);
  EXPECT_EQ(read_file(loaded), name + "\n");
}

TEST_F(Caseren, FindsItsHelperWhereverTheTreeIsMoved) {
  ScratchDir elsewhere;
  const fs::path exe = install_copy(elsewhere.path() / "moved", true);
  make_cases(data.path(), 1);
  const Outcome o = caseren("1", exe.string());
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(list_dir(data.path()), case_listing(1, 1));
}

// Some file systems (NFS, 9p, some FUSE ones) have no rename that refuses to replace: there the
// call fails with EINVAL, and ren must do without it.
TEST_F(Caseren, RenamesWhereTheFileSystemCannotRefuseToReplace) {
  REQUIRES(Needs::strace);
  make_cases(data.path(), 3);
  fs::remove(data.path() / input_file(1));  // case 1's input is a folder
  fs::create_directory(data.path() / input_file(1));
  write_file(data.path() / input_file(1) / "inside", "folder data\n");
  // A rename left halfway, and a name taken.
  fs::create_hard_link(data.path() / input_file(2), data.path() / renamed_input_file(2));
  write_file(data.path() / renamed_input_file(3), "kept\n");
  const Command c = under_strace(caseren_in(data.path(), "3"), {"-f", "-e", no_replace_refused()});
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.err, ren_failure(input_file(3), renamed_input_file(3), "File exists"));
  EXPECT_EQ(list_dir(data.path()), case_listing(3, 3, {input_file(3)}));
  EXPECT_EQ(read_file(data.path() / renamed_input_file(1) / "inside"), "folder data\n");
  EXPECT_EQ(read_file(data.path() / renamed_input_file(2)), case_data(input_file(2)));
  EXPECT_EQ(read_file(data.path() / renamed_input_file(3)), "kept\n");
  EXPECT_EQ(read_file(data.path() / input_file(3)), case_data(input_file(3)));
}

// Where the command interpreter cannot start, each command is reported, the rest are still tried,
// and the exit status tells. Nothing is renamed.
struct ShellStartFault {
  const char* name;
  std::vector<std::string> strace_options;  // the fault, as strace injects it
  const char* cause;                        // what caseren says of each command
  int cases;
  bool needs_native;  // whether an emulator's own start of a thread would take the fault too
  // Whether caseren runs under a seccomp filter that refuses CLONE_VM, and so starts each shell
  // by fork().
  bool by_fork;
  // Whether strace may first say what the path that -P names resolves to, so that the reports
  // end standard error rather than fill it.
  bool path_noted;
};

void PrintTo(const ShellStartFault& f, std::ostream* os) {
  *os << f.name;
}

class ShellThatCannotStart : public Caseren, public testing::WithParamInterface<ShellStartFault> {};

TEST_P(ShellThatCannotStart, IsReportedForEachCommand) {
  const ShellStartFault& f = GetParam();
  REQUIRES(Needs::strace);
  if (f.needs_native) {
    REQUIRES(Needs::native) << ", as the emulator's own start of a thread would take the fault";
  }
  make_cases(data.path(), f.cases);
  Command c = caseren_in(data.path(), std::to_string(f.cases));
  if (f.by_fork) {
    c.argv.insert(c.argv.begin(), {REFUSE_CLONE_VM_EXE, "EPERM"});
  }
  const Outcome o = run(under_strace(c, f.strace_options));
  if (f.by_fork && exited_with(o.status, 125)) {
    GTEST_SKIP() << o.err;
  }
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  std::string reports;
  for (const std::string& line : command_lines(f.cases)) {
    reports += "caseren: cannot run \"" + line + "\": " + f.cause + "\n";
  }
  if (f.path_noted) {
    EXPECT_TRUE(ends_with(o.err, reports)) << o.err;
  } else {
    EXPECT_EQ(o.err, reports);
  }
  EXPECT_EQ(list_dir(data.path()), case_listing(0, f.cases));
}

// Each row: name, strace's options, cause, cases, needs_native, by_fork, path_noted.
INSTANTIATE_TEST_SUITE_P(
    Faults, ShellThatCannotStart,
    testing::Values(
        // Every exec of /bin/sh fails as it does where the environment is too big.
        ShellStartFault{"ExecFails",
                        {"-f", "-P", "/bin/sh", "-e", "inject=execve:error=E2BIG"},
                        "Argument list too long",
                        2,
                        false,
                        false,
                        true},
        // No process can be had for the shell.
        ShellStartFault{"NoProcess",
                        {"-e", "inject=clone,clone3,fork,vfork:error=EAGAIN"},
                        "Resource temporarily unavailable",
                        1,
                        true,
                        false,
                        false},
        // Started by fork(), a shell whose exec fails says why through its pipe.
        ShellStartFault{"ExecFailsStartedByFork",
                        {"-f", "-P", "/bin/sh", "-e", "inject=execve:error=E2BIG"},
                        "Argument list too long",
                        1,
                        false,
                        true,
                        true}),
    [](const testing::TestParamInfo<ShellStartFault>& info) {
      return std::string(info.param.name);
    });

// Our ren exits 0 or 1. Any other end of a command's shell means that the command did not run as
// it must: it is reported, the later commands still run, and the exit status tells.
struct BadEnd {
  const char* name;
  const char* helper;  // what the fake helper does for the second command
  const char* cause;   // what caseren says of it
};

void PrintTo(const BadEnd& b, std::ostream* os) {
  *os << b.name;
}

class CommandThatDidNotRun : public Caseren, public testing::WithParamInterface<BadEnd> {};

TEST_P(CommandThatDidNotRun, IsReportedAndTheRunGoesOn) {
  const BadEnd& b = GetParam();
  const Command c =
      with_fake_helper(data.path(), "2",
                       "echo \"$@\" >> ran\n"
                       "if [ \"$1\" = " +
                           shell_quoted(output_file(1)) + " ]; then " + b.helper + "; fi");
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string line = "caseren: \"" + output_command(1) + "\": " + b.cause + "\n";
  // The shell may have said something of its own first, such as "Segmentation fault".
  EXPECT_TRUE(ends_with(o.err, line)) << o.err;
  EXPECT_EQ(o.err.find("caseren:"), o.err.rfind("caseren:")) << o.err;
  EXPECT_EQ(read_file(c.dir / "ran"), arguments_written(2));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CommandThatDidNotRun,
    testing::Values(
        BadEnd{"ExitStatus2", "exit 2", "the shell could not run it (exit status 2)"},
        BadEnd{"ExitStatus126", "exit 126", "the shell could not run it (exit status 126)"},
        BadEnd{"ExitStatus127", "exit 127", "the shell could not run it (exit status 127)"},
        // 128 itself is no signal's: 128 and a signal's number says that one killed ren.
        BadEnd{"ExitStatus128", "exit 128", "the shell could not run it (exit status 128)"},
        BadEnd{"ExitStatus129", "exit 129", "ren was killed by signal 1"},
        BadEnd{"ExitStatus255", "exit 255", "the shell could not run it (exit status 255)"},
        BadEnd{"RenCrashed", "kill -SEGV $$", "ren was killed by signal 11"},
        BadEnd{"RenTerminated", "kill -TERM $$", "ren was killed by signal 15"},
        BadEnd{"RenHungUp", "kill -HUP $$", "ren was killed by signal 1"},
        BadEnd{"ShellTerminated", "kill -TERM $PPID", "its shell was killed by signal 15"}));

// The shell starts but cannot start ren (here: its exec of the helper fails as it does where the
// environment is too big).
TEST_F(Caseren, ReportsCommandsWhoseShellCannotStartRen) {
  REQUIRES(Needs::strace);
  make_cases(data.path(), 1);
  // The shell finds ren through the descriptor that caseren holds open on its folder.
  std::vector<std::string> options = {"-f", "-e", "inject=execve:error=E2BIG"};
  for (int fd = 3; fd < 20; ++fd) {
    options.insert(options.end(), {"-P", "/proc/self/fd/" + std::to_string(fd) + "/ren"});
  }
  const Command c = under_strace(caseren_in(data.path(), "1"), options);
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string cause = "\": the shell could not run it (exit status ";
  for (const std::string& line : command_lines(1)) {
    EXPECT_NE(o.err.find("caseren: \"" + line + cause), std::string::npos) << o.err;
  }
  EXPECT_EQ(list_dir(data.path()), case_listing(0, 1));
}

// A user id that no account has and no process runs as, different for each run of the tests, so
// that suites run side by side (of other checkouts, or this one's other tests, which take fixed
// ids) do not share it.
uid_t unused_uid() {
  for (uid_t uid = 300000000 + static_cast<uid_t>(getpid()) * 16;; ++uid) {
    bool used = false;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
      struct stat st;
      if (std::isdigit(process.path().filename().string()[0]) &&
          stat(process.path().c_str(), &st) == 0 && st.st_uid == uid) {
        used = true;
      }
    }
    if (!used) {
      return uid;
    }
  }
}

// Under a limit of two processes caseren can start the shell, and the shell cannot fork for ren
// (dash, Debian's /bin/sh, forks for it, and exits with 2 where it cannot). The limit counts every
// process of the user, so the run takes a user id that no other process has.
TEST_F(Caseren, ReportsCommandsWhoseShellCannotFork) {
  // Under an emulator, its own threads would count against the limit.
  REQUIRES(Needs::root, Needs::prlimit, Needs::setpriv, Needs::native);
  make_cases(data.path(), 1);
  fs::permissions(data.path(), fs::perms::all);
  // A copy where that user can reach it: the build tree may stand in a folder of root's alone.
  const ScratchDir programs;
  fs::permissions(programs.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path exe = install_copy(programs.path() / "tree", true);
  Command c = caseren_in(data.path(), "1");
  const std::string id = std::to_string(unused_uid());
  c.argv = {PRLIMIT_PROGRAM, "--nproc=2",      SETPRIV_PROGRAM, "--reuid=" + id,
            "--regid=" + id, "--clear-groups", exe.string()};
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string cause = "\": the shell could not run it (exit status 2)\n";
  for (const std::string& line : command_lines(1)) {
    EXPECT_NE(o.err.find("caseren: \"" + line + cause), std::string::npos) << o.err;
  }
  EXPECT_EQ(list_dir(data.path()), case_listing(0, 1));
}

// The commands get no descriptor of caseren's own: only what caseren itself was given.
TEST_F(Caseren, LeavesNoPipeOpenToTheCommands) {
  const Command c = with_fake_helper(data.path(), "1",
                                     "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done >> fds");
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  const std::string fds = read_file(c.dir / "fds");
  EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;
}

// A caller may leave SIGCHLD ignored (bash passes an ignored signal on to what it runs); the
// commands must still be waited for and their outcome read.
TEST_F(Caseren, RunsAsUsualWithChildSignalsIgnored) {
  make_cases(data.path(), 1);
  Command c = caseren_in(data.path(), "1");
  c.argv = {"/bin/bash", "-c", "trap '' CHLD; exec \"$0\"", CASEREN_EXE};
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(data.path()), case_listing(1, 1));
}

class Interrupt : public Caseren, public testing::WithParamInterface<int> {};

// The terminal sends Ctrl-C to the whole foreground process group.
TEST_P(Interrupt, OfTheProcessGroupEndsALongRun) {
  Child child(caseren_in(data.path(), "1000000"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(child.wait_for(std::chrono::milliseconds(0))) << "ended before the interrupt";
  kill(-child.pid(), GetParam());
  const std::optional<int> status = child.wait_for(std::chrono::seconds(2));
  ASSERT_TRUE(status) << "still running two seconds after the signal";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam()) << *status;
}

// An interrupt of a command's shell, or of ren alone (the shell that ran it then exits with 128
// and the signal's number), ends the run by the same signal.
struct CommandInterrupt {
  const char* name;
  int signal;
  const char* whom;  // in the fake helper: $PPID for its shell, $$ for itself
};

void PrintTo(const CommandInterrupt& i, std::ostream* os) {
  *os << i.name;
}

class InterruptOfACommand : public Caseren, public testing::WithParamInterface<CommandInterrupt> {};

TEST_P(InterruptOfACommand, EndsTheRunTheSameWay) {
  const CommandInterrupt& i = GetParam();
  const std::string kill = "kill -" + std::to_string(i.signal) + " " + i.whom;
  const Command c = with_fake_helper(data.path(), "3", "echo \"$@\" >> ran\n" + kill);
  const Outcome o = run(c);
  EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == i.signal) << o.status;
  EXPECT_EQ(read_file(c.dir / "ran"), input_arguments(1) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptOfACommand,
                         testing::Values(CommandInterrupt{"SigintToTheShell", SIGINT, "$PPID"},
                                         CommandInterrupt{"SigquitToTheShell", SIGQUIT, "$PPID"},
                                         CommandInterrupt{"SigintToRen", SIGINT, "$$"},
                                         CommandInterrupt{"SigquitToRen", SIGQUIT, "$$"}));

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, testing::Values(SIGINT, SIGQUIT));

}  // namespace
