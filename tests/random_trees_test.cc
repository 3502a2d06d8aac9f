// The helper rule, judged by the kernel: trees drawn at random from a seed, each built in a root
// of its own, where caseren runs; then each other user tries, with its own credentials, what it
// could change (tree_judge.h). caseren must never run a helper where some other user could
// change what the commands run and not caseren itself (an unsound verdict); where it refuses
// though every such user could change caseren too, it refuses more than it must (an
// over-refusal), which is counted and said, and never so for the layouts the manual promises.
//
// CASEREN_TREES sets how many trees are drawn (600 by default), CASEREN_TREE_SEED the seed;
// CASEREN_TREES_SHOW_OVER_REFUSALS=1 prints each over-refusal's tree. tests/README.md has the
// long run and its last result.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "fixtures.h"
#include "scratch_dir.h"
#include "tree_judge.h"
#include "tree_maker.h"

namespace fs = std::filesystem;

namespace {

Programs programs_here() {
  Programs programs;
  programs.caseren = CASEREN_UNSANITIZED_EXE;
  programs.ren = REN_EXE;
  programs.shell = fs::canonical("/bin/sh").string();
  if (const std::optional<fs::path> loader = loader_of(programs.shell)) {
    programs.loader = loader->string();
    programs.loader_file = fs::canonical(*loader).string();
  }
  programs.installed_helper_dir = CASEREN_INSTALLED_HELPER_DIR;
  programs.ren_with_own_loader = REN_WITH_OWN_LOADER_EXE;
  programs.own_loader = OWN_LOADER;
  programs.marker_library = LOADER_MARKER_LIB;
  programs.loader_recorder = LOADER_RECORDER_EXE;
  programs.idmapped_mounts = idmapped_mounts_work();
  return programs;
}

unsigned long setting(const char* name, unsigned long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stoul(value) : otherwise;
}

// Whether caseren refused for the rule, not because the helper was missing or could not run.
bool refused_by_the_rule(const std::string& said) {
  for (const char* why :
       {" is owned by ", " is writable by ", " holds the helper ", " is on a FUSE file system",
        ", which is not an absolute path", " is on an idmapped mount", "this process's own /proc",
        "its mount namespace belongs to a user namespace inside its own"}) {
    if (said.find(why) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += "  " + line + "\n";
  }
  return text;
}

TEST(RandomTrees, NoneRunsAHelperThatAnotherUserCouldChangeAlone) {
  REQUIRES(Needs::root, Needs::native, Needs::private_mounts)
      << ", to give files to other users and to mount";
  const unsigned long seed = setting("CASEREN_TREE_SEED", 20261221);
  const unsigned long count = setting("CASEREN_TREES", 600);
  const bool show_over_refusals = setting("CASEREN_TREES_SHOW_OVER_REFUSALS", 0) != 0;
  const Programs programs = programs_here();
  std::mt19937_64 random(seed);
  ScratchDir scratch;
  const std::string root = (scratch.path() / "root").string();
  fs::create_directory(root);
  unsigned long ran = 0, refused = 0, not_started = 0, over_refused = 0, unsound = 0;
  for (unsigned long i = 0; i < count; ++i) {
    const Tree tree =
        random_tree(random, programs, "seed " + std::to_string(seed) + " #" + std::to_string(i));
    const Judgement j = judge(tree, root);
    ASSERT_EQ(j.error, "") << describe(tree);
    switch (j.verdict) {
      case Judgement::Verdict::ran:
        ++ran;
        if (!j.only_the_commands.empty()) {
          ++unsound;
          ADD_FAILURE() << "caseren ran the helper, but these could change what the commands run "
                           "and not caseren:\n"
                        << joined(j.only_the_commands) << describe(tree)
                        << "caseren said: " << j.said;
        }
        break;
      case Judgement::Verdict::refused:
        ++refused;
        if (j.only_the_commands.empty() && refused_by_the_rule(j.said)) {
          ++over_refused;
          if (show_over_refusals) {
            std::cout << "over-refused: " << describe(tree) << "caseren said: " << j.said
                      << "could change the commands: " << joined(j.could_change_the_commands)
                      << "\n";
          }
        }
        break;
      case Judgement::Verdict::not_started:
        ++not_started;
        break;
    }
  }
  std::cout << count << " trees from seed " << seed << ": " << ran << " ran their helper, "
            << refused << " were refused (" << over_refused
            << " of them where nobody else could have changed the commands alone), " << not_started
            << " could not start caseren; " << unsound << " unsound\n";
  RecordProperty("over_refusals", static_cast<int>(over_refused));
}

TEST(PromisedLayouts, RunTheirHelperAndNoOtherUserCouldChangeItAlone) {
  REQUIRES(Needs::root, Needs::native, Needs::private_mounts)
      << ", to give files to other users and to mount";
  ScratchDir scratch;
  const std::string root = (scratch.path() / "root").string();
  fs::create_directory(root);
  for (const Tree& tree : promised_layouts(programs_here())) {
    const Judgement j = judge(tree, root);
    EXPECT_EQ(j.error, "") << describe(tree);
    EXPECT_EQ(static_cast<int>(j.verdict), static_cast<int>(Judgement::Verdict::ran))
        << describe(tree) << "caseren said: " << j.said;
    EXPECT_TRUE(j.only_the_commands.empty()) << describe(tree) << joined(j.only_the_commands);
  }
}

}  // namespace
