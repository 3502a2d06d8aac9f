#pragma once

// What caseren says where it does not trust an entry: the path at fault, what is wrong there and,
// where it can be mended, how. Users and groups are named where the system's files name them.

#include <string>

#include "trust.h"

// Why `entry`, at `place`, is not trusted, as one phrase that begins with its path.
std::string distrust_text(const EntryFacts& entry, const Distrust& why, const Trusted& trusted,
                          Place place);

// A user as messages name it: "NAME (uid N)", or "uid N" where it has no name.
std::string user_text(uid_t uid);
