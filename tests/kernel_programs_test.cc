// The programs that the kernel runs for a command besides the helper: the shell, the interpreter
// that a "#!" line names (a script itself, maybe), an ELF program's loader. Each is opened by its
// path at every command, so each, and every folder and link on its way, passes the same rule as
// the helper, and a sticky folder does not keep its name for it.

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// `text` with every @ replaced by `top`.
std::string with_top(std::string text, const std::string& top) {
  for (std::string::size_type at = text.find('@'); at != std::string::npos;
       at = text.find('@', at + top.size())) {
    text.replace(at, 1, top);
  }
  return text;
}

constexpr fs::perms kProgram = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;  // 0755

// A helper that a "#!" line runs through an interpreter, in a root of the tests' own whose
// /caseren-tools and /caseren-more hold copies of the machine's shell ($sh), made and changed in
// one way. (Not in a scratch folder: /tmp, a sticky folder, would keep no interpreter's name.)
struct Interpreted {
  const char* name;
  bool needs_root;
  const char* setup;  // shell commands, with the root in $root and a copy of the shell in $sh
  const char* line;   // the helper's "#!" line
  const char* cause;  // why it is refused, with @ for the helper's folder; empty where it runs
};

void PrintTo(const Interpreted& i, std::ostream* os) {
  *os << i.name;
}

class HelperRunByAnInterpreter : public testing::TestWithParam<Interpreted> {};

TEST_P(HelperRunByAnInterpreter, RunsOnlyWhereNobodyElseCouldChangeIt) {
  const Interpreted& i = GetParam();
  if (i.needs_root) {
    REQUIRES(Needs::root) << ", to give files to another user";
  }
  ScratchDir scratch;
  const fs::path top = scratch.path() / "top";
  const fs::path exe = install_copy(top, false);
  const fs::path folder = top / "libexec" / "caseren";
  fs::create_directories(folder);
  write_file(folder / "ren", std::string(i.line) + "\necho \"$@\" >> helper-ran\n");
  fs::permissions(folder / "ren", kProgram, fs::perm_options::replace);
  const fs::path data = data_folder_in(scratch.path());
  const ScratchDir root;
  PrivateRoot layout;
  layout.keep = {scratch.path()};
  layout.fresh = {"/caseren-tools", "/caseren-more"};
  layout.setup = "sh=" + shell_quoted(fs::canonical("/bin/sh").string()) + "\n" + i.setup;
  std::string why_not;
  const std::optional<Command> c =
      in_private_root(caseren_in(data, "1", exe.string()), layout, root.path(), why_not);
  if (!c) {
    GTEST_SKIP() << why_not;
  }
  const Outcome o = run(*c);
  if (*i.cause == '\0') {
    EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(read_file(data / "helper-ran"), arguments_written(1));
    return;
  }
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string start = "caseren: no usable helper: " + (folder / "ren").string() + ": " +
                            with_top(i.cause, folder.string()) + "; ";
  EXPECT_EQ(o.err.substr(0, start.size()), start) << o.err;
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Interpreters, HelperRunByAnInterpreter,
    testing::Values(
        Interpreted{"ThatNobodyElseCouldChange", false, "cp \"$sh\" \"$root/caseren-tools/sh\"",
                    "#!/caseren-tools/sh", ""},
        Interpreted{"ThatOthersMayWrite", false,
                    "cp \"$sh\" \"$root/caseren-tools/sh\"\n"
                    "chmod 0757 \"$root/caseren-tools/sh\"",
                    "#!/caseren-tools/sh",
                    "its interpreter /caseren-tools/sh: /caseren-tools/sh is writable by others: "
                    "chmod o-w /caseren-tools/sh"},
        Interpreted{
            "OfAnotherUser", true,
            "cp \"$sh\" \"$root/caseren-tools/sh\"\n"
            "chown 2004 \"$root/caseren-tools/sh\"",
            "#!/caseren-tools/sh",
            "its interpreter /caseren-tools/sh: /caseren-tools/sh is owned by uid 2004, and "
            "may be owned only by root"},
        // Once the interpreter is gone from a sticky folder, anyone could put another there,
        // and the kernel would run that at the next command.
        Interpreted{"InAStickyFolder", false,
                    "cp \"$sh\" \"$root/caseren-tools/sh\"\nchmod 1777 \"$root/caseren-tools\"",
                    "#! /caseren-tools/sh -e",
                    "its interpreter /caseren-tools/sh: /caseren-tools is writable by others: "
                    "chmod o-w /caseren-tools"},
        Interpreted{"ThroughAScriptWhoseInterpreterOthersMayChange", false,
                    "cp \"$sh\" \"$root/caseren-more/sh\"\nchmod 0777 \"$root/caseren-more\"\n"
                    "printf '#!/caseren-more/sh\\nexec /caseren-more/sh \"$@\"\\n' "
                    ">\"$root/caseren-tools/wrapper\"\n"
                    "chmod 0755 \"$root/caseren-tools/wrapper\"",
                    "#!/caseren-tools/wrapper",
                    "its interpreter /caseren-tools/wrapper: its interpreter /caseren-more/sh: "
                    "/caseren-more is writable by others: chmod o-w /caseren-more"},
        // The kernel runs a program through at most five "#!" interpreters, each named by the
        // one before; the last one's ELF loader is loaded within its round, not as one more.
        Interpreted{"ThroughFourMoreScriptsToTheShell", false,
                    "cp \"$sh\" \"$root/caseren-tools/sh\"\n"
                    "for i in 1 2 3; do\n"
                    "  printf '#!/caseren-tools/s%d\\n' $((i + 1)) >\"$root/caseren-tools/s$i\"\n"
                    "done\n"
                    "printf '#!/caseren-tools/sh\\nshift 3\\nexec /caseren-tools/sh \"$@\"\\n' "
                    ">\"$root/caseren-tools/s4\"\n"
                    "chmod 0755 \"$root\"/caseren-tools/s?",
                    "#!/caseren-tools/s1", ""},
        Interpreted{"ThroughFiveMoreScriptsToTheShell", false,
                    "cp \"$sh\" \"$root/caseren-tools/sh\"\n"
                    "for i in 1 2 3 4; do\n"
                    "  printf '#!/caseren-tools/s%d\\n' $((i + 1)) >\"$root/caseren-tools/s$i\"\n"
                    "done\n"
                    "printf '#!/caseren-tools/sh\\nshift 4\\nexec /caseren-tools/sh \"$@\"\\n' "
                    ">\"$root/caseren-tools/s5\"\n"
                    "chmod 0755 \"$root\"/caseren-tools/s?",
                    "#!/caseren-tools/s1",
                    "its interpreter /caseren-tools/s1: its interpreter /caseren-tools/s2: its "
                    "interpreter /caseren-tools/s3: its interpreter /caseren-tools/s4: its "
                    "interpreter /caseren-tools/s5: /caseren-tools/s5 is run by /caseren-tools/sh, "
                    "one interpreter more than the kernel runs"},
        // The kernel would look for it in the data folder.
        Interpreted{"NamedByARelativePath", false, "cp \"$sh\" \"$root/caseren-tools/sh\"",
                    "#!caseren-tools/sh",
                    "@/ren is run by caseren-tools/sh, which is not an absolute path: the kernel "
                    "would look for it in each command's folder"}),
    [](const testing::TestParamInfo<Interpreted>& info) { return std::string(info.param.name); });

