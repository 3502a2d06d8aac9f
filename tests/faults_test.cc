// Faults around the built caseren: killed runs, stopped runs, runs at once, runs again, standard
// input that holds no number, and memory over long runs. No data file may be lost or damaged.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Every case's two files stand exactly once, under the old name or the new one, with their data,
// and nothing else is in the folder. Gives how many files have their new name.
int expect_every_file_once(const fs::path& dir, int count) {
  int renamed = 0;
  for (int i = 1; i <= count; ++i) {
    for (const auto& [old_file, new_file] : {std::pair(input_file(i), renamed_input_file(i)),
                                             std::pair(output_file(i), renamed_output_file(i))}) {
      const bool has_old = fs::exists(dir / old_file);
      const bool has_new = fs::exists(dir / new_file);
      EXPECT_NE(has_old, has_new) << old_file;
      if (has_old != has_new) {
        EXPECT_EQ(read_file(dir / (has_old ? old_file : new_file)), case_data(old_file));
      }
      renamed += has_new;
    }
  }
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) {
    ++entries;
  }
  EXPECT_EQ(entries, 2 * count);
  return renamed;
}

// Waits, `limit` at most, until `condition` holds.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

bool exists_soon(const fs::path& file) {
  return eventually([&] { return fs::exists(file); });
}

// SIGKILL in the middle of a run: to caseren alone, or to it and the command it runs.
class Killed : public testing::TestWithParam<bool> {};

TEST_P(Killed, MidRunLosesNoFile) {
  const bool whole_group = GetParam();
  ScratchDir data;
  make_cases(data.path(), 300);
  {
    Child child(caseren_in(data.path(), "300"));
    ASSERT_TRUE(exists_soon(data.path() / renamed_output_file(40)));
    kill(whole_group ? -child.pid() : child.pid(), SIGKILL);
    const std::optional<int> status = child.wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    const pid_t group = child.pid();
    ASSERT_TRUE(eventually([group] { return kill(-group, 0) != 0; })) << "a command still runs";
  }
  const int renamed = expect_every_file_once(data.path(), 300);
  EXPECT_GE(renamed, 80);
  EXPECT_LT(renamed, 600) << "the run ended before it was killed";
}

INSTANTIATE_TEST_SUITE_P(Signals, Killed, testing::Bool(), [](const auto& info) {
  return info.param ? "ProcessGroup" : "CaserenAlone";
});

// The state of process `pid` as /proc shows it: 'R', 'S', 'D', 'T' (stopped) and so on; 0 once
// it has gone.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may hold anything; the state follows the last parenthesis.
  const std::string::size_type close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// Ctrl-Z sends SIGTSTP to the whole foreground process group, and the shell's fg sends SIGCONT.
// Whenever the stop comes, caseren itself must stop, so that the shell sees the job stopped, and
// go on when continued; and Ctrl-C must still end it.
TEST(StoppedRun, StopsAtEveryMomentAndGoesOnWhenContinued) {
  ScratchDir data;
  const int files = 2000;
  make_cases(data.path(), files);
  Child child(caseren_in(data.path(), "1000000"));
  ASSERT_TRUE(exists_soon(data.path() / renamed_output_file(1)));

  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_us(0, 10000);
  for (int stop = 1; stop <= 200; ++stop) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    kill(-child.pid(), SIGTSTP);
    char state = 0;
    eventually([&] { return (state = process_state(child.pid())) == 'T'; },
               std::chrono::seconds(2));
    ASSERT_EQ(state, 'T') << "not stopped 2 s after SIGTSTP number " << stop << " (state " << state
                          << ", seed " << seed << ")";
    kill(-child.pid(), SIGCONT);
  }

  kill(-child.pid(), SIGINT);
  const std::optional<int> status = child.wait_for(std::chrono::seconds(2));
  ASSERT_TRUE(status) << "still running two seconds after SIGINT";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
  const pid_t group = child.pid();
  ASSERT_TRUE(eventually([group] { return kill(-group, 0) != 0; })) << "a command still runs";
  EXPECT_GT(expect_every_file_once(data.path(), files), 0);
}

TEST(TwoRunsAtOnce, RenameEveryFileExactlyOnce) {
  ScratchDir data;
  make_cases(data.path(), 200);
  Child first(caseren_in(data.path(), "200"));
  Child second(caseren_in(data.path(), "200"));
  for (Child* child : {&first, &second}) {
    const std::optional<int> status = child->wait_for(std::chrono::minutes(1));
    ASSERT_TRUE(status);
    EXPECT_TRUE(exited_with(*status, 0)) << *status;
  }
  EXPECT_EQ(expect_every_file_once(data.path(), 200), 400);
}

