#include "fixtures.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "program_interpreter.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What the tests make gets the same modes whatever umask they run under (Fedora's 002, say): a
// folder that its group may write changes whether caseren trusts a helper in it.
[[maybe_unused]] const mode_t kCallersUmask = umask(022);

// Programs of another architecture, where no binfmt_misc can start them under the emulator, do
// not run, and where the emulator's namespace maps no root, caseren trusts no helper
// (cmake/emulated.sh): no test here can run then, and each says why, by the exit status that
// CTest takes for a skip.
class ProgramsRunnable : public testing::Environment {
 public:
  void SetUp() override {
    if (const char* reason = std::getenv("CASEREN_NO_BINFMT")) {
      skip("the programs under test cannot run: ", reason);
    }
    if (const char* reason = std::getenv("CASEREN_NO_TRUST")) {
      skip("caseren can trust no helper here: ", reason);
    }
  }
  [[noreturn]] static void skip(const char* what, const char* reason) {
    std::printf("Skipped: %s%s\n", what, reason);
    std::fflush(stdout);
    std::_Exit(kSkipped);
  }
  static constexpr int kSkipped = 77;
};

[[maybe_unused]] testing::Environment* const kProgramsRunnable =
    testing::AddGlobalTestEnvironment(new ProgramsRunnable);

// `command`, started by `argv` (which ends by running what follows it), with the changes to its
// environment made by env(1), just before it starts: a shell in between would drop a name that is
// not a shell variable's, such as BASH_FUNC_ren%%.
Command started_by(std::vector<std::string> argv, Command command) {
  argv.push_back("/usr/bin/env");
  for (const auto& [name, value] : command.env) {
    if (value) {
      argv.push_back(name + "=" + *value);
    } else {
      argv.insert(argv.end(), {"-u", name});
    }
  }
  command.env.clear();
  argv.insert(argv.end(), command.argv.begin(), command.argv.end());
  command.argv = argv;
  return command;
}

}  // namespace

std::string emulator() {
  const char* name = std::getenv("CASEREN_EMULATOR");
  return name != nullptr ? name : "";
}

void make_cases(const fs::path& dir, int count) {
  for (int i = 1; i <= count; ++i) {
    for (const std::string& name : {input_file(i), output_file(i)}) {
      write_file(dir / name, case_data(name));
    }
  }
}

std::string case_listing(int renamed, int count, const std::vector<std::string>& others) {
  return listing(case_names(renamed, count, others));
}

std::string listing(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) {
    joined += (joined.empty() ? "" : " ") + name;
  }
  return joined;
}

std::string ren_failure(const std::string& old_name, const std::string& new_name,
                        const std::string& cause) {
  return "ren: rename " + old_name + " to " + new_name + ": " + cause + "\n";
}

fs::path data_folder_in(const fs::path& scratch, int count) {
  const fs::path data = scratch / "data";
  fs::create_directory(data);
  make_cases(data, count);
  return data;
}

Command caseren_in(const fs::path& dir, const std::string& input, const std::string& exe) {
  Command c;
  c.argv = {exe};
  c.dir = dir;
  c.input = input;
  return c;
}

void make_script(const fs::path& file, const std::string& body) {
  // The commands' PATH reaches the helper's folder alone.
  write_file(file, "#!/bin/sh\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\n" + body + "\n");
  fs::permissions(file, fs::perms::owner_all);
}

namespace {

// Copies caseren, and the helper where there is one, into `prefix` as an installed tree.
fs::path install_tree(const fs::path& prefix, const std::optional<fs::path>& helper) {
  // The modes as an install under umask 022 leaves them, whatever the tests run under.
  constexpr fs::perms kMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  std::vector<fs::path> made = {prefix, prefix / "bin", prefix / "bin" / "caseren"};
  fs::create_directories(prefix / "bin");
  fs::copy_file(CASEREN_EXE, prefix / "bin" / "caseren");
  if (helper) {
    fs::create_directories(prefix / "libexec" / "caseren");
    fs::copy_file(*helper, prefix / "libexec" / "caseren" / "ren");
    made.insert(made.end(), {prefix / "libexec", prefix / "libexec" / "caseren",
                             prefix / "libexec" / "caseren" / "ren"});
  }
  for (const fs::path& path : made) {
    fs::permissions(path, kMode, fs::perm_options::replace);
  }
  return prefix / "bin" / "caseren";
}

}  // namespace

fs::path install_copy(const fs::path& prefix, bool with_helper) {
  return install_tree(prefix, with_helper ? std::optional<fs::path>(REN_EXE) : std::nullopt);
}

fs::path install_copy_with_helper(const fs::path& prefix, const fs::path& helper) {
  return install_tree(prefix, helper);
}

Command with_fake_helper(const fs::path& scratch, const std::string& input,
                         const std::string& body) {
  const fs::path exe = install_copy(scratch / "tree", false);
  fs::create_directories(scratch / "tree" / "libexec" / "caseren");
  make_script(scratch / "tree" / "libexec" / "caseren" / "ren", body);
  Command c = caseren_in(scratch / "data", input, exe.string());
  fs::create_directories(c.dir);
  return c;
}

