#include "helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace {

TEST(HelperDirFor, IsLibexecBesideBin) {
  EXPECT_EQ(helper_dir_for("/opt/caseren/bin/caseren"), "/opt/caseren/libexec/caseren");
  EXPECT_EQ(helper_dir_for("/bin/caseren"), "/libexec/caseren");
}

// A user that this machine's /etc/passwd names, with its primary group: neither root, nor the
// user running the tests, nor the overflow uid.
std::optional<std::pair<uid_t, gid_t>> another_named_user() {
  std::ifstream passwd("/etc/passwd");
  std::string line;
  while (std::getline(passwd, line)) {
    std::istringstream fields(line);
    std::string name, password, uid, gid;
    if (std::getline(fields, name, ':') && std::getline(fields, password, ':') &&
        std::getline(fields, uid, ':') && std::getline(fields, gid, ':') && !name.empty() &&
        !uid.empty() && uid.find_first_not_of("0123456789") == std::string::npos && !gid.empty() &&
        gid.find_first_not_of("0123456789") == std::string::npos) {
      const uid_t user = static_cast<uid_t>(std::stoul(uid));
      if (user != 0 && user != geteuid() && user != 65534) {
        return std::pair(user, static_cast<gid_t>(std::stoul(gid)));
      }
    }
  }
  return std::nullopt;
}

EntryFacts folder_or_file(const std::string& path, mode_t mode, uid_t owner, gid_t group) {
  EntryFacts entry;
  entry.path = path;
  entry.mode = mode;
  entry.owner = owner;
  entry.group = group;
  entry.group_perms = (mode >> 3) & 7;
  entry.mount = 1;
  return entry;
}

// The owner of a folder on caseren's way reaches it through a folder that only its group may
// search, by the groups that the system's database gives it: it could replace caseren there.
TEST(WhomToTrust, TakesTheGroupsOfAFoldersOwnerFromTheDatabase) {
  const std::optional<std::pair<uid_t, gid_t>> user = another_named_user();
  if (!user) {
    GTEST_SKIP() << "needs a user in /etc/passwd besides root, the overflow uid and the user "
                    "running the tests";
  }
  const auto [uid, gid] = *user;
  OwnProgram own;
  own.path = "/srv/bin/caseren";
  own.owner = 0;
  own.way = {folder_or_file("/", S_IFDIR | 0755, 0, 0),
             folder_or_file("/srv", S_IFDIR | 0750, 0, gid),
             folder_or_file("/srv/bin", S_IFDIR | 0755, uid, gid),
             folder_or_file("/srv/bin/caseren", S_IFREG | 0755, 0, 0)};
  const Trusted trusted = whom_to_trust(own);
  EXPECT_NE(std::find(trusted.users.begin(), trusted.users.end(), uid), trusted.users.end())
      << "uid " << uid << " of group " << gid;
  // Where its group may not search /srv, it could not.
  own.way[1].mode = S_IFDIR | 0700;
  own.way[1].group_perms = 0;
  const Trusted barred = whom_to_trust(own);
  EXPECT_EQ(std::find(barred.users.begin(), barred.users.end(), uid), barred.users.end())
      << "uid " << uid << " of group " << gid;
}

}  // namespace
