#pragma once

// Where the ren helper is. The commands run it by name, through their PATH, so the folder it is
// found in comes first there.

#include <string>

// The outcome of looking for the helper: the folder that holds one the commands can run, or,
// where there is none, an empty folder and, for each place looked in, "PLACE: REASON", with "; "
// between them.
struct HelperLookup {
  std::string dir;
  std::string problems;
};

// Looks for the helper beside this program (PREFIX/libexec/caseren for PREFIX/bin/caseren), then
// in `installed_dir`, the folder it was built to be installed in.
HelperLookup find_helper(const std::string& installed_dir);
