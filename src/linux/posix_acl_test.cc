#include "posix_acl.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scratch_dir.h"

// Found by argument-dependent lookup, as Grant is.
bool operator==(const Grant& a, const Grant& b) {
  return a.id == b.id && a.perms == b.perms;
}

void PrintTo(const Grant& grant, std::ostream* os) {
  *os << grant.id << ":" << grant.perms;
}

namespace {

constexpr uint16_t kOwner = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                   kOther = 0x20;
constexpr uint32_t kNoId = 0xffffffff;

TEST(ParseAccessAcl, TakesGrantsFromTheAcl) {
  const std::optional<AccessAcl> acl = parse_access_acl(acl_value({{kOwner, 7, kNoId},
                                                                   {kUser, 7, 65534},
                                                                   {kUser, 5, 65533},
                                                                   {kGroupObj, 5, kNoId},
                                                                   {kGroup, 6, 50},
                                                                   {kMask, 7, kNoId},
                                                                   {kOther, 5, kNoId}}));
  ASSERT_TRUE(acl);
  EXPECT_EQ(acl->owning_group, 5u);  // the owning group may only read, whatever the mask
  EXPECT_EQ(acl->users, (std::vector<Grant>{{65534, 7}, {65533, 5}}));
  EXPECT_EQ(acl->groups, (std::vector<Grant>{{50, 6}}));
}

TEST(ParseAccessAcl, AppliesTheMask) {
  const std::optional<AccessAcl> acl = parse_access_acl(acl_value({{kOwner, 7, kNoId},
                                                                   {kUser, 7, 65534},
                                                                   {kGroupObj, 7, kNoId},
                                                                   {kGroup, 3, 50},
                                                                   {kMask, 5, kNoId},
                                                                   {kOther, 5, kNoId}}));
  ASSERT_TRUE(acl);
  EXPECT_EQ(acl->owning_group, 5u);
  EXPECT_EQ(acl->users, (std::vector<Grant>{{65534, 5}}));
  EXPECT_EQ(acl->groups, (std::vector<Grant>{{50, 1}}));
}

TEST(ParseAccessAcl, RefusesWhatIsNotOne) {
  for (const std::string& value :
       {std::string(), std::string("\3\0\0\0", 4), acl_value({{kOwner, 7, kNoId}}).substr(0, 9)}) {
    EXPECT_FALSE(parse_access_acl(value)) << value.size();
  }
}

}  // namespace
