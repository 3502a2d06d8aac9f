#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "case_files.h"
#include "child.h"

// What a test needs of the machine beyond the programs under test, declared as git's test suite
// declares its prerequisites: first in the test, REQUIRES(Needs::strace, ...), to which a reason
// may be added with <<. Where one is missing, the test is skipped, saying which.
enum class Needs {
  strace,             // to inject faults
  root,               // to give files to other users, to mount, to open /dev/fuse
  native,             // the programs under test run on this machine itself, not under an emulator
  valgrind,           // to run them under valgrind
  setpriv,            // to run them as another user (util-linux)
  prlimit,            // to run them with fewer processes allowed (util-linux)
  kernel_byte_order,  // to speak with the kernel in its own byte order (as FUSE does), which a
                      // program under an emulator of another byte order does not
  private_mounts,     // / a mount point, so that a mount namespace's mounts can be made private
                      // from it down, which a chroot's root is only where made one
};

// What of `needs` this machine lacks, as "needs ..."; empty where it has them all.
std::string missing(std::initializer_list<Needs> needs);

#define REQUIRES(...)                                                                          \
  switch (0)                                                                                   \
  case 0:                                                                                      \
  default:                                                                                     \
    if (const std::string caseren_missing = missing({__VA_ARGS__}); caseren_missing.empty()) { \
    } else                                                                                     \
      GTEST_SKIP() << caseren_missing

// The emulator that runs the programs under test, as cmake/emulated.sh names it (such as
// qemu-aarch64), or "" where they run natively.
std::string emulator();

// Fills `dir` with cases 1 to `count`; each file holds case_data() of its own name.
void make_cases(const std::filesystem::path& dir, int count);

// What list_dir gives for a folder of cases 1 to `count` once cases 1 to `renamed` are renamed,
// with `others` beside them.
std::string case_listing(int renamed, int count, const std::vector<std::string>& others = {});

// What list_dir gives for a folder that holds `names`.
std::string listing(std::vector<std::string> names);

// The line that ren writes where it cannot rename `old_name` to `new_name`, for `cause`.
std::string ren_failure(const std::string& old_name, const std::string& new_name,
                        const std::string& cause);

// Makes `scratch`/data, a folder of cases 1 to `count`, and gives its path.
std::filesystem::path data_folder_in(const std::filesystem::path& scratch, int count = 1);

// The caseren at `exe`, to run in `dir` with `input` on standard input.
Command caseren_in(const std::filesystem::path& dir, const std::string& input,
                   const std::string& exe = CASEREN_EXE);

// Writes an executable shell script, which finds the system's commands whatever its PATH.
void make_script(const std::filesystem::path& file, const std::string& body);

// Copies the built caseren into `prefix`, laid out as an installed tree, with or without its
// helper, in the modes that an install under umask 022 leaves. Gives the copy's path.
std::filesystem::path install_copy(const std::filesystem::path& prefix, bool with_helper);

// The same, with the program at `helper` as the tree's helper.
std::filesystem::path install_copy_with_helper(const std::filesystem::path& prefix,
                                               const std::filesystem::path& helper);

// A copy of caseren, made in `scratch`, whose helper is a shell script with `body`; to run in
// `scratch`/data with `input`.
Command with_fake_helper(const std::filesystem::path& scratch, const std::string& input,
                         const std::string& body);

// strace's fault that refuses renameat2's no-replace rename with EINVAL, as a file system without
// one does, for `-e`. Where the kernel has no renameat (riscv64), the plain rename is a renameat2
// too: there the fault hits each process's first renameat2 alone, ren's no-replace rename.
std::string no_replace_refused();

// Whether every rename is a renameat2 here, so that strace cannot fail a plain rename by the name
// of its system call apart from the no-replace rename before it.
bool plain_rename_is_renameat2();

// `command` run under strace with `options` (such as a fault to inject), and its exit status
// passed on: for tests that REQUIRES(Needs::strace). LeakSanitizer cannot work under a tracer and
// is turned off.
Command under_strace(Command command, const std::vector<std::string>& options);

// `command` run in a mount namespace of its own, after the shell command `setup` has changed what
// is mounted there (such as `umount -l /proc`); nothing where that cannot be done here (it takes
// root and unshare, and a root file system whose mounts can be made private), and `why_not` then
// says why.
std::optional<Command> in_mount_namespace(Command command, const std::string& setup,
                                          std::string& why_not);

// What a root of the tests' own holds beside the machine's folders (tests/private_root.sh).
struct PrivateRoot {
  // As they are, with every folder on the way to them the root's own.
  std::vector<std::filesystem::path> keep;
  // Empty folders of the root's own, in place of what the machine has there, if anything.
  std::vector<std::filesystem::path> fresh;
  std::vector<std::filesystem::path> omit;  // left out
  std::string setup;                        // shell commands run first, with the new root in $root
};

// `command` run in a root of its own, mounted on `root` (an empty scratch folder), holding what
// `layout` says, in a mount namespace of its own and, unless run by root, a user namespace that
// maps the user to root: no folder of the machine's is written. Its folder must lie in a path kept.
// Nothing where that cannot be done here (it takes unshare, / a mount point, and a user namespace
// where not run by root), and `why_not` then says why.
std::optional<Command> in_private_root(Command command, const PrivateRoot& layout,
                                       const std::filesystem::path& root, std::string& why_not);

// The loader that the kernel runs the ELF program at `path` with (its PT_INTERP), if any.
std::optional<std::filesystem::path> loader_of(const std::filesystem::path& path);

// `text` quoted for the shell.
std::string shell_quoted(const std::string& text);
