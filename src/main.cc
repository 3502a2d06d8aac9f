// caseren: reads a count of cases from standard input and renames every case's files,
// i.in.txt to .i.in and i.out.txt to .i.out, for i from 1 to the count.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "cases.h"
#include "command_runner.h"
#include "count.h"
#include "message.h"
#include "standard_input.h"

int main() {
  const std::optional<CommandInterpreter> interpreter = CommandInterpreter::open(std::cerr);
  if (!interpreter) {
    return 1;
  }
  // Unbuffered, stdin takes one character at a time from the system, so that of a pipe or a
  // terminal no more is taken than the count needs: what follows the character that ends the
  // number stays for whoever reads standard input next.
  (void)std::setvbuf(stdin, nullptr, _IONBF, 0);  // cannot fail before the first read
  StdioReader standard_input(stdin);
  std::istream input(&standard_input);
  const int n = read_count(input);
  // No number, where reading failed, is not a count of 0.
  if (standard_input.error() != 0) {
    std::cerr << message("caseren: cannot read standard input: {error}",
                         {{"error", std::strerror(standard_input.error())}})
              << '\n';
    return 1;
  }
  const CommandRunner run = [&interpreter](const char* line) { return interpreter->run(line); };
  return rename_cases(1, n, run, std::cerr) ? 0 : 1;
}
