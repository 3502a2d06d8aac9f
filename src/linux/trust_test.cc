#include "trust.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// An entry at `path` with the mode `mode`, owned by `owner` and `group`, on the mount 1; the
// owning group's permissions are those of the mode.
EntryFacts entry_of(const std::string& path, mode_t mode, uid_t owner, gid_t group,
                    std::vector<Grant> acl_users = {}, std::vector<Grant> acl_groups = {}) {
  EntryFacts entry;
  entry.path = path;
  entry.mode = mode;
  entry.owner = owner;
  entry.group = group;
  entry.group_perms = (mode >> 3) & 7;
  entry.acl_users = std::move(acl_users);
  entry.acl_groups = std::move(acl_groups);
  entry.mount = 1;
  return entry;
}

// An entry of root's, mode 0755, reached through a mount that is idmapped, or that cannot be told
// from one (nothing).
EntryFacts idmapped_entry(mode_t mode, std::optional<bool> idmapped) {
  EntryFacts entry = entry_of("/p", mode, 0, 0);
  entry.idmapped = idmapped;
  return entry;
}

EntryFacts fuse_entry(std::optional<uid_t> fuse_owner) {
  EntryFacts entry = entry_of("/p", S_IFDIR | 0755, 0, 0);
  entry.on_fuse = true;
  entry.fuse_owner = fuse_owner;
  return entry;
}

// A user namespace whose maps leave ids out, as unshare -r, -U or --map-user=65534 make.
UserNamespace partly_mapping() {
  UserNamespace ids;
  ids.maps_every_uid = false;
  ids.maps_every_gid = false;
  ids.is_first = false;
  return ids;
}

using Cause = Distrust::Cause;