std::string no_replace_refused() {
  const std::string fault = "inject=renameat2:error=EINVAL";
  return plain_rename_is_renameat2() ? fault + ":when=1" : fault;
}

bool plain_rename_is_renameat2() {
#ifdef SYS_renameat
  return false;
#else
  return true;
#endif
}

namespace {

// Whether this program stores numbers as the kernel does: as this machine's own programs do, which
// an emulator runs them beside. (ELF's fifth byte: 1 little-endian, 2 big-endian.)
bool kernel_byte_order_is_ours() {
  if (emulator().empty()) {
    return true;
  }
  std::FILE* shell = std::fopen("/bin/sh", "rb");
  unsigned char header[6] = {};
  const bool read =
      shell != nullptr && std::fread(header, 1, sizeof header, shell) == sizeof header;
  if (shell != nullptr) {
    (void)std::fclose(shell);
  }
  const unsigned one = 1;
  const bool little_endian = *reinterpret_cast<const unsigned char*>(&one) == 1;
  return read && header[5] == (little_endian ? 1 : 2);
}

// Whether / is a mount point, by the mount points in /proc (each line's fifth field). Where /proc
// cannot tell, it is taken for one.
bool root_is_a_mount_point() {
  const fs::path mountinfo = "/proc/self/mountinfo";
  if (!fs::exists(mountinfo)) {
    return true;
  }
  std::istringstream lines(read_file(mountinfo));
  for (std::string line; std::getline(lines, line);) {
    std::string id, parent, device, root, point;
    if (std::istringstream(line) >> id >> parent >> device >> root >> point && point == "/") {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string missing(std::initializer_list<Needs> needs) {
  for (const Needs need : needs) {
    switch (need) {
      case Needs::strace:
        if (std::string(STRACE_PROGRAM).empty()) {
          return "needs strace (Debian: strace)";
        }
        break;
      case Needs::root:
        if (geteuid() != 0) {
          return "needs root";
        }
        break;
      case Needs::kernel_byte_order:
        if (!kernel_byte_order_is_ours()) {
          return "needs the kernel's byte order, which " + emulator() + " does not give";
        }
        break;
      case Needs::native:
        if (!emulator().empty()) {
          return "needs the programs to run natively, not under " + emulator();
        }
        break;
      case Needs::valgrind:
        if (std::string(VALGRIND_PROGRAM).empty()) {
          return "needs valgrind (Debian: valgrind)";
        }
        break;
      case Needs::setpriv:
        if (std::string(SETPRIV_PROGRAM).empty()) {
          return "needs setpriv (Debian: util-linux)";
        }
        break;
      case Needs::prlimit:
        if (std::string(PRLIMIT_PROGRAM).empty()) {
          return "needs prlimit (Debian: util-linux)";
        }
        break;
      case Needs::private_mounts:
        if (!root_is_a_mount_point()) {
          return "needs / to be a mount point, for a mount namespace's private mounts (in a "
                 "chroot: mount --bind ROOT ROOT before chroot ROOT)";
        }
        break;
    }
  }
  return {};
}

Command under_strace(Command command, const std::vector<std::string>& options) {
  const std::string strace = STRACE_PROGRAM;
  if (strace.empty()) {
    throw std::logic_error("a test that runs strace must first REQUIRES(Needs::strace)");
  }
  std::vector<std::string> argv = {strace, "-qq", "-o", "/dev/null"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), command.argv.begin(), command.argv.end());
  command.argv = argv;
  command.env["ASAN_OPTIONS"] = "detect_leaks=0";
  return command;
}

std::optional<Command> in_mount_namespace(Command command, const std::string& setup,
                                          std::string& why_not) {
  const char* unshare = "/usr/bin/unshare";
  if (geteuid() != 0) {
    why_not = "needs root, for a mount namespace of its own";
    return std::nullopt;
  }
  if (access(unshare, X_OK) != 0) {
    why_not = std::string("needs ") + unshare + " (util-linux)";
    return std::nullopt;
  }
  if (const std::string lacking = missing({Needs::private_mounts}); !lacking.empty()) {
    why_not = "cannot set up a mount namespace here: " + lacking;
    return std::nullopt;
  }
  // The new namespace's mounts are private (unshare's default): nothing done there is seen here.
  std::vector<std::string> argv = {
      unshare, "--mount", "--", "/bin/sh", "-c", "(" + setup + ") || exit 125; exec \"$@\"", "sh"};
  Command probe;
  probe.argv = argv;
  probe.argv.push_back("/bin/true");
  const Outcome tried = run(probe);
  if (!exited_with(tried.status, 0)) {
    const std::string err = tried.err.substr(0, tried.err.find('\n'));
    why_not =
        "cannot set up a mount namespace here: " + (err.empty() ? "\"" + setup + "\" failed" : err);
    return std::nullopt;
  }
  return started_by(argv, command);
}

namespace {

// Each symbolic link met on the way to `path`, and the entry at its end, each by a path whose
// folders are no links.
struct Way {
  std::vector<fs::path> links;
  fs::path end;
};

Way way_to(const fs::path& path) {
  Way way;
  std::vector<std::string> todo;  // the components yet to walk, the next last
  const auto push = [&todo](const fs::path& more) {
    std::vector<std::string> names;
    for (const fs::path& name : more.relative_path()) {
      names.push_back(name.string());
    }
    todo.insert(todo.end(), names.rbegin(), names.rend());
  };
  push(path);
  fs::path at = "/";
  for (int links = 0; !todo.empty();) {
    const std::string name = todo.back();
    todo.pop_back();
    if (name.empty() || name == ".") {
      continue;
    }
    if (name == "..") {
      at = at.parent_path();
      continue;
    }
    const fs::path entry = at / name;
    if (fs::is_symlink(entry)) {
      if (++links > 40) {
        throw std::runtime_error("too many links on the way to " + path.string());
      }
      way.links.push_back(entry);
      const fs::path target = fs::read_symlink(entry);
      push(target);
      if (target.is_absolute()) {
        at = "/";
      }
      continue;
    }
    if (todo.empty()) {
      way.end = entry;
    } else {
      at = entry;
    }
  }
  return way;
}

// The arguments of private_root.sh that make the entries on the way to the program at `path` the
// root's own: each link made again, and the program copied.
std::vector<std::string> own_way_arguments(const fs::path& path) {
  std::vector<std::string> arguments;
  const Way way = way_to(path);
  for (const fs::path& link : way.links) {
    arguments.insert(arguments.end(), {"--keep", link.string()});
  }
  arguments.insert(arguments.end(), {"--copy", way.end.string()});
  return arguments;
}

}  // namespace

std::optional<Command> in_private_root(Command command, const PrivateRoot& layout,
                                       const fs::path& root, std::string& why_not) {
  const char* unshare = "/usr/bin/unshare";
  if (access(unshare, X_OK) != 0) {
    why_not = std::string("needs ") + unshare + " (util-linux)";
    return std::nullopt;
  }
  // (Not run by root, it needs a user namespace first, which a chroot refuses: unshare says so.)
  if (const std::string lacking = geteuid() == 0 ? missing({Needs::private_mounts}) : "";
      !lacking.empty()) {
    why_not = "cannot make a root of the tests' own here: " + lacking;
    return std::nullopt;
  }
  std::vector<std::string> argv = {"/bin/sh", PRIVATE_ROOT_SCRIPT};
  // caseren checks the programs that the kernel runs for its commands: the shell, and the loader
  // that it and the helper name. Root's show as the overflow uid in a user namespace.
  std::vector<fs::path> programs = {"/bin/sh"};
  for (const fs::path& program : {way_to("/bin/sh").end, fs::path(REN_EXE)}) {
    if (const std::optional<fs::path> loader = loader_of(program)) {
      programs.push_back(*loader);
    }
  }
  for (const fs::path& program : programs) {
    const std::vector<std::string> own = own_way_arguments(program);
    argv.insert(argv.end(), own.begin(), own.end());
  }
  // The script takes the paths without symbolic links.
  for (const fs::path& path : layout.keep) {
    argv.insert(argv.end(), {"--keep", fs::canonical(path).string()});
  }
  for (const fs::path& path : layout.fresh) {
    argv.insert(argv.end(), {"--fresh", fs::weakly_canonical(path).string()});
  }
  for (const fs::path& path : layout.omit) {
    argv.insert(argv.end(), {"--omit", path.string()});
  }
  argv.insert(argv.end(),
              {fs::canonical(root).string(), layout.setup.empty() ? ":" : layout.setup});
  // Whether it can be done here at all, tried once, on a root that holds only the machine's.
  static const std::string why_it_cannot = [&root] {
    Command probe;
    probe.argv = {"/bin/sh", PRIVATE_ROOT_SCRIPT, fs::canonical(root).string(), ":", "/bin/true"};
    probe.dir = "/";
    const Outcome tried = run(probe);
    if (exited_with(tried.status, 0)) {
      return std::string();
    }
    const std::string err = tried.err.substr(0, tried.err.find('\n'));
    return "cannot make a root of the tests' own here: " +
           (err.empty() ? "exit status " + std::to_string(tried.status) : err);
  }();
  if (!why_it_cannot.empty()) {
    why_not = why_it_cannot;
    return std::nullopt;
  }
  return started_by(argv, command);
}

std::optional<fs::path> loader_of(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  const ProgramReader read = [file](uint64_t offset, size_t size) -> std::optional<std::string> {
    if (offset > static_cast<uint64_t>(std::numeric_limits<long>::max()) - size) {
      return std::string();
    }
    std::string bytes(size, '\0');
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
      return std::nullopt;
    }
    bytes.resize(std::fread(bytes.data(), 1, size, file));
    return bytes;
  };
  const std::optional<ProgramInterpreter> interpreter = program_interpreter(read);
  (void)std::fclose(file);
  if (!interpreter || interpreter->kind != ProgramInterpreter::Kind::elf) {
    return std::nullopt;
  }
  return fs::path(interpreter->paths.front());
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}
