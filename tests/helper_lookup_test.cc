// Where caseren finds its ren helper: beside itself, else in the folder it was built to be
// installed in. Where neither holds a usable one, it says so and runs nothing, so that no other
// ren runs in the helper's place.
//
// These tests share the installed folder, so they run one at a time.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "child.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kInstalledHelper = fs::path(CASEREN_INSTALLED_HELPER_DIR) / "ren";

// A copied tree whose helper beside the program is broken in one way.
struct BrokenHelper {
  const char* name;
  const char* prefix;  // the copied tree's folder
  const char* cause;   // what the message says of the helper beside the program
};

void PrintTo(const BrokenHelper& b, std::ostream* os) {
  *os << b.name;
}

class InstalledHelperBroken : public testing::TestWithParam<BrokenHelper> {};

TEST_P(InstalledHelperBroken, IsReportedAndNoCommandRuns) {
  const BrokenHelper& b = GetParam();
  ScratchDir scratch;
  const fs::path prefix = scratch.path() / b.prefix;
  const fs::path exe = install_copy(prefix, true);
  const fs::path helper = prefix / "libexec" / "caseren" / "ren";
  if (b.name == std::string("Missing")) {
    fs::remove(helper);
  } else if (b.name == std::string("NotExecutable")) {
    fs::permissions(helper, fs::perms::owner_read | fs::perms::owner_write);
  } else if (b.name == std::string("AFolder")) {
    fs::remove(helper);
    fs::create_directory(helper);
  }
  const fs::path data = scratch.path() / "data";
  fs::create_directory(data);
  make_cases(data, 1);
  make_script(data / "ren", "touch planted-ren-ran");
  Command c = caseren_in(data, "1", exe.string());
  c.env["PATH"] = "/usr/bin:/bin:";  // the data folder, by the trailing empty entry

  const Outcome o = run(c);
  EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "caseren: no usable helper: " + helper.string() + ": " + b.cause + "; " +
                       kInstalledHelper.string() + ": No such file or directory\n");
  EXPECT_EQ(list_dir(data), "1.in.txt 1.out.txt ren");
}

INSTANTIATE_TEST_SUITE_P(Helpers, InstalledHelperBroken,
                         testing::Values(BrokenHelper{"Missing", "tree",
                                                      "No such file or directory"},
                                         BrokenHelper{"NotExecutable", "tree", "Permission denied"},
                                         BrokenHelper{"AFolder", "tree", "Is a directory"},
                                         BrokenHelper{"ColonInPath", "my:tools",
                                                      "a ':' in its path keeps it off PATH"}));

// Puts a helper in the installed folder for the life of the object.
class HelperInstalled {
 public:
  HelperInstalled() {
    fs::create_directories(kInstalledHelper.parent_path());
    fs::copy_file(REN_EXE, kInstalledHelper, fs::copy_options::overwrite_existing);
  }
  ~HelperInstalled() {
    std::error_code ignored;
    fs::remove(kInstalledHelper, ignored);
  }
  HelperInstalled(const HelperInstalled&) = delete;
  HelperInstalled& operator=(const HelperInstalled&) = delete;
};

TEST(InstalledHelper, ServesWhereNoneStandsBesideTheProgram) {
  const HelperInstalled installed;
  ScratchDir scratch;
  for (const char* prefix : {"alone", "my:tools"}) {
    const fs::path exe = install_copy(scratch.path() / prefix, prefix[0] == 'm');
    const fs::path data = scratch.path() / prefix / "data";
    fs::create_directory(data);
    make_cases(data, 2);
    const Outcome o = run(caseren_in(data, "2", exe.string()));
    EXPECT_TRUE(exited_with(o.status, 0)) << prefix << ": " << o.status;
    EXPECT_EQ(o.out + o.err, "") << prefix;
    EXPECT_EQ(list_dir(data), ".1.in .1.out .2.in .2.out") << prefix;
  }
}

}  // namespace
