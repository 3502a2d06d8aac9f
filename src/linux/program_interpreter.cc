#include "program_interpreter.h"

#include <algorithm>

namespace {

constexpr uint32_t kPtInterp = 3;
constexpr size_t kPathMax = 4096;
// The most that the kernel reads of an ELF file's program header table (fs/binfmt_elf.c).
constexpr uint64_t kMostProgramHeaderBytes = 65536;

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// The interpreter of a script whose first bytes are `head`, as fs/binfmt_script.c reads it: what
// it reads is padded with NULs, and a name must end (in a blank, a tab, a NUL or the line end)
// within it.
ProgramInterpreter script_interpreter(std::string head) {
  head.resize(kProgramHeadSize, '\0');
  const std::string::size_type line_end = head.find('\n');
  const std::string::size_type end_of_line =
      line_end == std::string::npos ? kProgramHeadSize - 1 : line_end;
  std::string::size_type name = 2;
  while (name < end_of_line && blank(head[name])) {
    ++name;
  }
  std::string::size_type name_end = name;
  while (name_end < end_of_line && !blank(head[name_end]) && head[name_end] != '\0') {
    ++name_end;
  }
  const bool cut_off = line_end == std::string::npos && name_end == end_of_line;
  if (name == name_end || cut_off) {
    return {};
  }
  return {ProgramInterpreter::Kind::script, {head.substr(name, name_end - name)}};
}

// The unsigned number of `size` bytes at `offset` in `bytes`, in the byte order of an ELF file
// that `big_endian` says.
uint64_t elf_number(const std::string& bytes, size_t offset, int size, bool big_endian) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[offset + (big_endian ? i : size - 1 - i)]);
    value = value << 8 | byte;
  }
  return value;
}

// The layout in which an ELF file's headers are read: 32 or 64 bits, and the byte order.
struct ElfLayout {
  bool wide;
  bool big_endian;
};

// What the first PT_INTERP names where the headers of the ELF file whose start is `head` are read
// in `layout`, as fs/binfmt_elf.c reads them; "" where the kernel would find none in that layout,
// or refuse the file (a program header table of more than 64 KiB, an interpreter's name of fewer
// than 2 or more than PATH_MAX bytes, or one that does not end in a NUL). Nothing where the file
// cannot be read.
std::optional<std::string> elf_interpreter_in(const ElfLayout& layout, const std::string& head,
                                              const ProgramReader& read) {
  const bool wide = layout.wide;
  const auto number = [&layout](const std::string& bytes, size_t offset, int size) {
    return elf_number(bytes, offset, size, layout.big_endian);
  };
  if (head.size() < (wide ? 64u : 52u)) {
    return "";
  }
  const uint64_t table = number(head, wide ? 0x20 : 0x1c, wide ? 8 : 4);
  const uint64_t entry_size = number(head, wide ? 0x36 : 0x2a, 2);
  const uint64_t entries = number(head, wide ? 0x38 : 0x2c, 2);
  const uint64_t least = wide ? 56 : 32;
  if (entry_size < least || entries == 0 || entry_size * entries > kMostProgramHeaderBytes) {
    return "";
  }
  const std::optional<std::string> headers = read(table, entry_size * entries);
  if (!headers) {
    return std::nullopt;
  }
  for (uint64_t i = 0; (i + 1) * entry_size <= headers->size(); ++i) {
    const size_t at = i * entry_size;
    if (number(*headers, at, 4) != kPtInterp) {
      continue;
    }
    const uint64_t offset = number(*headers, at + (wide ? 8 : 4), wide ? 8 : 4);
    const uint64_t size = number(*headers, at + (wide ? 32 : 16), wide ? 8 : 4);
    if (size < 2 || size > kPathMax) {
      return "";
    }
    const std::optional<std::string> text = read(offset, size);
    if (!text) {
      return std::nullopt;
    }
    if (text->size() != size || text->back() != '\0') {
      return "";
    }
    return text->substr(0, text->find('\0'));
  }
  return "";
}

// The loaders that an ELF file names, read in each layout: first in the one that its class and
// byte order bytes say, where they say one, then in the others.
std::optional<ProgramInterpreter> elf_interpreter(const std::string& head,
                                                  const ProgramReader& read) {
  std::vector<ElfLayout> layouts;
  if ((head[4] == 1 || head[4] == 2) && (head[5] == 1 || head[5] == 2)) {
    layouts.push_back({head[4] == 2, head[5] == 2});
  }
  for (const bool wide : {true, false}) {
    for (const bool big_endian : {false, true}) {
      if (layouts.empty() || wide != layouts[0].wide || big_endian != layouts[0].big_endian) {
        layouts.push_back({wide, big_endian});
      }
    }
  }
  ProgramInterpreter found;
  for (const ElfLayout& layout : layouts) {
    const std::optional<std::string> path = elf_interpreter_in(layout, head, read);
    if (!path) {
      return std::nullopt;
    }
    if (!path->empty() &&
        std::find(found.paths.begin(), found.paths.end(), *path) == found.paths.end()) {
      found.kind = ProgramInterpreter::Kind::elf;
      found.paths.push_back(*path);
    }
  }
  return found;
}

}  // namespace

std::optional<ProgramInterpreter> program_interpreter(const ProgramReader& read) {
  const std::optional<std::string> head = read(0, kProgramHeadSize);
  if (!head) {
    return std::nullopt;
  }
  if (head->compare(0, 2, "#!") == 0) {
    return script_interpreter(*head);
  }
  if (head->compare(0, 4, "\177ELF") == 0 && head->size() >= 6) {
    return elf_interpreter(*head, read);
  }
  return ProgramInterpreter{};
}
