// ren OLD NEW: renames the file OLD to NEW, in OLD's folder, the way the Windows command
// interpreter's ren does, for the commands caseren runs through /bin/sh. It never replaces
// anything: where NEW is taken, both files stay as they were.
//
// It runs once per file, so it is C and keeps to plain C library calls, to start fast; where musl
// is at hand, it is linked statically against musl, whose start-up does next to nothing.

#include <err.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "noreplace_rename.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fputs("usage: ren old new\n", stderr);
    return 1;
  }
  const char* from = argv[1];
  const char* to = argv[2];
  if (*to == '\0' || strchr(to, '/') != NULL || strcmp(to, ".") == 0 || strcmp(to, "..") == 0) {
    warnx("rename %s to %s: the new name must be a file name, without a folder", from, to);
    return 1;
  }

  // NEW goes in OLD's folder: OLD up to its last slash, then NEW.
  const char* slash = strrchr(from, '/');
  const size_t dir_len = slash != NULL ? (size_t)(slash - from + 1) : 0;
  const size_t to_len = strlen(to);
  char* target = malloc(dir_len + to_len + 1);
  if (target == NULL) {
    warn("rename %s to %s", from, to);
    return 1;
  }
  memcpy(target, from, dir_len);
  memcpy(target + dir_len, to, to_len + 1);

  const int result = noreplace_rename(from, target);
  if (result != 0) {
    warn("rename %s to %s", from, to);
  }
  free(target);
  return result == 0 ? 0 : 1;
}
