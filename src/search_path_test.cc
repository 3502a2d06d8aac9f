#include "search_path.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

TEST(HelperDirFor, IsLibexecBesideBin) {
  EXPECT_EQ(helper_dir_for("/opt/caseren/bin/caseren"), "/opt/caseren/libexec/caseren");
  EXPECT_EQ(helper_dir_for("/bin/caseren"), "/libexec/caseren");
}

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

TEST(FitsSearchPath, TakesOnlyAbsoluteFoldersWithoutAColonOrPercent) {
  EXPECT_TRUE(fits_search_path("/opt/c/libexec/caseren"));
  EXPECT_TRUE(fits_search_path("/"));
  for (const char* dir : {"", "libexec/caseren", "./libexec", "/opt/a:b/libexec/caseren",
                          "/tmp/p%func/libexec/caseren", "/opt/c%builtin"}) {
    EXPECT_FALSE(fits_search_path(dir)) << dir;
  }
}

}  // namespace
