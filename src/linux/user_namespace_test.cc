#include "user_namespace.h"

#include <gtest/gtest.h>

namespace {

TEST(MapsEveryId, OnlyWhereTheMapHoldsThemAll) {
  EXPECT_TRUE(maps_every_id("         0          0 4294967295\n"));
  EXPECT_TRUE(maps_every_id("0 0 1000\n1000 1000 4294966295\n"));
  // Every id, but not each as itself: still every one.
  EXPECT_TRUE(maps_every_id("0 1 4294967295\n"));
  EXPECT_FALSE(maps_every_id("0 0 65536\n"));
  // unshare --map-user=65534, and a rootless container's map.
  EXPECT_FALSE(maps_every_id("65534 1000 1\n"));
  EXPECT_FALSE(maps_every_id("0 1000 1\n1 100000 65536\n"));
  EXPECT_FALSE(maps_every_id(""));
}

TEST(UserNamespace, TheOverflowIdsStandForManyOnlyWhereIdsAreLeftOut) {
  UserNamespace ids;
  ids.overflow_uid = 65534;
  ids.overflow_gid = 65533;
  EXPECT_FALSE(uid_stands_for_many(ids, 65534));
  ids.maps_every_uid = false;
  EXPECT_TRUE(uid_stands_for_many(ids, 65534));
  EXPECT_FALSE(uid_stands_for_many(ids, 65533));
  EXPECT_FALSE(gid_stands_for_many(ids, 65533));
  ids.maps_every_gid = false;
  EXPECT_TRUE(gid_stands_for_many(ids, 65533));
  EXPECT_FALSE(gid_stands_for_many(ids, 65534));
}

}  // namespace