// The folder of the loader that ren_with_own_loader names, in a root of the tests' own.
const fs::path kOwnLoaderFolder = fs::path(OWN_LOADER).parent_path();

// Copies the ELF program at `from` to `to`, with its PT_NOTE header made a PT_INTERP that names
// `loader`, put at the copy's end. Gives false where it has no PT_NOTE, or is no ELF program of
// this machine's class.
bool copy_naming_a_loader(const fs::path& from, const fs::path& to, const std::string& loader) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ElfW(Ehdr) header;
  if (bytes.size() < sizeof header) {
    return false;
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(ElfW(Phdr))) {
    return false;
  }
  const size_t path_at = bytes.size();
  bytes += loader + '\0';
  for (size_t i = 0; i < header.e_phnum; ++i) {
    const size_t at = header.e_phoff + i * sizeof(ElfW(Phdr));
    ElfW(Phdr) program_header;
    if (at + sizeof program_header > path_at) {
      return false;
    }
    std::memcpy(&program_header, bytes.data() + at, sizeof program_header);
    if (program_header.p_type == PT_NOTE) {
      program_header = {};
      program_header.p_type = PT_INTERP;
      program_header.p_flags = PF_R;
      program_header.p_offset = path_at;
      program_header.p_filesz = loader.size() + 1;
      program_header.p_memsz = loader.size() + 1;
      program_header.p_align = 1;
      std::memcpy(bytes.data() + at, &program_header, sizeof program_header);
      std::ofstream out(to, std::ios::binary);
      out << bytes;
      if (!out.flush()) {
        return false;
      }
      fs::permissions(to, kProgram, fs::perm_options::replace);
      return true;
    }
  }
  return false;
}

// An ELF helper's loader, which the kernel opens by the path that the helper names: here a copy
// of the machine's loader, or the loader at `loader_file`, in a root of the tests' own, in a
// folder of the mode `mode`. Where `ident` is given, the helper's ELF identification byte at that
// index is changed by it.
struct IdentChange {
  int at;
  std::function<char(char)> change;
};

