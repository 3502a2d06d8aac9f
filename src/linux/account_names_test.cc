#include "account_names.h"

#include <gtest/gtest.h>

namespace {

const char* const kPasswd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "broken\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
    "alice:x:1000:1000::/home/alice:/bin/sh\n"
    ":x:1001:1001::/:/bin/sh\n";

TEST(NameIn, IsTheNameOfTheLineWithTheId) {
  EXPECT_EQ(name_in(kPasswd, 0), "root");
  EXPECT_EQ(name_in(kPasswd, 1000), "alice");
  EXPECT_EQ(name_in(kPasswd, 65534), "nobody");
}

TEST(NameIn, IsNothingWhereNoLineNamesTheId) {
  EXPECT_EQ(name_in(kPasswd, 100), std::nullopt);
  EXPECT_EQ(name_in(kPasswd, 1001), std::nullopt);  // a line without a name
  EXPECT_EQ(name_in("", 0), std::nullopt);
}

}  // namespace
