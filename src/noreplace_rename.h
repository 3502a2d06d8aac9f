#pragma once

// C, so that the ren helper can be built against a C library alone; the unit tests are C++.
#ifdef __cplusplus
extern "C" {
#endif

// Renames `from` to `to` unless `to` already exists, which is then left as it was. Where `to` is
// already a second name of the same file, as an interrupted rename by link leaves it, removes
// `from` to finish that rename. `to` must be in `from`'s folder. Returns 0, or -1 with errno set.
int noreplace_rename(const char* from, const char* to);

// The same for file systems without an atomic no-replace rename (NFS, 9p, some FUSE ones): a file
// gets a hard link under the new name, as link() never replaces one, and then loses its old name;
// where links are refused, and for a folder, claimed_noreplace_rename() does it. Returns 0, or -1
// with errno set.
int emulated_noreplace_rename(const char* from, const char* to);

// The same for file systems with neither (FAT and exFAT through FUSE): the new name is claimed
// with an empty file or folder made only where no name stands, which is then renamed over.
// Returns 0, or -1 with errno set.
int claimed_noreplace_rename(const char* from, const char* to);

#ifdef __cplusplus
}
#endif
