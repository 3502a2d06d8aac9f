#include "cases.h"

#include <cstdio>

void rename_cases(int first, int last, const CommandRunner& run) {
  if (first > last) {
    return;
  }
  char line[110];
  // The loop stops on `last` itself rather than past it, so the case number never overflows,
  // even when `last` is the greatest int.
  for (int i = first;; ++i) {
    std::snprintf(line, sizeof line, "ren %d.in.txt .%d.in", i, i);
    run(line);
    std::snprintf(line, sizeof line, "ren %d.out.txt .%d.out", i, i);
    run(line);
    if (i == last) {
      break;
    }
  }
}
