#pragma once

// Opening a path so that what is opened is what was checked: one entry at a time, from /, each
// looked at before anything beneath it or behind it is opened.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "descriptor.h"
#include "entry_facts.h"
#include "problem.h"

// Gives why the entry is refused, or nothing where it may be passed.
using EntryCheck = std::function<std::optional<Problem>(const EntryFacts&)>;

// What open_checked found at the end of a path.
struct CheckedOpen {
  Descriptor fd;      // the entry at the end, opened with O_PATH; invalid where there is a problem
  Descriptor parent;  // the folder that holds it, as opened; invalid where the path ended in one
                      // already open, as / does
  std::string path;   // its path, with every symbolic link on the way resolved
  std::optional<Problem> problem;  // the refusal, or the failure, that stopped the walk
};

// Opens the entry at `path`, an absolute path, one component at a time and never through a
// symbolic link unseen: every folder from / down, each link, and each entry of the path that a
// link names is handed to `check`, in the order met, before anything is opened beneath it or
// behind it; what is handed over, the ACL and the file system among it, is read from the entry
// opened. Gives the first refusal of `check`, or the error that stopped the walk.
CheckedOpen open_checked(const std::string& path, const EntryCheck& check);

// The same for `name`, a path relative to the folder open at `dir`, whose path is `dir_path`, and
// which has been checked with all the folders on the way to it.
CheckedOpen open_checked_at(const Descriptor& dir, const std::string& dir_path,
                            const std::string& name, const EntryCheck& check);

// Gives an extended attribute's value, as getxattr(2) does: its size where `buffer` is null.
using AttributeGetter = std::function<ssize_t(char* buffer, size_t size)>;

// Reads the extended attribute that `get` gives into `value`, sized to fit; `has` says whether
// there is one (none on a file system that keeps no extended attributes, as ramfs). Where it grows
// between the call that sizes it and the one that reads it, it is read again. Gives false, with
// errno set, where it cannot be read.
bool read_attribute(const AttributeGetter& get, std::string& value, bool& has);

// The entry that `opened` holds, opened again to be read, without blocking and as no controlling
// terminal: through /proc where it can be, else by its name in the folder that holds it, once that
// is seen to be the same entry. Invalid, with errno set, where it cannot be.
Descriptor open_to_read(const CheckedOpen& opened);