TEST(SecondRun, ChangesNothing) {
  ScratchDir data;
  make_cases(data.path(), 5);
  const Outcome first = run(caseren_in(data.path(), "5"));
  ASSERT_TRUE(exited_with(first.status, 0)) << first.status;
  ASSERT_EQ(first.err, "");
  const Outcome second = run(caseren_in(data.path(), "5"));
  EXPECT_TRUE(exited_with(second.status, 0)) << second.status;
  EXPECT_EQ(expect_every_file_once(data.path(), 5), 10);
}

// Standard input that cannot be read is no count of 0: caseren says so and renames nothing.
TEST(UnreadableInput, IsReportedAndRunsNoCommand) {
  const struct {
    const char* name;
    bool closed;
    const char* stdin_path;
    const char* cause;
  } inputs[] = {{"closed", true, nullptr, "Bad file descriptor"},
                {"a folder", false, "/", "Is a directory"}};
  for (const auto& input : inputs) {
    ScratchDir data;
    make_cases(data.path(), 1);
    Command c = caseren_in(data.path(), "");
    c.close_stdin = input.closed;
    if (input.stdin_path != nullptr) {
      c.stdin_path = input.stdin_path;
    }
    const Outcome o = run(c);
    EXPECT_TRUE(exited_with(o.status, 1)) << input.name << ": " << o.status;
    EXPECT_EQ(o.out, "") << input.name;
    EXPECT_EQ(o.err, std::string("caseren: cannot read standard input: ") + input.cause + "\n")
        << input.name;
    EXPECT_EQ(list_dir(data.path()), case_listing(0, 1)) << input.name;
  }
}

// Standard input that holds no number runs no command: the one case stays as it is.
struct NoNumber {
  const char* name;
  std::string input;
  const char* stdin_path = nullptr;
};

void PrintTo(const NoNumber& p, std::ostream* os) {
  *os << p.name;
}

class NoNumberInput : public testing::TestWithParam<NoNumber> {};

TEST_P(NoNumberInput, RunsNoCommand) {
  const NoNumber& p = GetParam();
  ScratchDir data;
  make_cases(data.path(), 1);
  Command c = caseren_in(data.path(), p.input);
  if (p.stdin_path != nullptr) {
    c.stdin_path = p.stdin_path;
  }
  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(list_dir(data.path()), case_listing(0, 1));
}

INSTANTIATE_TEST_SUITE_P(Inputs, NoNumberInput,
                         testing::Values(NoNumber{"DevNull", "", "/dev/null"},
                                         NoNumber{"AMegabyteOfBlanks", std::string(1 << 20, ' ')},
                                         NoNumber{"NulBytes", std::string(4096, '\0')},
                                         NoNumber{"ArabicIndicThree", "\xd9\xa3"},
                                         NoNumber{"BinaryData",
                                                  "\x80\x81\xfe\xff\x01\x02"
                                                  "12"}));

TEST(AMegabyteOfDigits, GivesTheGreatestCount) {
  ScratchDir data;
  make_cases(data.path(), 3);
  Child child(caseren_in(data.path(), std::string(1 << 20, '9')));
  ASSERT_TRUE(exists_soon(data.path() / renamed_output_file(3)));
  // Past the last case it goes on: the count is far beyond 3, not 0 or a wrapped value.
  EXPECT_FALSE(child.wait_for(milliseconds(500))) << "ended: the count was small";
  kill(-child.pid(), SIGKILL);
}

// The most anonymous memory, the program's own, that caseren holds at once over a run of `count`
// cases, read from /proc until it ends. (Pages of shared libraries, also resident, come and go
// with the page cache.) The commands do nothing, to keep the run short.
long peak_kib(int count) {
  ScratchDir scratch;
  Command c = with_fake_helper(scratch.path(), std::to_string(count), ":");
  // AddressSanitizer holds freed memory back for a while, which would look like growth.
  c.env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
  Child child(c);
  const fs::path proc = "/proc/" + std::to_string(child.pid());
  long peak = 0;
  while (!child.wait_for(milliseconds(0))) {
    std::string name;
    // Before its exec the child is still a copy of this test program.
    if (!(std::ifstream(proc / "comm") >> name) || name != "caseren") {
      continue;
    }
    std::ifstream status(proc / "status");
    std::string field;
    while (status >> field) {
      long kib;
      if (field == "RssAnon:" && status >> kib && kib > peak) {
        peak = kib;
      }
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  return peak;
}

TEST(Memory, DoesNotGrowWithTheCount) {
  const long small = peak_kib(100);
  const long large = peak_kib(1000);
  ASSERT_GT(small, 0);
  EXPECT_LE(large, small + 64) << "peak " << small << " KiB at 100 cases, " << large << " at 1000";
}

}  // namespace
