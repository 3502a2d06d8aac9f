#pragma once

// The files of the cases, as every test suite names and fills them, the Windows program's too:
// case i's input file i.in.txt and output file i.out.txt, which caseren renames to .i.in and
// .i.out, each holding case_data() of its old name; and the command lines that rename them. The
// shell scripts' names come from tests/case_files.sh, which mirrors this file: a change to one is
// a change to the other.

#include <algorithm>
#include <string>
#include <vector>

inline std::string input_file(int i) {
  return std::to_string(i) + ".in.txt";
}

inline std::string output_file(int i) {
  return std::to_string(i) + ".out.txt";
}

inline std::string renamed_input_file(int i) {
  return "." + std::to_string(i) + ".in";
}

inline std::string renamed_output_file(int i) {
  return "." + std::to_string(i) + ".out";
}

inline std::string case_data(const std::string& old_name) {
  return "data of " + old_name + "\n";
}

// The names, sorted, that a folder of cases 1 to `count` holds once cases 1 to `renamed` are,
// with `others` beside them.
inline std::vector<std::string> case_names(int renamed, int count,
                                           const std::vector<std::string>& others = {}) {
  std::vector<std::string> names = others;
  for (int i = 1; i <= count; ++i) {
    if (i <= renamed) {
      names.insert(names.end(), {renamed_input_file(i), renamed_output_file(i)});
    } else {
      names.insert(names.end(), {input_file(i), output_file(i)});
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What ren is given to rename case i's input file, and its output file: the old name, then the
// new, as a helper that writes its arguments (echo "$@") writes them.
inline std::string input_arguments(int i) {
  return input_file(i) + " " + renamed_input_file(i);
}

inline std::string output_arguments(int i) {
  return output_file(i) + " " + renamed_output_file(i);
}

// The command lines that rename case i's input file, and its output file.
inline std::string input_command(int i) {
  return "ren " + input_arguments(i);
}

inline std::string output_command(int i) {
  return "ren " + output_arguments(i);
}

// Every command line of cases 1 to `count`, in the order caseren runs them.
inline std::vector<std::string> command_lines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    lines.insert(lines.end(), {input_command(i), output_command(i)});
  }
  return lines;
}

// What a helper that writes its arguments on a line of their own for each command
// (echo "$@" >> FILE) leaves in FILE over cases 1 to `count`.
inline std::string arguments_written(int count) {
  std::string written;
  for (int i = 1; i <= count; ++i) {
    written += input_arguments(i) + "\n" + output_arguments(i) + "\n";
  }
  return written;
}
