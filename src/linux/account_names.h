#pragma once

// The names of users and groups, for messages, from /etc/passwd and /etc/group. (A lookup through
// the C library could load the name service's modules, which a static program lacks.)

#include <sys/types.h>

#include <optional>
#include <string>

// The name that the file `database` (in the form of /etc/passwd or /etc/group:
// NAME:PASSWORD:ID:...) gives the id `id`; nothing where it gives none.
std::optional<std::string> name_in(const std::string& database, unsigned long id);

std::optional<std::string> user_name(uid_t uid);
std::optional<std::string> group_name(gid_t gid);
