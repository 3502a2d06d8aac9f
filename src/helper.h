#pragma once

// Where the ren helper is, and whether it can be trusted. The commands run it by name, through
// their PATH, so the folder it is found in comes first there; and caseren runs it for whoever runs
// caseren, root too, so it must be a program that nobody else could have put or changed there.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

// The outcome of looking for the helper: the folder that holds one the commands can run, or,
// where there is none, an empty folder and, for each place looked in, "PLACE: REASON", with "; "
// between them.
struct HelperLookup {
  std::string dir;
  std::string problems;
};

// Looks for the helper beside this program (PREFIX/libexec/caseren for PREFIX/bin/caseren), then
// in `installed_dir`, the folder it was built to be installed in. A helper is usable where it can
// run, its folder can stand in PATH, and nobody but root, the user running caseren and the owner
// of caseren's executable could have put it there: the helper and every folder on its canonical
// path from / down pass why_untrusted(), and where it is a symbolic link, so do each link on the
// way to the program, the program, and the folders on their paths. The folder given is the
// canonical one that was checked.
HelperLookup find_helper(const std::string& installed_dir);

// Why the file, folder or symbolic link at `path`, whose status (by lstat) is `st`, could be
// changed or replaced by another user than those in `trusted`; empty where it could not. It must
// be owned by one of them, and not be writable by others, or by its group unless it is root's.
// A folder with the sticky bit may be writable by anyone, as /tmp is: there nobody can replace or
// remove an entry of another user, and each entry is checked for its owner by this rule as well.
std::string why_untrusted(const std::string& path, const struct stat& st,
                          const std::vector<uid_t>& trusted);
