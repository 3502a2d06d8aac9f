#include "count.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>

namespace {

struct CountCase {
  std::string input;
  int count;
  const char* rest;  // what is left unread; nullptr where it does not matter
};

void PrintTo(const CountCase& c, std::ostream* os) {
  if (c.input.empty()) {
    *os << "(empty)";
  }
  for (const unsigned char ch : c.input) {
    if (ch >= ' ' && ch <= '~') {
      *os << ch;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", ch);
      *os << escape;
    }
  }
}

class ReadCount : public testing::TestWithParam<CountCase> {};

TEST_P(ReadCount, GivesTheCountAndLeavesTheRestUnread) {
  const CountCase& c = GetParam();
  std::istringstream in(c.input);
  EXPECT_EQ(read_count(in), c.count);
  if (c.rest != nullptr) {
    in.clear();
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              c.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadCount,
    testing::Values(
        CountCase{"3", 3, ""}, CountCase{"3\n", 3, "\n"},
        CountCase{"  \n\t\n 2xyz", 2, "xyz"},  // blanks and line ends before, letters after
        CountCase{"2 5", 2, " 5"},             // only the first number counts
        CountCase{"+2", 2, ""}, CountCase{"002", 2, ""}, CountCase{"2.5", 2, ".5"},
        CountCase{"0x10", 0, "x10"},  // decimal only
        CountCase{"0", 0, ""}, CountCase{"-7", -7, ""},
        // No number at all.
        CountCase{"", 0, nullptr}, CountCase{" \n\t ", 0, nullptr}, CountCase{"-", 0, nullptr},
        CountCase{"+ 2", 0, nullptr}, CountCase{"x3", 0, "x3"}, CountCase{".5", 0, ".5"},
        CountCase{std::string("\0"
                              "2",
                              2),
                  0, nullptr},
        CountCase{"\xd9\xa3", 0, nullptr},  // ARABIC-INDIC DIGIT THREE is not a decimal digit
        // The bounds, and past them.
        CountCase{"2147483647", INT_MAX, ""}, CountCase{"2147483648", INT_MAX, ""},
        CountCase{"99999999999999999999999999", INT_MAX, ""}, CountCase{"-2147483648", INT_MIN, ""},
        CountCase{"-2147483649", INT_MIN, ""},
        CountCase{"-99999999999999999999999999 7", INT_MIN, " 7"}));

}  // namespace
