#include "program_interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The program `bytes`, as a reader gives it.
ProgramReader reader_of(const std::string& bytes) {
  return [bytes](uint64_t offset, size_t size) -> std::optional<std::string> {
    if (offset >= bytes.size()) {
      return std::string();
    }
    return bytes.substr(offset, size);
  };
}

struct Script {
  const char* name;
  std::string head;
  ProgramInterpreter::Kind kind;
  std::string interpreter;
};

void PrintTo(const Script& s, std::ostream* os) {
  *os << s.name;
}

class ScriptInterpreter : public testing::TestWithParam<Script> {};

TEST_P(ScriptInterpreter, IsTheNameOnItsFirstLine) {
  const std::optional<ProgramInterpreter> found = program_interpreter(reader_of(GetParam().head));
  ASSERT_TRUE(found);
  EXPECT_EQ(static_cast<int>(found->kind), static_cast<int>(GetParam().kind));
  EXPECT_EQ(found->paths, GetParam().interpreter.empty()
                              ? std::vector<std::string>()
                              : std::vector<std::string>{GetParam().interpreter});
}

constexpr auto kScript = ProgramInterpreter::Kind::script;
constexpr auto kNone = ProgramInterpreter::Kind::none;

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptInterpreter,
    testing::Values(
        Script{"Plain", "#!/bin/sh\necho\n", kScript, "/bin/sh"},
        Script{"WithAnArgument", "#! \t/usr/bin/env python3\n", kScript, "/usr/bin/env"},
        Script{"ArgumentAfterATab", "#!/bin/sh\t-e\n", kScript, "/bin/sh"},
        Script{"WithoutALineEnd", "#!/bin/sh", kScript, "/bin/sh"},
        Script{"Relative", "#!sh\n", kScript, "sh"},
        Script{"EndedByANul", std::string("#!/bin/sh\0x\n", 12), kScript, "/bin/sh"},
        Script{"NoName", "#!   \n/bin/sh\n", kNone, ""},
        // The kernel reads 256 bytes: a name that fills them may be cut off.
        Script{"CutOff", "#!/" + std::string(300, 'a'), kNone, ""},
        Script{"EndedWithinWhatIsRead", "#!/" + std::string(200, 'a') + " " + std::string(100, 'b'),
               kScript, "/" + std::string(200, 'a')},
        Script{"NotAScript", "echo hi\n", kNone, ""}, Script{"Empty", "", kNone, ""}));

// An ELF file of the class `wide` (64-bit) and the byte order `big_endian`, whose program
// headers hold a PT_LOAD and, where `interpreter` is given, a PT_INTERP naming it.
std::string elf_file(bool wide, bool big_endian, const std::string* interpreter,
                     bool terminated = true) {
  const size_t header = wide ? 64 : 52;
  const size_t entry = wide ? 56 : 32;
  const size_t table = header + 16;  // anywhere: not right after the header
  std::string bytes(table + 2 * entry, '\0');
  const auto put = [&](size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      bytes[at + (big_endian ? size - 1 - i : i)] = static_cast<char>(value >> (8 * i) & 0xff);
    }
  };
  std::memcpy(bytes.data(), "\177ELF", 4);
  bytes[4] = wide ? 2 : 1;
  bytes[5] = big_endian ? 2 : 1;
  put(wide ? 0x20 : 0x1c, table, wide ? 8 : 4);
  put(wide ? 0x36 : 0x2a, entry, 2);
  put(wide ? 0x38 : 0x2c, interpreter ? 2 : 1, 2);
  put(table, 1, 4);  // PT_LOAD
  if (interpreter) {
    const size_t at = table + entry;
    put(at, 3, 4);  // PT_INTERP
    put(at + (wide ? 8 : 4), bytes.size(), wide ? 8 : 4);
    put(at + (wide ? 32 : 16), interpreter->size() + 1, wide ? 8 : 4);
    bytes += *interpreter + (terminated ? '\0' : 'x');
  }
  return bytes;
}

