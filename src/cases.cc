#include "cases.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include "message.h"

namespace {

// The command templates, each with two decimal places for the case number.
constexpr char kInputCommand[] = "ren %d.in.txt .%d.in";
constexpr char kOutputCommand[] = "ren %d.out.txt .%d.out";

// The longest command line that `template_size` (the size of a template, its final NUL among it)
// can give: each of its two "%d" takes at most 11 characters, as "-2147483648" does.
constexpr size_t longest_line(size_t template_size) {
  constexpr size_t kPlaces = 2;
  constexpr size_t kPlace = sizeof "%d" - 1;
  constexpr size_t kLongestNumber = sizeof "-2147483648" - 1;
  return template_size - 1 + kPlaces * (kLongestNumber - kPlace);
}

// What caseren says of `line`, which did not run as it must.
std::string not_run_text(const char* line, const CommandResult& result) {
  const std::initializer_list<Field> fields = {{"line", line},
                                               {"number", std::to_string(result.number)}};
  switch (result.kind) {
    case CommandResult::Kind::not_started:
      return message("caseren: cannot run \"{line}\": {error}",
                     {{"line", line}, {"error", std::strerror(result.number)}});
    case CommandResult::Kind::not_run:
      return message("caseren: \"{line}\": the shell could not run it (exit status {number})",
                     fields);
    case CommandResult::Kind::ren_killed:
      return message("caseren: \"{line}\": ren was killed by signal {number}", fields);
    case CommandResult::Kind::shell_killed:
      return message("caseren: \"{line}\": its shell was killed by signal {number}", fields);
    case CommandResult::Kind::ran:
      break;
  }
  return message("caseren: \"{line}\": it ran", fields);
}

// Runs `line`; where it did not run as it must, says so on `errors`. Gives whether it ran.
bool run_one(const char* line, const CommandRunner& run, std::ostream& errors) {
  const CommandResult result = run(line);
  if (result.kind == CommandResult::Kind::ran) {
    return true;
  }
  errors << not_run_text(line, result) << '\n';
  return false;
}

}  // namespace

bool rename_cases(int first, int last, const CommandRunner& run, std::ostream& errors) {
  if (first > last) {
    return true;
  }
  bool all_ran = true;
  char line[110];
  // So that no command is ever cut short.
  static_assert(longest_line(sizeof kInputCommand) < sizeof line &&
                    longest_line(sizeof kOutputCommand) < sizeof line,
                "a command line may not fit the buffer");
  // The loop stops on `last` itself rather than past it, so the case number never overflows,
  // even when `last` is the greatest int.
  for (int i = first;; ++i) {
    // Neither can be cut short (see above), and neither can fail otherwise.
    (void)std::snprintf(line, sizeof line, kInputCommand, i, i);
    all_ran &= run_one(line, run, errors);
    (void)std::snprintf(line, sizeof line, kOutputCommand, i, i);
    all_ran &= run_one(line, run, errors);
    if (i == last) {
      break;
    }
  }
  return all_ran;
}
