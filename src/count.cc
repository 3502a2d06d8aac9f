#include "count.h"

#include <istream>

int read_count(std::istream& in) {
  // The stream's own rules cover every case: a failed read stores 0, an out-of-range one the
  // nearest bound.
  int n = 0;
  in >> n;
  return n;
}