struct Case {
  const char* name;
  EntryFacts entry;
  std::optional<Distrust> expected;
  Place place = Place::on_the_helpers_way;
  UserNamespace ids = {};
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WhyUntrusted : public testing::TestWithParam<Case> {};

// Root and the users 1000 and 1001 (who runs caseren, who owns it) are trusted, and the user
// 1002, who could change caseren's own path; and the group 1000, which could.
TEST_P(WhyUntrusted, AllowsOnlyWhatNobodyElseCouldChange) {
  const Case& c = GetParam();
  Trusted trusted;
  trusted.you = 1000;
  trusted.program_owner = 1001;
  trusted.users = {0, 1000, 1001, 1002};
  trusted.groups = {1000};
  trusted.ids = c.ids;
  const std::optional<Distrust> why = why_untrusted(c.entry, trusted, c.place);
  ASSERT_EQ(why.has_value(), c.expected.has_value());
  if (why) {
    EXPECT_EQ(static_cast<int>(why->cause), static_cast<int>(c.expected->cause));
    EXPECT_EQ(why->id, c.expected->id);
  }
}

const std::optional<Distrust> kTrusted = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Entries, WhyUntrusted,
    testing::Values(
        Case{"FileOfRoot", entry_of("/p", S_IFREG | 0755, 0, 0), kTrusted},
        Case{"FileOfTheUser", entry_of("/p", S_IFREG | 0700, 1000, 1000), kTrusted},
        Case{"FileOfTheProgramsOwner", entry_of("/p", S_IFREG | 0755, 1001, 1001), kTrusted},
        Case{"FileOfAUserWhoCouldChangeCaseren", entry_of("/p", S_IFREG | 0755, 1002, 0), kTrusted},
        Case{"FileOfAnotherUser", entry_of("/p", S_IFREG | 0755, 2004, 0),
             Distrust{Cause::owner_untrusted, 2004}},
        Case{"FolderOfAnotherUser", entry_of("/p", S_IFDIR | 0700, 2004, 0),
             Distrust{Cause::owner_untrusted, 2004}},
        Case{"FileWritableByOthers", entry_of("/p", S_IFREG | 0757, 0, 0),
             Distrust{Cause::others_may_write}},
        Case{"FolderWritableByOthers", entry_of("/p", S_IFDIR | 0777, 0, 0),
             Distrust{Cause::others_may_write}},
        // Write without search changes no entry of a folder.
        Case{"FolderThatOthersMayWriteButNotSearch", entry_of("/p", S_IFDIR | 0756, 0, 0),
             kTrusted},
        Case{"FolderWithTheStickyBit", entry_of("/p", S_IFDIR | 01777, 0, 0), kTrusted},
        Case{"StickyFolderOfTheUser", entry_of("/p", S_IFDIR | 01777, 1000, 0), kTrusted},
        Case{"StickyFolderOfAnotherUser", entry_of("/p", S_IFDIR | 01777, 2004, 0),
             Distrust{Cause::owner_untrusted, 2004}},
        Case{"FileWithTheStickyBit", entry_of("/p", S_IFREG | 01777, 0, 0),
             Distrust{Cause::others_may_write}},
        // Once the helper is gone, anyone who may write to the folder that holds it could put
        // another there, sticky bit or not; and so for the folders on the way to a program that
        // the kernel opens by its path at every command.
        Case{"StickyFolderThatHoldsTheHelper", entry_of("/p", S_IFDIR | 01777, 0, 0),
             Distrust{Cause::others_may_write}, Place::holds_the_helper},
        Case{"StickyFolderThatHoldsTheHelperWritableByAGroup",
             entry_of("/p", S_IFDIR | 01775, 0, 0), Distrust{Cause::group_may_write, 0},
             Place::holds_the_helper},
        Case{"StickyFolderThatHoldsTheHelperWritableThroughAnAcl",
             entry_of("/p", S_IFDIR | 01775, 0, 1000, {{2004, 7}}),
             Distrust{Cause::user_may_write_by_acl, 2004}, Place::holds_the_helper},
        Case{"StickyFolderThatHoldsTheHelperWritableByTheProgramsGroup",
             entry_of("/p", S_IFDIR | 01775, 0, 1000), kTrusted, Place::holds_the_helper},
        Case{"StickyFolderOnTheShellsWay", entry_of("/p", S_IFDIR | 01777, 0, 0),
             Distrust{Cause::others_may_write}, Place::on_a_programs_way},
        Case{"FolderWritableByTheGroupOfTheProgramsPath",
             entry_of("/p", S_IFDIR | 0775, 1000, 1000), kTrusted},
        Case{"FolderOfRootWritableByTheGroupOfTheProgramsPath",
             entry_of("/p", S_IFDIR | 02775, 0, 1000), kTrusted},
        Case{"FolderOfRootWritableByAnotherGroup", entry_of("/p", S_IFDIR | 02775, 0, 0),
             Distrust{Cause::group_may_write, 0}},
        Case{"FileOfTheUserWritableByAnotherGroup", entry_of("/p", S_IFREG | 0770, 1000, 0),
             Distrust{Cause::group_may_write, 0}},
        Case{"GroupOfAnyNumber", entry_of("/p", S_IFREG | 0770, 1000, 4000000000u),
             Distrust{Cause::group_may_write, 4000000000u}},
        Case{"WritableByAnotherUserThroughAnAcl",
             entry_of("/p", S_IFDIR | 0775, 0, 1000, {{2004, 7}}),
             Distrust{Cause::user_may_write_by_acl, 2004}},
        Case{"WritableByTheUserThroughAnAcl", entry_of("/p", S_IFDIR | 0775, 0, 1000, {{1000, 7}}),
             kTrusted},
        Case{"WritableThroughAnAclByAUserWhoCanChangeTheProgram",
             entry_of("/p", S_IFDIR | 0775, 0, 1000, {{1002, 7}}), kTrusted},
        Case{"ReadableByAnotherUserThroughAnAcl",
             entry_of("/p", S_IFDIR | 0755, 0, 1000, {{2004, 5}}), kTrusted},
        Case{"WritableByAGroupThroughAnAcl", entry_of("/p", S_IFDIR | 0775, 0, 1000, {}, {{0, 7}}),
             Distrust{Cause::group_may_write_by_acl, 0}},
        Case{"SharedByAnAclWithTheGroupOfTheProgramsPath",
             entry_of("/p", S_IFDIR | 0755, 0, 0, {}, {{1000, 7}}), kTrusted},
        Case{"LinkOfTheUser", entry_of("/p", S_IFLNK | 0777, 1000, 0), kTrusted},
        Case{"LinkOfAnotherUser", entry_of("/p", S_IFLNK | 0777, 2004, 0),
             Distrust{Cause::owner_untrusted, 2004}},
        // An idmapped mount shows another owner than the file's own, who may change it by another
        // path: nobody is trusted with it, wherever it stands.
        Case{"FolderOnAnIdmappedMount", idmapped_entry(S_IFDIR | 0755, true),
             Distrust{Cause::idmapped_mount}},
        Case{"FileOnAnIdmappedMount", idmapped_entry(S_IFREG | 0755, true),
             Distrust{Cause::idmapped_mount}},
        Case{"LinkOnAnIdmappedMount", idmapped_entry(S_IFLNK | 0777, true),
             Distrust{Cause::idmapped_mount}},
        Case{"StickyFolderOnAnIdmappedMount", idmapped_entry(S_IFDIR | 01777, true),
             Distrust{Cause::idmapped_mount}},
        Case{"FolderThatHoldsTheHelperOnAnIdmappedMount", idmapped_entry(S_IFDIR | 0755, true),
             Distrust{Cause::idmapped_mount}, Place::holds_the_helper},
        Case{"OnTheShellsWayOnAnIdmappedMount", idmapped_entry(S_IFREG | 0755, true),
             Distrust{Cause::idmapped_mount}, Place::on_a_programs_way},
        Case{"OnAFuseFileSystemOfRootIdmapped",
             [] {
               EntryFacts entry = fuse_entry(0);
               entry.idmapped = true;
               return entry;
             }(),
             Distrust{Cause::idmapped_mount}},
        Case{"OnAMountThatCannotBeToldFromAnIdmappedOne",
             idmapped_entry(S_IFDIR | 0755, std::nullopt), Distrust{Cause::idmapped_unknown}},
        Case{"OnTheShellsWayOnAMountThatCannotBeTold",
             idmapped_entry(S_IFREG | 0755, std::nullopt), Distrust{Cause::idmapped_unknown},
             Place::on_a_programs_way},
        Case{"OnAMountThatIsNoIdmappedOne", idmapped_entry(S_IFDIR | 0755, false), kTrusted},
        Case{"OnAFuseFileSystemOfRoot", fuse_entry(0), kTrusted},
        Case{"OnAFuseFileSystemOfAnotherUser", fuse_entry(2004),
             Distrust{Cause::fuse_owner_untrusted, 2004}},
        Case{"OnAFuseFileSystemOfNobodyKnown", fuse_entry(std::nullopt),
             Distrust{Cause::fuse_owner_unknown}},
        // In the first user namespace, 65534 is one user like any other.
        Case{"OwnedByTheOverflowUidWhereEveryIdIsMapped", entry_of("/p", S_IFDIR | 0755, 65534, 0),
             Distrust{Cause::owner_untrusted, 65534}},
        // Where a namespace leaves ids out, 65534 stands for every user it does not map.
        Case{"OwnedByTheOverflowUid", entry_of("/p", S_IFDIR | 0755, 65534, 0),
             Distrust{Cause::owner_stands_for_many, 65534}, Place::on_the_helpers_way,
             partly_mapping()},
        Case{"WritableByTheOverflowGid", entry_of("/p", S_IFDIR | 0775, 0, 65534),
             Distrust{Cause::group_stands_for_many, 65534}, Place::on_the_helpers_way,
             partly_mapping()},
        Case{"WritableByTheOverflowGidThroughAnAcl",
             entry_of("/p", S_IFDIR | 0755, 0, 0, {}, {{65534, 7}}),
             Distrust{Cause::group_stands_for_many, 65534}, Place::on_the_helpers_way,
             partly_mapping()},
        // There an ACL names those it does not map as (uid_t)-1.
        Case{"WritableThroughAnAclByAnUnmappedUser",
             entry_of("/p", S_IFDIR | 0775, 0, 1000, {{0xffffffffu, 7}}),
             Distrust{Cause::unmapped_user_may_write, 0xffffffffu}, Place::on_the_helpers_way,
             partly_mapping()},
        Case{"WritableThroughAnAclByAnUnmappedGroup",
             entry_of("/p", S_IFDIR | 0755, 0, 0, {}, {{0xffffffffu, 7}}),
             Distrust{Cause::unmapped_group_may_write, 0xffffffffu}, Place::on_the_helpers_way,
             partly_mapping()},
        Case{"OnAFuseFileSystemInAUserNamespace", fuse_entry(0),
             Distrust{Cause::fuse_in_a_user_namespace}, Place::on_the_helpers_way,
             partly_mapping()}));

