#include "helper.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Entry {
  const char* name;
  mode_t mode;  // file type and permission bits
  uid_t owner;
  const char* expected;  // why it cannot be trusted, after "/p "; empty where it can
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.name;
}

class WhyUntrusted : public testing::TestWithParam<Entry> {};

// Root and the users 1000 and 1001 (who runs caseren, who owns it) are trusted.
TEST_P(WhyUntrusted, AllowsOnlyWhatNobodyElseCouldChange) {
  const Entry& e = GetParam();
  struct stat st = {};
  st.st_mode = e.mode;
  st.st_uid = e.owner;
  const std::string expected = *e.expected != '\0' ? std::string("/p ") + e.expected : "";
  EXPECT_EQ(why_untrusted("/p", st, {0, 1000, 1001}), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WhyUntrusted,
    testing::Values(
        Entry{"FileOfRoot", S_IFREG | 0755, 0, ""},
        Entry{"FileOfTheUser", S_IFREG | 0700, 1000, ""},
        Entry{"FileOfTheProgramsOwner", S_IFREG | 0755, 1001, ""},
        Entry{"FileOfAnotherUser", S_IFREG | 0755, 65534, "is owned by uid 65534"},
        Entry{"FolderOfAnotherUser", S_IFDIR | 0700, 65534, "is owned by uid 65534"},
        Entry{"FileWritableByOthers", S_IFREG | 0757, 0, "is writable by others"},
        Entry{"FolderWritableByOthers", S_IFDIR | 0777, 0, "is writable by others"},
        Entry{"FolderWithTheStickyBit", S_IFDIR | 01777, 0, ""},
        Entry{"StickyFolderOfTheUser", S_IFDIR | 01777, 1000, ""},
        Entry{"StickyFolderOfAnotherUser", S_IFDIR | 01777, 65534, "is owned by uid 65534"},
        Entry{"FileWithTheStickyBit", S_IFREG | 01777, 0, "is writable by others"},
        Entry{"GroupWritableFolderOfRoot", S_IFDIR | 02775, 0, ""},
        Entry{"GroupWritableFileOfRoot", S_IFREG | 0775, 0, ""},
        Entry{"GroupWritableFolderOfTheUser", S_IFDIR | 0775, 1000, "is writable by its group"},
        Entry{"GroupWritableFileOfTheUser", S_IFREG | 0770, 1000, "is writable by its group"},
        Entry{"LinkOfTheUser", S_IFLNK | 0777, 1000, ""},
        Entry{"LinkOfAnotherUser", S_IFLNK | 0777, 65534, "is owned by uid 65534"}));

}  // namespace
