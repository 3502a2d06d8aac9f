#pragma once

// Renames `from` to `to` unless `to` already exists, which is then left as it was. Returns 0, or
// -1 with errno set.
int noreplace_rename(const char* from, const char* to);

// The same by a hard link under the new name and then the removal of the old one: link() never
// replaces an existing name. For file systems without an atomic no-replace rename; it cannot
// rename a folder. Returns 0, or -1 with errno set.
int rename_by_link(const char* from, const char* to);