// Who owns what, as the walk meets the path /home/u/bin/caseren of a program owned by the user
// 1000; `home_mode` and `bin_mode` are those of /home/u and /home/u/bin.
std::vector<EntryFacts> own_path(mode_t home_mode, mode_t bin_mode, mode_t program_mode = 0755) {
  return {entry_of("/", S_IFDIR | 0755, 0, 0), entry_of("/home", S_IFDIR | 0755, 0, 0),
          entry_of("/home/u", S_IFDIR | home_mode, 1000, 1000),
          entry_of("/home/u/bin", S_IFDIR | bin_mode, 1000, 1000),
          entry_of("/home/u/bin/caseren", S_IFREG | program_mode, 1000, 1000)};
}

const UserNamespace kFirstNamespace;

TEST(ChooseTrusted, TrustsRootTheUserAndTheProgramsOwnerWhoCouldChangeIt) {
  EXPECT_EQ(choose_trusted(2000, 1000, own_path(0755, 0755), kFirstNamespace).users,
            (std::vector<uid_t>{0, 2000, 1000}));
  EXPECT_EQ(choose_trusted(1000, std::nullopt, {}, kFirstNamespace).users,
            (std::vector<uid_t>{0, 1000}));
  EXPECT_EQ(choose_trusted(0, 0, {}, kFirstNamespace).users, (std::vector<uid_t>{0}));
}

