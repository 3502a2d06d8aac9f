#pragma once

// This process's own /proc, opened once and trusted only where the kernel shows it to be that:
// the root of a proc file system, mounted at /proc as a whole, whose self is this process. Every
// file read there is opened relative to it, and only where it is on that very mount (not one
// mounted over a part of it); /proc/sys may be a mount of the same proc file system of its own,
// as container runtimes make it read-only.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "descriptor.h"
#include "problem.h"

struct ProcView {
  Descriptor dir;      // /proc, where it is this process's own
  uint64_t mount = 0;  // the id of its mount
  dev_t device = 0;    // its file system's
  // Where it is not: why, as "/proc is ..." and the like; and whether there is no /proc at all
  // (none, or an empty folder that no file system is mounted on).
  std::optional<Problem> problem;
  bool missing = false;
};

// The /proc at `path` (a test's scratch folder, say, or "/proc"), opened and checked as above.
ProcView open_proc(const std::string& path);

// /proc, opened and checked once, the first time it is asked for.
const ProcView& own_proc();

// Whether the entry `name` in /proc (a path there, such as "self/exe") is on /proc's own mount,
// where /proc is this process's own: false, with errno set, where it is not (ENOENT where /proc is
// not this process's own, EXDEV where the entry is on another mount).
bool on_own_proc(const std::string& name);

// `name`, a path in /proc such as "self/fdinfo/3", opened relative to own_proc() with `flags`
// (O_CLOEXEC added), where on_own_proc(name): invalid, with errno set, where it cannot be. Where
// the entry is a link and `flags` follow it, what it leads to is opened.
Descriptor open_in_proc(const std::string& name, int flags);

// What is said where `name` in /proc cannot be opened so, with `error`: "/proc/NAME: ERROR", or
// that it is on another mount.
std::string proc_error(const std::string& name, int error);

// The whole of the file `name` in /proc, opened so; nothing where it cannot be read.
std::optional<std::string> read_proc_file(const std::string& name);
