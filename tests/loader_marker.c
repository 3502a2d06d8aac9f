// A library that writes, to the file that CASEREN_TEST_LOADED names, the name of each program that
// the loader loads it into (its /proc/self/comm), a line each.

#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void record_the_program(void) {
  const char* log = getenv("CASEREN_TEST_LOADED");
  if (log == NULL) {
    return;
  }
  char name[64];
  const int comm = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  const ssize_t size = comm < 0 ? -1 : read(comm, name, sizeof name);
  if (comm >= 0) {
    close(comm);
  }
  const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out >= 0 && size > 0) {
    (void)!write(out, name, (size_t)size);
  }
  if (out >= 0) {
    close(out);
  }
}