// The owner of a program that it cannot change, nor anything on its way, could not run its code
// through caseren: it is no more trusted than anyone.
TEST(ChooseTrusted, NotTheProgramsOwnerWhereItCouldChangeNothing) {
  std::vector<EntryFacts> path = own_path(0755, 0755);
  for (EntryFacts& entry : path) {
    entry.read_only = true;
  }
  EXPECT_EQ(choose_trusted(2000, 1000, path, kFirstNamespace).users, (std::vector<uid_t>{0, 2000}));
  // Nor where it cannot reach it: /home/u is another user's, and lets nobody else search it.
  path = own_path(0700, 0755);
  path[2].owner = 3000;
  EXPECT_EQ(choose_trusted(2000, 1000, path, kFirstNamespace).users,
            (std::vector<uid_t>{0, 2000, 3000}));
}

// In a sticky folder, the owner of the next entry may rename or remove it, as the folder's owner
// may: here caseren's owner, who cannot change the immutable program, could put another link in
// place of its own in /tmp.
TEST(ChooseTrusted, TheOwnerOfTheNextEntryInAStickyFolderWhoCouldReplaceIt) {
  std::vector<EntryFacts> path = {
      entry_of("/", S_IFDIR | 0755, 0, 0),         entry_of("/tmp", S_IFDIR | 01777, 0, 0),
      entry_of("/tmp/l", S_IFLNK | 0777, 1000, 0), entry_of("/", S_IFDIR | 0755, 0, 0),
      entry_of("/b", S_IFDIR | 0755, 0, 0),        entry_of("/b/caseren", S_IFREG | 0755, 1000, 0)};
  path.back().fixed = true;
  EXPECT_EQ(choose_trusted(2000, 1000, path, kFirstNamespace).users,
            (std::vector<uid_t>{0, 2000, 1000}));
  // Not where the link is another's, whom the sticky bit keeps it for.
  path[2].owner = 3000;
  EXPECT_EQ(choose_trusted(2000, 1000, path, kFirstNamespace).users, (std::vector<uid_t>{0, 2000}));
}

