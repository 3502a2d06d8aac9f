#pragma once

#include <optional>
#include <string>

// The folder that holds the helper programs of the executable at `exe`, an absolute path:
// PREFIX/bin/caseren has its helpers in PREFIX/libexec/caseren.
std::string helper_dir_for(const std::string& exe);

// The search path for the commands: `helper_dir` first, then the entries of `current`, or of
// `fallback` where `current` is null or empty. Empty and relative entries are dropped, so no
// command is ever looked up in the current folder. Gives nothing when `helper_dir` cannot stand
// in a search path (empty, relative, or holding a colon).
std::optional<std::string> command_search_path(const std::string& helper_dir, const char* current,
                                               const std::string& fallback);
