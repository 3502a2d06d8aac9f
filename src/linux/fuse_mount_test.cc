#include "fuse_mount.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const std::string kMountinfo =
    "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "67 22 0:41 / /srv/my\\040files rw,nosuid,nodev master:7 - fuse.sshfs me@host:/ "
    "rw,user_id=1000,group_id=1000,allow_other\n"
    "68 22 0:42 / /mnt/disk rw - fuseblk /dev/sdb1 rw,user_id=0,group_id=0\n"
    "69 22 0:43 / /mnt/odd rw - fuse.odd odd rw,user_id=12x,group_id=0\n"
    "70 22 0:44 / /mnt/tmp rw - tmpfs tmpfs rw,user_id=5\n";

TEST(IsFuse, IsTheFuseMagicNumberAlone) {
  EXPECT_TRUE(is_fuse(0x65735546));   // FUSE_SUPER_MAGIC, which fuseblk shows too
  EXPECT_FALSE(is_fuse(0x65735543));  // FUSECTL_SUPER_MAGIC, the control file system
  EXPECT_FALSE(is_fuse(0x01021994));  // TMPFS_MAGIC
  EXPECT_FALSE(is_fuse(0xEF53));      // EXT4_SUPER_MAGIC
}

TEST(FuseUserId, IsTheMountsUserIdOption) {
  EXPECT_EQ(fuse_user_id(kMountinfo, 67), std::optional<uid_t>(1000));
  EXPECT_EQ(fuse_user_id(kMountinfo, 68), std::optional<uid_t>(0));
}

TEST(FuseUserId, IsNothingWhereTheMountCannotTell) {
  EXPECT_EQ(fuse_user_id(kMountinfo, 22), std::nullopt);  // not FUSE
  EXPECT_EQ(fuse_user_id(kMountinfo, 69), std::nullopt);  // not a number
  EXPECT_EQ(fuse_user_id(kMountinfo, 70), std::nullopt);  // not FUSE, whatever it says
  EXPECT_EQ(fuse_user_id(kMountinfo, 99), std::nullopt);  // not there
}

}  // namespace