std::optional<Outcome> with_helper_loaded_from(const std::string& mode, const ScratchDir& scratch,
                                               const fs::path& data, std::string& why_not,
                                               const std::optional<IdentChange>& ident = {},
                                               const fs::path& loader_file = {}) {
  if (std::string(REN_WITH_OWN_LOADER_EXE).empty()) {
    why_not = "needs a helper that a loader runs: this build links every program statically";
    return std::nullopt;
  }
  const fs::path exe = install_copy_with_helper(scratch.path() / "top", REN_WITH_OWN_LOADER_EXE);
  if (ident) {
    const fs::path helper = scratch.path() / "top" / "libexec" / "caseren" / "ren";
    std::string bytes = read_file(helper);
    bytes[ident->at] = ident->change(bytes[ident->at]);
    write_file(helper, bytes);
  }
  const ScratchDir root;
  PrivateRoot layout;
  layout.keep = {scratch.path()};
  layout.fresh = {kOwnLoaderFolder};
  const std::optional<fs::path> loader =
      loader_file.empty() ? loader_of(fs::canonical("/bin/sh")) : loader_file;
  if (!loader) {
    why_not = "needs a /bin/sh that a loader runs, to copy that loader";
    return std::nullopt;
  }
  layout.setup = "cp " + shell_quoted(fs::canonical(*loader).string()) + " \"$root\"" +
                 shell_quoted(OWN_LOADER) + "\nchmod " + mode + " \"$root\"" +
                 shell_quoted(kOwnLoaderFolder.string());
  const std::optional<Command> c =
      in_private_root(caseren_in(data, "1", exe.string()), layout, root.path(), why_not);
  if (!c) {
    return std::nullopt;
  }
  return run(*c);
}