// Where the map leaves ids out, the overflow ids stand for many users and groups: the user
// running caseren too, where it shows as 65534, or the owner of its program. The uid map says so
// of users, and the gid map of groups.
TEST(ChooseTrusted, NeverTrustsTheOverflowIdsWhereTheyStandForMany) {
  std::vector<EntryFacts> path = own_path(0775, 0755);
  for (EntryFacts& entry : path) {
    entry.owner = 65534;
    entry.group = 65534;
  }
  const Trusted in_namespace = choose_trusted(65534, 65534, path, partly_mapping());
  EXPECT_EQ(in_namespace.users, (std::vector<uid_t>{0}));
  EXPECT_EQ(in_namespace.groups, std::vector<gid_t>{});
  EXPECT_EQ(choose_trusted(65534, 65534, path, kFirstNamespace).groups, std::vector<gid_t>{65534});
  UserNamespace users_mapped = partly_mapping();
  users_mapped.maps_every_uid = true;
  const Trusted by_uid_map = choose_trusted(65534, 65534, path, users_mapped);
  EXPECT_EQ(by_uid_map.users, (std::vector<uid_t>{0, 65534}));
  EXPECT_EQ(by_uid_map.groups, std::vector<gid_t>{});
}

// A user's groups, where the group database gives them, say whether it may reach a folder that
// only a group may search, and so change caseren beyond it.
TEST(ChooseTrusted, TakesTheGroupsThatTheDatabaseGivesAUser) {
  std::vector<EntryFacts> path = {entry_of("/", S_IFDIR | 0755, 0, 0),
                                  entry_of("/srv", S_IFDIR | 0750, 0, 50),
                                  entry_of("/srv/bin", S_IFDIR | 0755, 1002, 1002),
                                  entry_of("/srv/bin/caseren", S_IFREG | 0755, 1002, 1002)};
  EXPECT_EQ(choose_trusted(0, 1002, path, kFirstNamespace).users, (std::vector<uid_t>{0}));
  EXPECT_EQ(choose_trusted(0, 1002, path, kFirstNamespace, {{1002, {1002, 50}}}).users,
            (std::vector<uid_t>{0, 1002}));
  EXPECT_EQ(choose_trusted(0, 1002, path, kFirstNamespace, {{1002, {1002}}}).users,
            (std::vector<uid_t>{0}));
  // A group that it is in gives it the group's permissions, not others': here none.
  path[1] = entry_of("/srv", S_IFDIR | 0705, 0, 50);
  EXPECT_EQ(choose_trusted(0, 1002, path, kFirstNamespace, {{1002, {1002}}}).users,
            (std::vector<uid_t>{0, 1002}));
  EXPECT_EQ(choose_trusted(0, 1002, path, kFirstNamespace, {{1002, {1002, 50}}}).users,
            (std::vector<uid_t>{0}));
  // The kernel grants what one entry of its groups grants, not what they grant together: here
  // one lets it search, the other write.
  path[1] = entry_of("/srv", S_IFDIR | 0755, 0, 50, {}, {{60, kWrite}});
  path[1].group_perms = kSearch;
  path[1].mode = S_IFDIR | 0715;
  path[2] = entry_of("/srv/bin", S_IFDIR | 0755, 0, 0);
  path[3] = entry_of("/srv/bin/caseren", S_IFREG | 0755, 0, 0);
  EXPECT_EQ(choose_trusted(0, 1002, path, kFirstNamespace, {{1002, {50, 60}}}).users,
            (std::vector<uid_t>{0}));
  path[1].acl_groups = {{60, kWrite | kSearch}};
  EXPECT_EQ(choose_trusted(0, 1002, path, kFirstNamespace, {{1002, {50, 60}}}).users,
            (std::vector<uid_t>{0, 1002}));
}

