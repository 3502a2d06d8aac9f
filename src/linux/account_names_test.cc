#include "account_names.h"

#include <gtest/gtest.h>

namespace {

const char* const kPasswd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "broken\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
    "alice:x:1000:1000::/home/alice:/bin/sh\n"
    "al:x:1002:1002::/home/al:/bin/sh\n"
    "alices:x:1003:1003::/home/alices:/bin/sh\n"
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

const char* const kGroup =
    "root:x:0:\n"
    "team:x:50:alice,bob\n"
    "alice:x:1000:\n"
    "empty:x:60:\n"
    "bad:x:x:alice\n"
    "others:x:70:bob,alice\n";

TEST(GroupsIn, AreThePrimaryGroupAndThoseThatListTheUser) {
  EXPECT_EQ(groups_in(kPasswd, kGroup, 1000), (std::vector<gid_t>{1000, 50, 70}));
  EXPECT_EQ(groups_in(kPasswd, kGroup, 0), (std::vector<gid_t>{0}));
}

// A member list names whole names: neither a name that begins another nor one that another
// begins is the other.
TEST(GroupsIn, AreThoseThatListTheUsersWholeName) {
  EXPECT_EQ(groups_in(kPasswd, kGroup, 1002), (std::vector<gid_t>{1002}));
  EXPECT_EQ(groups_in(kPasswd, kGroup, 1003), (std::vector<gid_t>{1003}));
  EXPECT_EQ(groups_in(kPasswd, "team:x:50:alices\nothers:x:70:al,bob\n", 1000),
            (std::vector<gid_t>{1000}));
}

TEST(GroupsIn, AreNothingForAUserThatIsNotNamed) {
  EXPECT_EQ(groups_in(kPasswd, kGroup, 4242), std::nullopt);
}

}  // namespace
