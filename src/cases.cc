#include "cases.h"

#include <cstdio>
#include <cstring>

namespace {

// Runs `line`; where it cannot start, says so on `errors`. Gives whether it started.
bool run_one(const char* line, const CommandRunner& run, std::ostream& errors) {
  const int error = run(line);
  if (error != 0) {
    errors << "caseren: cannot run \"" << line << "\": " << std::strerror(error) << '\n';
  }
  return error == 0;
}

}  // namespace

bool rename_cases(int first, int last, const CommandRunner& run, std::ostream& errors) {
  if (first > last) {
    return true;
  }
  bool all_started = true;
  char line[110];
  // The loop stops on `last` itself rather than past it, so the case number never overflows,
  // even when `last` is the greatest int.
  for (int i = first;; ++i) {
    std::snprintf(line, sizeof line, "ren %d.in.txt .%d.in", i, i);
    all_started &= run_one(line, run, errors);
    std::snprintf(line, sizeof line, "ren %d.out.txt .%d.out", i, i);
    all_started &= run_one(line, run, errors);
    if (i == last) {
      break;
    }
  }
  return all_started;
}
