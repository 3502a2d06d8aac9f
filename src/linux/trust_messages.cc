#include "trust_messages.h"

#include <algorithm>

#include "account_names.h"
#include "message.h"

namespace {

std::string group_text(gid_t gid) {
  return group_name(gid).value_or(std::to_string(gid));
}

bool trusted_user(const Trusted& trusted, uid_t uid) {
  return std::find(trusted.users.begin(), trusted.users.end(), uid) != trusted.users.end();
}

// Who may own what caseren runs, as the end of a sentence: root, the user running it and its
// program's owner, where that one could change it.
std::string rightful_owners(const Trusted& trusted) {
  const std::optional<uid_t> owner = trusted.program_owner;
  const bool owner_is_another =
      owner && *owner != 0 && *owner != trusted.you && trusted_user(trusted, *owner);
  const std::string others_owner = owner_is_another ? "caseren's owner, " + user_text(*owner) : "";
  if (trusted.you == 0) {
    return owner_is_another ? "root or " + others_owner : "root";
  }
  return owner_is_another ? "root, you or " + others_owner : "root or you";
}

}  // namespace

std::string user_text(uid_t uid) {
  const std::optional<std::string> name = user_name(uid);
  return name ? *name + " (uid " + std::to_string(uid) + ")" : "uid " + std::to_string(uid);
}

std::string distrust_text(const EntryFacts& entry, const Distrust& why, const Trusted& trusted,
                          Place place) {
  using Cause = Distrust::Cause;
  // A user's or a group's name is read from the system's database: only for a message that
  // names one.
  const FieldValue fields = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "path") {
      return entry.path;
    }
    if (name == "id") {
      return std::to_string(why.id);
    }
    if (name == "user") {
      return user_text(why.id);
    }
    if (name == "group") {
      return group_text(why.id);
    }
    if (name == "owners") {
      return rightful_owners(trusted);
    }
    return std::nullopt;
  };
  switch (why.cause) {
    case Cause::idmapped_mount:
      return message(
          "{path} is on an idmapped mount, which shows it with another owner than its own", fields);
    case Cause::idmapped_unknown:
      return message(
          "{path} is on a mount that cannot be told from an idmapped one, which would show it with another owner than its own: that takes Linux 6.8 or later, or /proc mounted",
          fields);
    case Cause::fuse_in_a_user_namespace:
      return message(
          "{path} is on a FUSE file system, whose owner cannot be told in this user namespace: run caseren outside it",
          fields);
    case Cause::fuse_owner_unknown:
      return message("{path} is on a FUSE file system whose owner cannot be told", fields);
    case Cause::fuse_owner_untrusted:
      return message(
          "{path} is on a FUSE file system mounted by {user}, which can show it with any owner and mode",
          fields);
    case Cause::owner_untrusted:
      if (why.id == trusted.program_owner) {
        return message(
            "{path} is owned by caseren's owner, {user}, who could not change caseren (it cannot reach it, or it is on a read-only mount or immutable), and may be owned only by {owners}",
            fields);
      }
      return message("{path} is owned by {user}, and may be owned only by {owners}", fields);
    case Cause::owner_stands_for_many:
      return message(
          "{path} is owned by uid {id}, which stands for every user that this user namespace does not map: run caseren outside it, or map that user",
          fields);
    case Cause::you_stand_for_many:
      return message(
          "{path} is owned by uid {id}, your uid here, which also stands for every user that this user namespace does not map: map yourself as another uid",
          fields);
    case Cause::others_may_write:
      if (place == Place::holds_the_helper) {
        return message("{path} holds the helper and is writable by others: chmod o-w {path}",
                       fields);
      }
      return message("{path} is writable by others: chmod o-w {path}", fields);
    case Cause::user_may_write_by_acl:
      return message(
          "{path} is writable by {user} through an ACL, which caseren's own path is not: setfacl -x u:{id} {path}",
          fields);
    case Cause::unmapped_user_may_write:
      return message(
          "{path} is writable through an ACL by a user that this user namespace does not map: run caseren outside it",
          fields);
    case Cause::unmapped_group_may_write:
      return message(
          "{path} is writable through an ACL by a group that this user namespace does not map: run caseren outside it",
          fields);
    case Cause::group_may_write_by_acl:
      return message(
          "{path} is writable by group {group} through an ACL, which caseren's own path is not: setfacl -x g:{group} {path}",
          fields);
    case Cause::group_may_write:
      return message(
          "{path} is writable by group {group}, which caseren's own path is not: chmod g-w {path}",
          fields);
    case Cause::group_stands_for_many:
      return message(
          "{path} is writable by group {id}, which stands for every group that this user namespace does not map: run caseren outside it, or map that group",
          fields);
  }
  return message("{path} cannot be trusted", fields);
}
