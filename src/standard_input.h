#pragma once

// Standard input, or any C stream, as a stream buffer that takes one character at a time through
// the C library, as std::cin does where it is kept in step with stdio, and that keeps the cause
// of a read that fails: the end of input and a failure both end a formatted read the same way.

#include <cstdio>
#include <streambuf>

class StdioReader : public std::streambuf {
 public:
  explicit StdioReader(std::FILE* file) : file_(file) {}

  // The errno value of the read that failed, or 0 where none has.
  int error() const {
    return error_;
  }

 protected:
  int_type underflow() override;
  int_type uflow() override;
  int_type pbackfail(int_type c) override;

 private:
  int_type end_of_input();

  std::FILE* file_;
  int error_ = 0;
};
