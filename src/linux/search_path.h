#pragma once

#include <optional>
#include <string>

#include "problem.h"

// Why `dir` cannot stand as an entry of a search path, where the shell could not take it as a
// plain absolute folder: it is relative, or it holds a ':', which ends an entry, or a '%', which
// dash and busybox sh read as the start of an option (dir%func, dir%builtin). Nothing where it
// can.
std::optional<Problem> off_search_path(const std::string& dir);
