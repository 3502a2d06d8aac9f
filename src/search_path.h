#pragma once

#include <string>

// The folder that holds the helper programs of the executable at `exe`, an absolute path:
// PREFIX/bin/caseren has its helpers in PREFIX/libexec/caseren.
std::string helper_dir_for(const std::string& exe);

// The characters that keep a folder off a search path, where the shell cannot take it as a plain
// entry: ':' ends an entry, and dash and busybox sh read a '%' as the start of an option
// (dir%func, dir%builtin).
constexpr const char* kSearchPathMisfits = ":%";

// Whether `dir` can stand as an entry of a search path: absolute, and without any of
// kSearchPathMisfits.
bool fits_search_path(const std::string& dir);

// The search path for the commands: `helper_dir`, which must fit a search path, first; then the
// entries of `current`, or of `fallback` where `current` is null or empty. Empty and relative
// entries are dropped, so no command is ever looked up in the current folder.
std::string command_search_path(const std::string& helper_dir, const char* current,
                                const std::string& fallback);
