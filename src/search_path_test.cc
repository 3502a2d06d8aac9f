#include "search_path.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PathCase {
  const char* current;  // PATH as found; nullptr for unset
  const char* expected;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << (c.current != nullptr ? "PATH=" + std::string(c.current) : std::string("no PATH"));
}

class CommandSearchPath : public testing::TestWithParam<PathCase> {};

TEST_P(CommandSearchPath, PutsHelperFirstAndKeepsOnlyAbsoluteEntries) {
  const PathCase& c = GetParam();
  EXPECT_EQ(command_search_path("/opt/c/libexec/caseren", c.current, "/bin:/usr/bin"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CommandSearchPath,
    testing::Values(PathCase{"/usr/local/bin:/usr/bin",
                             "/opt/c/libexec/caseren:/usr/local/bin:/usr/bin"},
                    PathCase{nullptr, "/opt/c/libexec/caseren:/bin:/usr/bin"},
                    PathCase{"", "/opt/c/libexec/caseren:/bin:/usr/bin"},
                    PathCase{".:/usr/bin", "/opt/c/libexec/caseren:/usr/bin"},
                    PathCase{":/usr/bin::/bin:", "/opt/c/libexec/caseren:/usr/bin:/bin"},
                    PathCase{"bin:./tools:../x:/usr/bin", "/opt/c/libexec/caseren:/usr/bin"},
                    PathCase{".", "/opt/c/libexec/caseren"}));

TEST(WhyOffSearchPath, TakesOnlyAbsoluteFoldersWithoutAColonOrPercent) {
  EXPECT_EQ(why_off_search_path("/opt/c/libexec/caseren"), "");
  EXPECT_EQ(why_off_search_path("/"), "");
  EXPECT_EQ(why_off_search_path("/proc/self/fd/3"), "");
  for (const char* dir : {"", "libexec/caseren", "./libexec"}) {
    EXPECT_EQ(why_off_search_path(dir), "it is not an absolute path") << dir;
  }
  EXPECT_EQ(why_off_search_path("/opt/a:b/libexec/caseren"), "a ':' in its path keeps it off PATH");
  for (const char* dir : {"/tmp/p%func/libexec/caseren", "/opt/c%builtin"}) {
    EXPECT_EQ(why_off_search_path(dir), "a '%' in its path keeps it off PATH") << dir;
  }
}

}  // namespace