TEST(ElfInterpreter, IsThatOfThePtInterpOfEveryClassAndByteOrder) {
  const std::string loader = "/lib/ld-linux.so.2";
  for (const bool wide : {false, true}) {
    for (const bool big_endian : {false, true}) {
      const std::optional<ProgramInterpreter> found =
          program_interpreter(reader_of(elf_file(wide, big_endian, &loader)));
      ASSERT_TRUE(found) << wide << big_endian;
      EXPECT_EQ(static_cast<int>(found->kind), static_cast<int>(ProgramInterpreter::Kind::elf));
      EXPECT_EQ(found->paths, std::vector<std::string>{loader}) << wide << big_endian;
    }
  }
}

TEST(ElfInterpreter, IsNoneForAStaticProgramOrOneTheKernelWouldNotRun) {
  const std::string loader = "/lib/ld-linux.so.2";
  for (const std::string& bytes :
       {elf_file(true, false, nullptr), elf_file(true, false, &loader, false),
        std::string("\177ELF\3\1", 6), elf_file(true, false, &loader).substr(0, 40)}) {
    const std::optional<ProgramInterpreter> found = program_interpreter(reader_of(bytes));
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<int>(found->kind), static_cast<int>(kNone));
  }
}

// The kernel reads an ELF file's headers in its own layout, by the file's machine, whatever the
// file's class and byte order bytes say: the loader is found so too.
TEST(ElfInterpreter, IsFoundWhateverTheClassAndByteOrderBytesSay) {
  const std::string loader = "/home/other/ld.so";
  for (const bool wide : {false, true}) {
    for (const bool big_endian : {false, true}) {
      for (const auto& [at, byte] :
           {std::pair{4, 0}, {4, 3}, {4, wide ? 1 : 2}, {5, 0}, {5, 3}, {5, big_endian ? 1 : 2}}) {
        std::string bytes = elf_file(wide, big_endian, &loader);
        bytes[at] = static_cast<char>(byte);
        const std::optional<ProgramInterpreter> found = program_interpreter(reader_of(bytes));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->paths, std::vector<std::string>{loader})
            << wide << big_endian << " byte " << at << " = " << byte;
      }
    }
  }
}

// A file whose headers name one loader where they are read as 64-bit and another where read as
// 32-bit: each kernel loads one of them.
TEST(ElfInterpreter, IsEachThatOneOfTheLayoutsNames) {
  const std::string wide_loader = "/lib64/ld.so";
  const std::string narrow_loader = "/home/other/ld.so";
  std::string bytes = elf_file(true, false, &wide_loader);
  const std::string narrow = elf_file(false, false, &narrow_loader);
  const size_t table = bytes.size();
  bytes += narrow.substr(68);  // its program headers and the name, after the 64-bit file's
  const auto put = [&bytes](size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
    }
  };
  put(0x1c, table, 4);                     // the 32-bit e_phoff,
  put(0x2a, 32, 2);                        // e_phentsize
  put(0x2c, 2, 2);                         // and e_phnum, within the 64-bit e_entry and e_shoff
  put(table + 32 + 4, table + 2 * 32, 4);  // the 32-bit PT_INTERP's p_offset
  const std::optional<ProgramInterpreter> found = program_interpreter(reader_of(bytes));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->paths, (std::vector<std::string>{wide_loader, narrow_loader}));
}

TEST(ElfInterpreter, IsNoneWhereTheProgramHeadersAreMoreThanTheKernelReads) {
  const std::string loader = "/lib/ld-linux.so.2";
  std::string bytes = elf_file(true, false, &loader);
  bytes[0x38] = static_cast<char>(0xff);  // 0x4ff headers of 56 bytes
  bytes[0x39] = 0x04;
  size_t most = 0;
  const ProgramReader read = [&bytes, &most](uint64_t offset, size_t size) {
    most = std::max(most, size);
    return reader_of(bytes)(offset, size);
  };
  const std::optional<ProgramInterpreter> found = program_interpreter(read);
  ASSERT_TRUE(found);
  EXPECT_EQ(static_cast<int>(found->kind), static_cast<int>(kNone));
  EXPECT_LE(most, 65536u);
}

TEST(ProgramInterpreter, IsNothingWhereTheProgramCannotBeRead) {
  const ProgramReader fails = [](uint64_t, size_t) { return std::optional<std::string>(); };
  EXPECT_FALSE(program_interpreter(fails));
}

}  // namespace
