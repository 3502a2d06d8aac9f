#pragma once

// The program that the kernel runs a program with: the interpreter that a script's "#!" line
// names, or the program interpreter (PT_INTERP, the dynamic loader) of an ELF file. Each is
// opened by its path at every start, relative to the caller's folder where it is not absolute.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ProgramInterpreter {
  enum class Kind {
    none,    // neither names one: a static program, or a file that the kernel does not run
    script,  // a "#!" line names it; it may be a script itself
    elf,     // an ELF program header names it; the kernel loads it as it is
  };
  Kind kind = Kind::none;
  // A script's interpreter; an ELF program's loader, or each of its loaders where the ways in
  // which a kernel may read its headers name more than one.
  std::vector<std::string> paths;
};

// Reads `size` bytes of the program from `offset`, or fewer at its end (none from an offset past
// the end of any file that could be); nothing where it cannot.
using ProgramReader = std::function<std::optional<std::string>(uint64_t offset, size_t size)>;

// The bytes of a program's start that the kernel reads to tell how to run it.
constexpr size_t kProgramHeadSize = 256;

// What the program that `read` reads is run with, as the kernel tells it: from a "#!" line within
// its first kProgramHeadSize bytes (the name up to the first blank, tab or line end), or from the
// first PT_INTERP of an ELF file. The kernel reads an ELF file's headers in a layout of its own,
// by the file's machine, whatever the file's class and byte order bytes say (x86-64's reads a
// 64-bit little-endian header where they say 32-bit, or nothing), so the headers are read in each
// class and byte order, and each loader that one of them names is given. A file the kernel would
// refuse to run so (a "#!" line without a name, or whose name is cut off; an ELF file whose
// program headers are too many, or whose interpreter does not end in a NUL, in every layout)
// gives Kind::none, as does any other. Nothing where it cannot be read.
std::optional<ProgramInterpreter> program_interpreter(const ProgramReader& read);
