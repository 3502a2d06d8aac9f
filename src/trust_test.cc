#include "trust.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

struct Case {
  const char* name;
  mode_t mode;  // file type and permission bits
  uid_t owner;
  gid_t group;
  std::vector<uid_t> acl_users;   // users an ACL lets write
  std::vector<gid_t> acl_groups;  // groups an ACL lets write
  const char* expected;           // why it cannot be trusted, after "/p "; empty where it can
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WhyUntrusted : public testing::TestWithParam<Case> {};

// Root and the users 1000 and 1001 (who runs caseren, who owns it) are trusted, and the group 1000
// may write, as caseren's own path lets it. Group 0 is root's, in /etc/group everywhere.
TEST_P(WhyUntrusted, AllowsOnlyWhatNobodyElseCouldChange) {
  const Case& c = GetParam();
  Entry entry;
  entry.path = "/p";
  entry.mode = c.mode;
  entry.owner = c.owner;
  entry.group = c.group;
  entry.group_can_write = (c.mode & S_IWGRP) != 0;
  entry.acl_users = c.acl_users;
  entry.acl_groups = c.acl_groups;
  const std::string expected = *c.expected != '\0' ? std::string("/p ") + c.expected : "";
  EXPECT_EQ(why_untrusted(entry, Trusted{{0, 1000, 1001}, {1000}}), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WhyUntrusted,
    testing::Values(
        Case{"FileOfRoot", S_IFREG | 0755, 0, 0, {}, {}, ""},
        Case{"FileOfTheUser", S_IFREG | 0700, 1000, 1000, {}, {}, ""},
        Case{"FileOfTheProgramsOwner", S_IFREG | 0755, 1001, 1001, {}, {}, ""},
        Case{"FileOfAnotherUser", S_IFREG | 0755, 65534, 0, {}, {}, "is owned by uid 65534"},
        Case{"FolderOfAnotherUser", S_IFDIR | 0700, 65534, 0, {}, {}, "is owned by uid 65534"},
        Case{"FileWritableByOthers",
             S_IFREG | 0757,
             0,
             0,
             {},
             {},
             "is writable by others: chmod o-w /p"},
        Case{"FolderWritableByOthers",
             S_IFDIR | 0777,
             0,
             0,
             {},
             {},
             "is writable by others: chmod o-w /p"},
        Case{"FolderWithTheStickyBit", S_IFDIR | 01777, 0, 0, {}, {}, ""},
        Case{"StickyFolderOfTheUser", S_IFDIR | 01777, 1000, 0, {}, {}, ""},
        Case{"StickyFolderOfAnotherUser",
             S_IFDIR | 01777,
             65534,
             0,
             {},
             {},
             "is owned by uid 65534"},
        Case{"FileWithTheStickyBit",
             S_IFREG | 01777,
             0,
             0,
             {},
             {},
             "is writable by others: chmod o-w /p"},
        Case{"FolderWritableByTheGroupOfTheProgramsPath", S_IFDIR | 0775, 1000, 1000, {}, {}, ""},
        Case{"FolderOfRootWritableByTheGroupOfTheProgramsPath",
             S_IFDIR | 02775,
             0,
             1000,
             {},
             {},
             ""},
        Case{"FolderOfRootWritableByAnotherGroup",
             S_IFDIR | 02775,
             0,
             0,
             {},
             {},
             "is writable by group root, which caseren's own path is not: chmod g-w /p"},
        Case{"FileOfTheUserWritableByAnotherGroup",
             S_IFREG | 0770,
             1000,
             0,
             {},
             {},
             "is writable by group root, which caseren's own path is not: chmod g-w /p"},
        Case{"GroupOfAnyNumber",
             S_IFREG | 0770,
             1000,
             4000000000u,
             {},
             {},
             "is writable by group 4000000000, which caseren's own path is not: chmod g-w /p"},
        Case{"WritableByAnotherUserThroughAnAcl",
             S_IFDIR | 0775,
             0,
             1000,
             {65534},
             {},
             "is writable by uid 65534 through an ACL: setfacl -x u:65534 /p"},
        Case{"WritableByTheUserThroughAnAcl",
             S_IFDIR | 0775,
             0,
             1000,
             {1000},
             {},
             "is writable by uid 1000 through an ACL: setfacl -x u:1000 /p"},
        Case{"WritableByAGroupThroughAnAcl",
             S_IFDIR | 0775,
             0,
             1000,
             {},
             {0},
             "is writable by group root through an ACL: setfacl -x g:root /p"},
        Case{"LinkOfTheUser", S_IFLNK | 0777, 1000, 0, {}, {}, ""},
        Case{"LinkOfAnotherUser", S_IFLNK | 0777, 65534, 0, {}, {}, "is owned by uid 65534"}));

constexpr uint32_t kOwner = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                   kOther = 0x20, kNoId = 0xffffffff;

Entry described(const std::string& value) {
  struct stat st = {};
  st.st_mode = S_IFDIR | 0775;  // with an ACL, the group bits are its mask
  Entry entry;
  EXPECT_TRUE(describe_entry("/p", st, &value, entry));
  return entry;
}

TEST(DescribeEntry, TakesWritersFromTheAcl) {
  const Entry entry = described(acl_value({{kOwner, 7, kNoId},
                                           {kUser, 7, 65534},
                                           {kUser, 5, 65533},
                                           {kGroupObj, 5, kNoId},
                                           {kGroup, 6, 50},
                                           {kMask, 7, kNoId},
                                           {kOther, 5, kNoId}}));
  EXPECT_FALSE(entry.group_can_write);  // the owning group may only read, whatever the mask
  EXPECT_EQ(entry.acl_users, std::vector<uid_t>{65534});
  EXPECT_EQ(entry.acl_groups, std::vector<gid_t>{50});
}

TEST(DescribeEntry, CountsNoWriterThatTheMaskHolds) {
  const Entry entry = described(acl_value({{kOwner, 7, kNoId},
                                           {kUser, 7, 65534},
                                           {kGroupObj, 7, kNoId},
                                           {kMask, 5, kNoId},
                                           {kOther, 5, kNoId}}));
  EXPECT_FALSE(entry.group_can_write);
  EXPECT_TRUE(entry.acl_users.empty());
}

TEST(DescribeEntry, RefusesAnAclItCannotRead) {
  struct stat st = {};
  Entry entry;
  for (const std::string& value :
       {std::string(), std::string("\3\0\0\0", 4), acl_value({{kOwner, 7, kNoId}}).substr(0, 9)}) {
    EXPECT_FALSE(describe_entry("/p", st, &value, entry)) << value.size();
  }
}

}  // namespace