struct GroupCase {
  const char* name;
  std::vector<EntryFacts> own_path;
  std::vector<gid_t> groups;  // those that can change the program
  std::vector<uid_t> users;   // besides root and the user 1000, who runs and owns it
};

void PrintTo(const GroupCase& c, std::ostream* os) {
  *os << c.name;
}

class ChooseTrustedGroups : public testing::TestWithParam<GroupCase> {};

TEST_P(ChooseTrustedGroups, CountsOnlyThoseThatCanChangeTheProgram) {
  const Trusted trusted = choose_trusted(1000, 1000, GetParam().own_path, kFirstNamespace);
  EXPECT_EQ(trusted.groups, GetParam().groups);
  std::vector<uid_t> users = {0, 1000};
  users.insert(users.end(), GetParam().users.begin(), GetParam().users.end());
  EXPECT_EQ(trusted.users, users);
}

std::vector<EntryFacts> with(std::vector<EntryFacts> path, size_t at, const EntryFacts& entry) {
  path[at] = entry;
  return path;
}

template <typename Change>
std::vector<EntryFacts> changed(std::vector<EntryFacts> path, size_t at, Change change) {
  change(path[at]);
  return path;
}

// /srv/team/bin/caseren, where /srv/team is shared by an ACL: `srv` is /srv as it stands.
std::vector<EntryFacts> team_path(const EntryFacts& srv, unsigned team_perms, unsigned user_perms) {
  return {
      entry_of("/", S_IFDIR | 0755, 0, 0), srv,
      entry_of("/srv/team", S_IFDIR | 0750, 1000, 1000, {{1002, user_perms}}, {{50, team_perms}}),
      entry_of("/srv/team/bin", S_IFDIR | 0755, 1000, 1000),
      entry_of("/srv/team/bin/caseren", S_IFREG | 0755, 1000, 1000)};
}

