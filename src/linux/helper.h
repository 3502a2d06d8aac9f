#pragma once

// Where the ren helper is, and whether it can be trusted. The commands run it by name, through
// their PATH, which holds only the folder it is found in; and caseren runs it for whoever runs
// caseren, root too, so it may be no more exposed than caseren's own executable (trust.h has the
// rule).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "descriptor.h"
#include "problem.h"
#include "trust.h"

// What caseren knows of its own executable.
struct OwnProgram {
  std::string path;                // empty where it cannot be told, and then
  std::optional<Problem> problem;  // says why
  std::optional<uid_t> owner;
  nlink_t names = 1;
  std::vector<EntryFacts> way;  // every entry met on the way to it from /, itself last
};

// caseren's own executable: its owner read from the running file itself, opened through
// /proc/self/exe; its path the text that /proc/self/exe reads back, only where that path leads to
// the very same file (a removed program's reads " (deleted)" at its end, and another file may
// hold that name by now).
OwnProgram own_program();

// Whom caseren trusts with what it runs, as the user it runs as, from `own`.
Trusted whom_to_trust(const OwnProgram& own);

// The outcome of looking for the helper.
struct HelperLookup {
  // The folder that holds the helper (where that is a link, the file it leads to), held open for
  // the commands, which inherit it: where a usable helper was found, the folder that was checked,
  // whatever is renamed or put in its place later.
  Descriptor dir;
  // The PATH entry that reaches that folder: /proc/self/fd/N, where N is `dir`; or, where /proc
  // is missing, the folder's path.
  std::string search_dir;
  // Where no usable helper was found, for each place looked in, "PLACE: REASON", with "; "
  // between them.
  std::string problems;
};

// The folder that holds the helper programs of the executable at `exe`, an absolute path: as
// installed, PREFIX/bin/caseren has its helpers in PREFIX/libexec/caseren.
std::string helper_dir_for(const std::string& exe);

// Looks for the helper beside `own` (PREFIX/libexec/caseren for PREFIX/bin/caseren), then in
// `installed_dir`, the folder it was built to be installed in. A helper is usable where it is a
// program named ren that can run, and the helper, every folder on its path from / down, each link
// on the way, each entry of the path that the link names and every interpreter that it names pass
// the trust rule with `trusted`.
HelperLookup find_helper(const std::string& installed_dir, const OwnProgram& own,
                         const Trusted& trusted);
