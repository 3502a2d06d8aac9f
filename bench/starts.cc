// starts COUNT PROGRAM [ARG...]: starts PROGRAM COUNT times, one after another, as caseren starts
// each command's shell, and waits for each. In the arguments, {} stands for the start's number,
// from 1. Exits with 1 where a start failed or PROGRAM did not exit with 0.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_program.h"

extern char** environ;

int main(int argc, char** argv) {
  char* end = nullptr;
  const long count = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
  if (argc < 3 || *end != '\0' || count < 1) {
    std::fprintf(stderr, "usage: starts COUNT PROGRAM [ARG...]\n");
    return 2;
  }
  for (long i = 1; i <= count; ++i) {
    std::vector<std::string> args(argv + 2, argv + argc);
    std::vector<char*> pointers;
    for (std::string& arg : args) {
      for (std::string::size_type at; (at = arg.find("{}")) != std::string::npos;) {
        arg.replace(at, 2, std::to_string(i));
      }
      pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int status;
    const int error = run_program(pointers[0], pointers.data(), environ, &status);
    if (error != 0) {
      std::fprintf(stderr, "starts: cannot run %s: %s\n", pointers[0], std::strerror(error));
      return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "starts: %s did not exit with 0 (wait status %d)\n", pointers[0],
                   status);
      return 1;
    }
  }
  return 0;
}
