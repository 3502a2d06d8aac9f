#include "noreplace_rename.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where `to` is a second name of the file `from`, as a rename by link leaves it when stopped
// between the link and the unlink, removes `from` to finish that rename and gives 0. Otherwise
// gives -1 with errno EEXIST. The only name of a file is never removed.
int finish_or_refuse(const char* from, const char* to) {
  struct stat old_name;
  struct stat new_name;
  if (strcmp(from, to) != 0 && lstat(from, &old_name) == 0 && lstat(to, &new_name) == 0 &&
      !S_ISDIR(old_name.st_mode) && old_name.st_nlink > 1 && old_name.st_dev == new_name.st_dev &&
      old_name.st_ino == new_name.st_ino) {
    return unlink(from);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int noreplace_rename(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno == EEXIST) {
    return finish_or_refuse(from, to);
  }
  // Other errors are the rename's own; these say that the kernel or the file system lacks it.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return -1;
  }
#endif
  return emulated_noreplace_rename(from, to);
}

int emulated_noreplace_rename(const char* from, const char* to) {
  struct stat old_name;
  if (lstat(from, &old_name) != 0) {
    return -1;
  }
  if (S_ISDIR(old_name.st_mode)) {
    // A folder cannot be linked: it is renamed once its new name is found free. That leaves a
    // window: should an empty folder be made under the new name between the check and the
    // rename, rename() replaces it. (A file or a folder with anything in it makes rename() fail.)
    struct stat new_name;
    if (lstat(to, &new_name) == 0) {
      errno = EEXIST;
      return -1;
    }
    if (errno != ENOENT) {
      return -1;
    }
    return rename(from, to);
  }

  // link() never replaces an existing name. Catchable signals wait until the unlink is done too,
  // so that an interrupt never leaves the file under both names; after a SIGKILL there, the next
  // try finishes the rename.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  int result = linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
  if (result == 0) {
    result = unlink(from);
  } else if (errno == EEXIST) {
    result = finish_or_refuse(from, to);
  }
  const int error = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return result;
}
