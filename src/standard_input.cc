#include "standard_input.h"

#include <cerrno>

StdioReader::int_type StdioReader::underflow() {
  errno = 0;
  const int c = std::getc(file_);
  if (c == EOF) {
    return end_of_input();
  }
  // Left for the next read, as the character that ends a number is: the C library gives back
  // one character, whatever the stream's buffering.
  return std::ungetc(c, file_);
}

StdioReader::int_type StdioReader::uflow() {
  errno = 0;
  const int c = std::getc(file_);
  return c == EOF ? end_of_input() : c;
}

StdioReader::int_type StdioReader::pbackfail(int_type c) {
  return traits_type::eq_int_type(c, traits_type::eof()) ? traits_type::eof()
                                                         : std::ungetc(c, file_);
}

StdioReader::int_type StdioReader::end_of_input() {
  if (std::ferror(file_) != 0) {
    error_ = errno != 0 ? errno : EIO;
  }
  return traits_type::eof();
}
