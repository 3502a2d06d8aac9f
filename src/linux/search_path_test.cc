#include "search_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string said(const std::optional<Problem>& problem) {
  return problem ? problem->text : "";
}

TEST(OffSearchPath, TakesOnlyAbsoluteFoldersWithoutAColonOrPercent) {
  EXPECT_FALSE(off_search_path("/opt/c/libexec/caseren"));
  EXPECT_FALSE(off_search_path("/"));
  EXPECT_FALSE(off_search_path("/proc/self/fd/3"));
  for (const char* dir : {"", "libexec/caseren", "./libexec"}) {
    EXPECT_EQ(said(off_search_path(dir)), "it is not an absolute path") << dir;
  }
  EXPECT_EQ(said(off_search_path("/opt/a:b/libexec/caseren")),
            "a ':' in its path keeps it off PATH");
  for (const char* dir : {"/tmp/p%func/libexec/caseren", "/opt/c%builtin"}) {
    EXPECT_EQ(said(off_search_path(dir)), "a '%' in its path keeps it off PATH") << dir;
  }
}

}  // namespace
