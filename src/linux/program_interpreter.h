#pragma once

// The program that the kernel runs a program with: the interpreter that a script's "#!" line
// names, or the program interpreter (PT_INTERP, the dynamic loader) of an ELF file. Each is
// opened by its path at every start, relative to the caller's folder where it is not absolute.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct ProgramInterpreter {
  enum class Kind {
    none,    // neither names one: a static program, or a file that the kernel does not run
    script,  // a "#!" line names it; it may be a script itself
    elf,     // an ELF program header names it; the kernel loads it as it is
  };
  Kind kind = Kind::none;
  std::string path;
};

// Reads `size` bytes of the program from `offset`, or fewer at its end; nothing where it cannot.
using ProgramReader = std::function<std::optional<std::string>(uint64_t offset, size_t size)>;

// The bytes of a program's start that the kernel reads to tell how to run it.
constexpr size_t kProgramHeadSize = 256;

// What the program that `read` reads is run with, as the kernel tells it: from a "#!" line within
// its first kProgramHeadSize bytes (the name up to the first blank, tab or line end), or from the
// first PT_INTERP of an ELF file of either class and byte order. A file the kernel would refuse
// to run so (a "#!" line without a name, or whose name is cut off; an ELF file whose interpreter
// does not end in a NUL) gives Kind::none, as does any other. Nothing where it cannot be read.
std::optional<ProgramInterpreter> program_interpreter(const ProgramReader& read);