INSTANTIATE_TEST_SUITE_P(
    OwnPaths, ChooseTrustedGroups,
    testing::Values(
        GroupCase{"NoneWhereNoFolderLetsAGroupWrite", own_path(0755, 0755), {}, {}},
        GroupCase{"TheGroupThatMayWriteAFolder", own_path(0775, 0755), {1000}, {}},
        GroupCase{"TheGroupThatMayWriteTheProgram", own_path(0755, 0755, 0775), {1000}, {}},
        // Write without search changes no entry of a folder.
        GroupCase{"NotAGroupThatCannotSearchTheFolder", own_path(0765, 0755), {}, {}},
        GroupCase{"NotAGroupThatCannotReachTheFolder", own_path(0700, 0775), {}, {}},
        GroupCase{"NotAGroupThatCannotReachTheProgram", own_path(0700, 0755, 0775), {}, {}},
        // Nobody can replace another user's entry there.
        GroupCase{"NotTheGroupOfAStickyFolder", own_path(01775, 0755), {}, {}},
        GroupCase{"NotAGroupWhoseWayIsBarredAbove",
                  with(own_path(0775, 0755), 1, entry_of("/home", S_IFDIR | 0750, 0, 0)),
                  {},
                  {}},
        // Nobody can rename or remove a mount point, an entry marked immutable or append-only,
        // or one in a folder so marked or on a read-only mount: the group could not replace
        // what caseren runs through that folder.
        GroupCase{"NotAGroupWhoseFolderHoldsAMountPoint",
                  changed(own_path(0775, 0755), 3, [](EntryFacts& bin) { bin.mount = 2; }),
                  {},
                  {}},
        GroupCase{"NotAGroupWhoseFolderIsOnAMountThatCannotBeTold",
                  changed(own_path(0775, 0755), 3, [](EntryFacts& bin) { bin.mount.reset(); }),
                  {},
                  {}},
        GroupCase{"NotAGroupWhoseFolderHoldsAnImmutableEntry",
                  changed(own_path(0775, 0755), 3, [](EntryFacts& bin) { bin.fixed = true; }),
                  {},
                  {}},
        GroupCase{"NotAGroupWhoseFolderIsImmutable",
                  changed(own_path(0775, 0755), 2, [](EntryFacts& home) { home.fixed = true; }),
                  {},
                  {}},
        GroupCase{"NotAGroupWhoseFolderIsOnAReadOnlyMount",
                  changed(own_path(0775, 0755), 2, [](EntryFacts& home) { home.read_only = true; }),
                  {},
                  {}},
        GroupCase{"NotAGroupThatMayWriteAReadOnlyProgram",
                  changed(own_path(0755, 0755, 0775), 4,
                          [](EntryFacts& program) { program.read_only = true; }),
                  {},
                  {}},
        // Where its owner cannot change its mode, the owner bits alone say what the owner may.
        GroupCase{"NotAFolderOwnerWhomItsOwnModeBarsWhereItCannotChangeIt",
                  changed(changed(own_path(0070, 0755), 2,
                                  [](EntryFacts& home) {
                                    home.owner = 3000;
                                    home.fixed = true;
                                  }),
                          3, [](EntryFacts& bin) { bin.owner = 3000; }),
                  {},
                  {}},
        // A folder's owner may change its mode, and so replace what is in it.
        GroupCase{"TheOwnerOfAFolderOnTheWay",
                  changed(own_path(0755, 0755), 2, [](EntryFacts& home) { home.owner = 3000; }),
                  {},
                  {3000}},
        GroupCase{"TheTeamAndTheUserThatAnAclLetsWrite",
                  team_path(entry_of("/srv", S_IFDIR | 0755, 0, 0), 7, 7),
                  {50},
                  {1002}},
        GroupCase{"NotThoseThatAnAclLetsOnlyRead",
                  team_path(entry_of("/srv", S_IFDIR | 0755, 0, 0), 5, 5),
                  {},
                  {}},
        // A member of the team may be the user that the ACL names, who may only read.
        GroupCase{"NotATeamOneOfWhoseMembersMayBeBarred",
                  team_path(entry_of("/srv", S_IFDIR | 0755, 0, 0), 7, 5),
                  {},
                  {}},
        GroupCase{"TheTeamThatAnAclLetsReachTheFolder",
                  team_path(entry_of("/srv", S_IFDIR | 0750, 0, 0, {}, {{50, 5}}), 7, 7),
                  {50},
                  {}},
        GroupCase{"NotThoseThatCannotReachTheFolder",
                  team_path(entry_of("/srv", S_IFDIR | 0750, 0, 0), 7, 7),
                  {},
                  {}},
        // A user that may be in any group may be in one whose entry bars it, where others may
        // search.
        GroupCase{"NotAUserThatAGroupEntryMayBar",
                  team_path(entry_of("/srv", S_IFDIR | 0705, 0, 0), 7, 7),
                  {},
                  {}},
        // The walk begins again at / where an absolute link leads elsewhere: the folders
        // before it are not on the way to the program.
        GroupCase{
            "ByThePathThatALinkLeadsTo",
            {entry_of("/", S_IFDIR | 0755, 0, 0), entry_of("/a", S_IFDIR | 0700, 0, 0),
             entry_of("/a/l", S_IFLNK | 0777, 0, 0), entry_of("/", S_IFDIR | 0755, 0, 0),
             entry_of("/b", S_IFDIR | 0775, 0, 1000), entry_of("/b/caseren", S_IFREG | 0755, 0, 0)},
            {1000},
            {}}));

}  // namespace
