#include "cases.h"

#include <cstdio>
#include <cstring>

namespace {

// Runs `line`; where it did not run as it must, says so on `errors`. Gives whether it ran.
bool run_one(const char* line, const CommandRunner& run, std::ostream& errors) {
  const CommandResult result = run(line);
  switch (result.kind) {
    case CommandResult::Kind::ran:
      return true;
    case CommandResult::Kind::not_started:
      errors << "caseren: cannot run \"" << line << "\": " << std::strerror(result.number) << '\n';
      break;
    case CommandResult::Kind::not_run:
      errors << "caseren: \"" << line << "\": the shell could not run it (exit status "
             << result.number << ")\n";
      break;
    case CommandResult::Kind::killed:
      errors << "caseren: \"" << line << "\": ren was killed by signal " << result.number << '\n';
      break;
  }
  return false;
}

}  // namespace

bool rename_cases(int first, int last, const CommandRunner& run, std::ostream& errors) {
  if (first > last) {
    return true;
  }
  bool all_ran = true;
  char line[110];
  // The loop stops on `last` itself rather than past it, so the case number never overflows,
  // even when `last` is the greatest int.
  for (int i = first;; ++i) {
    std::snprintf(line, sizeof line, "ren %d.in.txt .%d.in", i, i);
    all_ran &= run_one(line, run, errors);
    std::snprintf(line, sizeof line, "ren %d.out.txt .%d.out", i, i);
    all_ran &= run_one(line, run, errors);
    if (i == last) {
      break;
    }
  }
  return all_ran;
}
