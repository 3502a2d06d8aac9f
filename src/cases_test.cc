#include "cases.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_files.h"

namespace {

// Records the lines it is handed; refuses more than a few dozen, so that a loop that runs past
// its end fails instead of running on. The commands numbered in `results` (from 1) end as given
// there; the others run.
struct Recorder {
  std::vector<std::string> lines;
  std::map<size_t, CommandResult> results;
  std::ostringstream errors;

  CommandRunner runner() {
    return [this](const char* line) {
      if (lines.size() == 50) {
        throw std::runtime_error("too many commands");
      }
      lines.emplace_back(line);
      const auto result = results.find(lines.size());
      return result != results.end() ? result->second : CommandResult{};
    };
  }

  bool rename(int first, int last) {
    return rename_cases(first, last, runner(), errors);
  }
};

TEST(RenameCases, RunsInputThenOutputCommandOfEachCaseInOrder) {
  Recorder r;
  EXPECT_TRUE(r.rename(1, 3));
  EXPECT_EQ(r.lines, command_lines(3));
  EXPECT_EQ(r.errors.str(), "");
}

TEST(RenameCases, WritesCaseNumbersWithoutLeadingZeros) {
  Recorder r;
  r.rename(1, 10);
  ASSERT_EQ(r.lines.size(), 20u);
  EXPECT_EQ(r.lines[18], input_command(10));
  EXPECT_EQ(r.lines[19], output_command(10));
}

TEST(RenameCases, RunsNothingForACountBelowOne) {
  for (int n : {0, -1, INT_MIN}) {
    Recorder r;
    EXPECT_TRUE(r.rename(1, n));
    EXPECT_TRUE(r.lines.empty()) << "count " << n;
  }
}

TEST(RenameCases, EndsAfterTheGreatestCaseNumber) {
  Recorder r;
  r.rename(INT_MAX - 1, INT_MAX);
  EXPECT_EQ(r.lines,
            (std::vector<std::string>{input_command(INT_MAX - 1), output_command(INT_MAX - 1),
                                      input_command(INT_MAX), output_command(INT_MAX)}));
}

// A command that did not run as it must is reported, and the rest still run; the result tells.
struct Failure {
  const char* name;
  CommandResult result;
  std::string before;  // what the message has before the quoted command line
  std::string cause;   // and after it
};

void PrintTo(const Failure& f, std::ostream* os) {
  *os << f.name;
}

class RenameCasesFailure : public testing::TestWithParam<Failure> {};

TEST_P(RenameCasesFailure, IsReportedForEachCommandAndTheRunGoesOn) {
  const Failure& f = GetParam();
  Recorder r;
  r.results = {{2, f.result}, {3, f.result}};
  EXPECT_FALSE(r.rename(1, 2));
  EXPECT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.errors.str(), "caseren: " + f.before + "\"" + output_command(1) + "\": " + f.cause +
                                "\ncaseren: " + f.before + "\"" + input_command(2) +
                                "\": " + f.cause + "\n");
}

INSTANTIATE_TEST_SUITE_P(Results, RenameCasesFailure,
                         testing::Values(Failure{"NotStarted",
                                                 {CommandResult::Kind::not_started, EAGAIN},
                                                 "cannot run ",
                                                 std::strerror(EAGAIN)},
                                         Failure{"NotRun",
                                                 {CommandResult::Kind::not_run, 127},
                                                 "",
                                                 "the shell could not run it (exit status 127)"},
                                         Failure{"RenKilled",
                                                 {CommandResult::Kind::ren_killed, 11},
                                                 "",
                                                 "ren was killed by signal 11"},
                                         Failure{"ShellKilled",
                                                 {CommandResult::Kind::shell_killed, 9},
                                                 "",
                                                 "its shell was killed by signal 9"}));

}  // namespace
