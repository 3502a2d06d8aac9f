#pragma once

#include <iosfwd>

// Reads the number of cases with one formatted integer read from `in`: leading white space is
// skipped, a sign may come first, and the first character that cannot continue the number is left
// unread. Input that holds no number gives 0; a number out of range gives the nearest bound.
int read_count(std::istream& in);
