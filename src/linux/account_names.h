#pragma once

// The names of users and groups, for messages, and the groups a user is in, from /etc/passwd and
// /etc/group. (A lookup through the C library could load the name service's modules, which a
// static program lacks; users and groups that only those know are not found.)

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// The name that the file `database` (in the form of /etc/passwd or /etc/group:
// NAME:PASSWORD:ID:...) gives the id `id`; nothing where it gives none.
std::optional<std::string> name_in(const std::string& database, unsigned long id);

// The groups of the user `uid` by `passwd` and `group` (the texts of /etc/passwd and
// /etc/group): its primary group and each group that lists it as a member; nothing where
// `passwd` does not name it.
std::optional<std::vector<gid_t>> groups_in(const std::string& passwd, const std::string& group,
                                            uid_t uid);

std::optional<std::string> user_name(uid_t uid);
std::optional<std::string> group_name(gid_t gid);
