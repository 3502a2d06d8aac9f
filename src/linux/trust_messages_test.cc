#include "trust_messages.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "account_names.h"

namespace {

// Ids that no system names.
constexpr uid_t kYou = 4000000001u, kOwner = 4000000002u, kOther = 4000000003u;

EntryFacts folder_at(const std::string& path) {
  EntryFacts entry;
  entry.path = path;
  entry.mode = S_IFDIR | 0755;
  return entry;
}

std::string text_for(Distrust::Cause cause, uid_t you, std::optional<uid_t> owner,
                     Place place = Place::on_the_helpers_way, uint32_t id = kOther) {
  Trusted trusted;
  trusted.you = you;
  trusted.program_owner = owner;
  trusted.users = {0, you};
  if (owner && id != *owner) {
    trusted.users.push_back(*owner);
  }
  return distrust_text(folder_at("/p"), Distrust{cause, id}, trusted, place);
}

using Cause = Distrust::Cause;

// Who may own it, as the message says: root, the user running caseren and its program's owner,
// each once.
TEST(DistrustText, SaysWhoMayOwnAnEntryOfAnotherUser) {
  const std::string start = "/p is owned by uid 4000000003, and may be owned only by ";
  EXPECT_EQ(text_for(Cause::owner_untrusted, kYou, kOwner),
            start + "root, you or caseren's owner, uid 4000000002");
  EXPECT_EQ(text_for(Cause::owner_untrusted, kYou, kYou), start + "root or you");
  EXPECT_EQ(text_for(Cause::owner_untrusted, kYou, 0), start + "root or you");
  EXPECT_EQ(text_for(Cause::owner_untrusted, kYou, std::nullopt), start + "root or you");
  EXPECT_EQ(text_for(Cause::owner_untrusted, 0, kOwner),
            start + "root or caseren's owner, uid 4000000002");
  EXPECT_EQ(text_for(Cause::owner_untrusted, 0, 0), start + "root");
}

// caseren's owner is trusted only where it could change caseren itself.
TEST(DistrustText, SaysWhereCaserensOwnerCouldNotChangeIt) {
  EXPECT_EQ(text_for(Cause::owner_untrusted, kYou, kOther, Place::on_the_helpers_way, kOther),
            "/p is owned by caseren's owner, uid 4000000003, who could not change caseren (it "
            "cannot reach it, or it is on a read-only mount or immutable), and may be owned only "
            "by root or you");
}

TEST(DistrustText, NamesAUserWhoHasAName) {
  const std::optional<std::string> root = user_name(0);
  if (!root) {
    GTEST_SKIP() << "needs /etc/passwd to name uid 0";
  }
  EXPECT_EQ(user_text(0), *root + " (uid 0)");
  EXPECT_EQ(user_text(kOther), "uid 4000000003");
}

// In a user namespace that leaves ids out, what to do differs for the user running caseren.
TEST(DistrustText, SaysWhatToDoInAUserNamespace) {
  EXPECT_EQ(text_for(Cause::owner_stands_for_many, kYou, kOwner),
            "/p is owned by uid 4000000003, which stands for every user that this user namespace "
            "does not map: run caseren outside it, or map that user");
  EXPECT_EQ(text_for(Cause::you_stand_for_many, kYou, kOwner),
            "/p is owned by uid 4000000003, your uid here, which also stands for every user that "
            "this user namespace does not map: map yourself as another uid");
}

TEST(DistrustText, SaysWhereAFolderHoldsTheHelper) {
  EXPECT_EQ(text_for(Cause::others_may_write, kYou, kOwner),
            "/p is writable by others: chmod o-w /p");
  EXPECT_EQ(text_for(Cause::others_may_write, kYou, kOwner, Place::holds_the_helper),
            "/p holds the helper and is writable by others: chmod o-w /p");
}

// Wherever it stands, an entry that may show another owner than its own is refused as that.
TEST(DistrustText, SaysWhereAnEntryIsOnAnIdmappedMount) {
  for (const Place place :
       {Place::on_the_helpers_way, Place::holds_the_helper, Place::on_a_programs_way}) {
    EXPECT_EQ(text_for(Cause::idmapped_mount, kYou, kOwner, place),
              "/p is on an idmapped mount, which shows it with another owner than its own");
    EXPECT_EQ(text_for(Cause::idmapped_unknown, kYou, kOwner, place),
              "/p is on a mount that cannot be told from an idmapped one, which would show it "
              "with another owner than its own: that takes Linux 6.8 or later, or /proc mounted");
  }
}

}  // namespace
