// Where the system will not have the commands' shells started by clone() with CLONE_VM, caseren
// starts them by fork() and the run is the same.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace {

void expect_renamed_quietly(const Outcome& o, const ScratchDir& data) {
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status << "\n" << o.err;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(data.path()), case_listing(3, 4));
  EXPECT_EQ(read_file(data.path() / renamed_output_file(3)), case_data(output_file(3)));
}

class StartFallbackFrom : public testing::TestWithParam<const char*> {};

// A seccomp filter that refuses CLONE_VM, as container runtimes may have (EPERM, ENOSYS), or a
// kernel or an emulator that does not take the flags (EINVAL): every command runs.
TEST_P(StartFallbackFrom, ACloneVmThatFails) {
  ScratchDir data;
  make_cases(data.path(), 4);
  Command c = caseren_in(data.path(), "3");
  c.argv.insert(c.argv.begin(), {REFUSE_CLONE_VM_EXE, GetParam()});
  // LeakSanitizer's check at the end starts a thread of its own with CLONE_VM.
  c.env["ASAN_OPTIONS"] = "detect_leaks=0";
  const Outcome o = run(c);
  if (exited_with(o.status, 125)) {
    GTEST_SKIP() << o.err;
  }
  expect_renamed_quietly(o, data);
}

INSTANTIATE_TEST_SUITE_P(Errors, StartFallbackFrom, testing::Values("EPERM", "ENOSYS", "EINVAL"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// valgrind ends a program that calls clone() with CLONE_VM other than for a thread.
TEST(StartFallback, RunsUnderValgrind) {
  REQUIRES(Needs::valgrind);
  ScratchDir data;
  make_cases(data.path(), 4);
  Command c = caseren_in(data.path(), "3", CASEREN_UNSANITIZED_EXE);
  // What valgrind itself says goes to its log: in a static program its memory checks cannot see
  // the C library's own allocations, and report them as faults.
  c.argv.insert(c.argv.begin(), {VALGRIND_PROGRAM, "-q", "--log-file=/dev/null"});
  expect_renamed_quietly(run(c), data);
}

}  // namespace
