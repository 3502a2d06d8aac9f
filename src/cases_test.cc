#include "cases.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records the lines it is handed; refuses more than a few dozen, so that a loop that runs past
// its end fails instead of running on.
struct Recorder {
  std::vector<std::string> lines;

  CommandRunner runner() {
    return [this](const char* line) {
      if (lines.size() == 50) {
        throw std::runtime_error("too many commands");
      }
      lines.emplace_back(line);
    };
  }
};

TEST(RenameCases, RunsInputThenOutputCommandOfEachCaseInOrder) {
  Recorder r;
  rename_cases(1, 3, r.runner());
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "ren 1.in.txt .1.in",
                         "ren 1.out.txt .1.out",
                         "ren 2.in.txt .2.in",
                         "ren 2.out.txt .2.out",
                         "ren 3.in.txt .3.in",
                         "ren 3.out.txt .3.out",
                     }));
}

TEST(RenameCases, WritesCaseNumbersWithoutLeadingZeros) {
  Recorder r;
  rename_cases(1, 10, r.runner());
  ASSERT_EQ(r.lines.size(), 20u);
  EXPECT_EQ(r.lines[18], "ren 10.in.txt .10.in");
  EXPECT_EQ(r.lines[19], "ren 10.out.txt .10.out");
}

TEST(RenameCases, RunsNothingForACountBelowOne) {
  for (int n : {0, -1, INT_MIN}) {
    Recorder r;
    rename_cases(1, n, r.runner());
    EXPECT_TRUE(r.lines.empty()) << "count " << n;
  }
}

TEST(RenameCases, EndsAfterTheGreatestCaseNumber) {
  Recorder r;
  rename_cases(INT_MAX - 1, INT_MAX, r.runner());
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "ren 2147483646.in.txt .2147483646.in",
                         "ren 2147483646.out.txt .2147483646.out",
                         "ren 2147483647.in.txt .2147483647.in",
                         "ren 2147483647.out.txt .2147483647.out",
                     }));
}

}  // namespace