// What caseren does where others could change the loader of the helper in `scratch`: it refuses
// the helper, naming the loader's folder, and renames nothing in `data`.
void expect_loader_refused(const Outcome& o, const ScratchDir& scratch, const fs::path& data) {
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  const std::string folder = kOwnLoaderFolder.string();
  const std::string start = "caseren: no usable helper: " +
                            (scratch.path() / "top" / "libexec" / "caseren" / "ren").string() +
                            ": its interpreter " + OWN_LOADER + ": " + folder +
                            " is writable by others: chmod o-w " + folder + "; ";
  EXPECT_EQ(o.err.substr(0, start.size()), start) << o.err;
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

TEST(HelperLoadedByItsLoader, RunsWhereNobodyElseCouldChangeTheLoader) {
  REQUIRES(Needs::native) << ", for the machine's own loader";
  ScratchDir scratch;
  const fs::path data = data_folder_in(scratch.path());
  std::string why_not;
  const std::optional<Outcome> o = with_helper_loaded_from("0755", scratch, data, why_not);
  if (!o) {
    GTEST_SKIP() << why_not;
  }
  EXPECT_TRUE(exited_with(o->status, 0)) << o->status;
  EXPECT_EQ(o->out + o->err, "");
  EXPECT_EQ(list_dir(data), case_listing(1, 1));
}

TEST(HelperLoadedByItsLoader, IsRefusedWhereOthersCouldChangeTheLoader) {
  REQUIRES(Needs::native) << ", for the machine's own loader";
  ScratchDir scratch;
  const fs::path data = data_folder_in(scratch.path());
  std::string why_not;
  const std::optional<Outcome> o = with_helper_loaded_from("0777", scratch, data, why_not);
  if (!o) {
    GTEST_SKIP() << why_not;
  }
  expect_loader_refused(*o, scratch, data);
}

// The kernel reads an ELF program's headers by its machine, whatever its class and byte order
// bytes say, and loads the loader that they name: so does caseren check it. (The kernels of
// s390x and RISC-V refuse a program whose class byte is not theirs.)
struct AlteredIdent {
  const char* name;
  IdentChange ident;
};

void PrintTo(const AlteredIdent& a, std::ostream* os) {
  *os << a.name;
}

class HelperWithAnAlteredIdent : public testing::TestWithParam<AlteredIdent> {};

TEST_P(HelperWithAnAlteredIdent, IsLoadedByItsLoaderAndRefusedWhereOthersCouldChangeThat) {
  REQUIRES(Needs::native) << ", for the machine's own loader";
#if !defined(__x86_64__) && !defined(__aarch64__)
  GTEST_SKIP() << "needs a kernel that reads a program's headers by its machine alone "
                  "(x86-64's, aarch64's)";
#endif
  for (const std::string mode : {"0755", "0777"}) {
    ScratchDir scratch;
    const fs::path data = data_folder_in(scratch.path());
    std::string why_not;
    const std::optional<Outcome> o =
        with_helper_loaded_from(mode, scratch, data, why_not, GetParam().ident);
    if (!o) {
      GTEST_SKIP() << why_not;
    }
    if (mode == "0755") {
      EXPECT_TRUE(exited_with(o->status, 0)) << o->status << o->err;
      EXPECT_EQ(list_dir(data), case_listing(1, 1)) << "the kernel ran no such helper";
      continue;
    }
    expect_loader_refused(*o, scratch, data);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Idents, HelperWithAnAlteredIdent,
    testing::Values(AlteredIdent{"NoClass", {4, [](char) { return '\0'; }}},
                    AlteredIdent{"AClassOfNone", {4, [](char) { return '\3'; }}},
                    AlteredIdent{"TheOtherClass", {4, [](char c) { return c == 1 ? '\2' : '\1'; }}},
                    AlteredIdent{"NoByteOrder", {5, [](char) { return '\0'; }}},
                    AlteredIdent{"TheOtherByteOrder",
                                 {5, [](char c) { return c == 1 ? '\2' : '\1'; }}}),
    [](const testing::TestParamInfo<AlteredIdent>& info) { return std::string(info.param.name); });

// The kernel loads an ELF program's loader as it is, and never the loader that the loader names
// itself: here one that no file stands at.
TEST(HelperLoadedByItsLoader, RunsWhereTheLoaderNamesALoaderOfItsOwn) {
  REQUIRES(Needs::native) << ", for the machine's own loader";
  const std::optional<fs::path> loader = loader_of(fs::canonical("/bin/sh"));
  if (!loader) {
    GTEST_SKIP() << "needs a /bin/sh that a loader runs, to copy that loader";
  }
  ScratchDir scratch;
  const fs::path named = scratch.path() / "loader-naming-a-loader";
  if (!copy_naming_a_loader(fs::canonical(*loader), named, "/caseren-nowhere/ld.so")) {
    GTEST_SKIP() << "cannot make " << *loader << " name a loader: it has no PT_NOTE header";
  }
  const fs::path data = data_folder_in(scratch.path());
  std::string why_not;
  const std::optional<Outcome> o =
      with_helper_loaded_from("0755", scratch, data, why_not, std::nullopt, named);
  if (!o) {
    GTEST_SKIP() << why_not;
  }
  EXPECT_TRUE(exited_with(o->status, 0)) << o->status;
  EXPECT_EQ(o->out + o->err, "");
  EXPECT_EQ(list_dir(data), case_listing(1, 1));
}

// The shell, and whatever its links lead to, in a root of the tests' own whose /bin/sh is a link
// to a copy of the machine's shell in /opt/shells, a folder of the mode `mode`.
std::optional<Outcome> with_shell_in(const std::string& mode, const fs::path& data,
                                     const ScratchDir& scratch, std::string& why_not) {
  const fs::path exe = install_copy(scratch.path() / "top", true);
  const ScratchDir root;
  PrivateRoot layout;
  layout.keep = {scratch.path()};
  layout.fresh = {"/opt/shells"};
  // The folder that holds /bin/sh (/usr/bin, where /bin is a link to it) is a folder of the root's
  // own there, as is everything on the way to the shell.
  const std::string bin = shell_quoted(fs::canonical("/bin").string());
  layout.setup = "cp " + shell_quoted(fs::canonical("/bin/sh").string()) +
                 " \"$root/opt/shells/sh\"\nln -s /opt/shells/sh \"$root\"" + bin +
                 "/.caseren-sh\nmv -fT \"$root\"" + bin + "/.caseren-sh \"$root\"" + bin +
                 "/sh\nchmod " + mode + " \"$root/opt/shells\"";
  const std::optional<Command> c =
      in_private_root(caseren_in(data, "1", exe.string()), layout, root.path(), why_not);
  if (!c) {
    return std::nullopt;
  }
  return run(*c);
}

TEST(Shell, ThatNobodyElseCouldChangeRunsTheCommands) {
  ScratchDir scratch;
  const fs::path data = data_folder_in(scratch.path());
  std::string why_not;
  const std::optional<Outcome> o = with_shell_in("0755", data, scratch, why_not);
  if (!o) {
    GTEST_SKIP() << why_not;
  }
  EXPECT_TRUE(exited_with(o->status, 0)) << o->status;
  EXPECT_EQ(o->out + o->err, "");
  EXPECT_EQ(list_dir(data), case_listing(1, 1));
}

TEST(Shell, ThatOthersCouldChangeRunsNoCommand) {
  ScratchDir scratch;
  const fs::path data = data_folder_in(scratch.path());
  std::string why_not;
  const std::optional<Outcome> o = with_shell_in("1777", data, scratch, why_not);
  if (!o) {
    GTEST_SKIP() << why_not;
  }
  EXPECT_TRUE(exited_with(o->status, 1)) << o->status;
  EXPECT_EQ(o->err,
            "caseren: cannot run commands through /bin/sh: /opt/shells is writable by others: "
            "chmod o-w /opt/shells\n");
  EXPECT_EQ(list_dir(data), case_listing(0, 1));
}

}  // namespace
