#include "checked_path.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What stopped a walk, as {errno, message}; {0, ""} where nothing did.
std::pair<int, std::string> problem_of(const CheckedOpen& opened) {
  return opened.problem ? std::pair(opened.problem->error, opened.problem->text)
                        : std::pair(0, std::string());
}

std::optional<Problem> pass(const EntryFacts&) {
  return std::nullopt;
}

// A tree with links, and a walk that notes each entry handed to its check.
class OpenChecked : public testing::Test {
 protected:
  void SetUp() override {
    top = fs::canonical(scratch.path()).string();
    fs::create_directories(top + "/b/c");
    write_file(top + "/b/c/f", "");
    fs::create_symlink("b/c", top + "/a");         // relative, in the middle of the path
    fs::create_symlink(top + "/b", top + "/abs");  // absolute
    fs::create_symlink("loop2", top + "/loop1");
    fs::create_symlink("loop1", top + "/loop2");
  }

  // Opens `path` under the tree, refusing the entry `refused`; notes what was seen, from the tree
  // down.
  CheckedOpen open(const std::string& path, const std::string& refused = "") {
    return open_checked(top + path, [this, refused](const EntryFacts& entry) {
      if (entry.path.rfind(top, 0) == 0) {
        seen.push_back(entry.path.substr(top.size()));
      }
      return !refused.empty() && entry.path == top + refused ? std::optional(refusal("refused"))
                                                             : std::nullopt;
    });
  }

  ScratchDir scratch;
  std::string top;
  std::vector<std::string> seen;
};

TEST_F(OpenChecked, ChecksEachLinkAndThePathItNames) {
  const CheckedOpen opened = open("/a/f");
  EXPECT_FALSE(opened.problem);
  EXPECT_TRUE(opened.fd.valid());
  EXPECT_EQ(opened.path, top + "/b/c/f");
  EXPECT_EQ(seen, (std::vector<std::string>{"", "/a", "/b", "/b/c", "/b/c/f"}));
}

TEST_F(OpenChecked, FollowsAnAbsoluteLinkFromTheRootDown) {
  const CheckedOpen opened = open("/abs/c/../c/f");
  EXPECT_FALSE(opened.problem);
  EXPECT_EQ(opened.path, top + "/b/c/f");
  EXPECT_EQ(seen, (std::vector<std::string>{"", "/abs", "", "/b", "/b/c", "/b/c", "/b/c/f"}));
}

TEST_F(OpenChecked, StopsAtTheFirstRefusal) {
  const CheckedOpen opened = open("/a/f", "/b");
  EXPECT_EQ(problem_of(opened), std::pair(0, std::string("refused")));
  EXPECT_FALSE(opened.fd.valid());
  EXPECT_EQ(seen, (std::vector<std::string>{"", "/a", "/b"}));
}

// As many links as the kernel follows in one path, and no more.
TEST_F(OpenChecked, FollowsFortyLinksInAPath) {
  fs::create_symlink("b/c/f", top + "/link0");
  for (int i = 1; i <= 40; ++i) {
    fs::create_symlink("link" + std::to_string(i - 1), top + "/link" + std::to_string(i));
  }
  EXPECT_FALSE(open("/link39").problem);
  EXPECT_EQ(problem_of(open("/link40")),
            std::pair(ELOOP, std::string("Too many levels of symbolic links")));
}

TEST_F(OpenChecked, SaysWhatStoppedIt) {
  const struct {
    const char* path;
    int error;
    const char* text;
  } cases[] = {
      {"/b/missing/f", ENOENT, "No such file or directory"},
      {"/b/c/f/g", ENOTDIR, "Not a directory"},
      {"/loop1", ELOOP, "Too many levels of symbolic links"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(problem_of(open(each.path)), std::pair(each.error, std::string(each.text)))
        << each.path;
  }
  EXPECT_EQ(problem_of(open_checked("relative", pass)),
            std::pair(EINVAL, std::string("Invalid argument")));
}

// What the walk hands over of each entry is read from the entry itself.
TEST_F(OpenChecked, HandsOverWhatTheEntryIsAndWhereItIsMounted) {
  std::vector<EntryFacts> facts;
  const CheckedOpen opened = open_checked(top + "/b/c/f", [&facts](const EntryFacts& entry) {
    facts.push_back(entry);
    return std::nullopt;
  });
  ASSERT_FALSE(opened.problem);
  struct stat st;
  ASSERT_EQ(stat((top + "/b/c/f").c_str(), &st), 0);
  const EntryFacts& file = facts.back();
  EXPECT_EQ(file.path, top + "/b/c/f");
  EXPECT_EQ(file.mode, st.st_mode);
  EXPECT_EQ(file.owner, st.st_uid);
  EXPECT_EQ(file.group, st.st_gid);
  EXPECT_EQ(file.device, st.st_dev);
  EXPECT_EQ(file.inode, st.st_ino);
  EXPECT_FALSE(file.read_only);
  EXPECT_FALSE(file.fixed);
  ASSERT_TRUE(file.mount);
  ASSERT_TRUE(facts.front().mount);
  // /proc is a mount of its own, wherever it is mounted.
  std::vector<EntryFacts> proc;
  ASSERT_FALSE(open_checked("/proc/self", [&proc](const EntryFacts& entry) {
                 proc.push_back(entry);
                 return std::nullopt;
               }).problem);
  ASSERT_GE(proc.size(), 2u);
  ASSERT_TRUE(proc[0].mount && proc[1].mount);
  EXPECT_NE(*proc[0].mount, *proc[1].mount);
}

// Sets the inode flag `flag` of the entry at `path` (FS_IMMUTABLE_FL, FS_APPEND_FL), or clears
// it, as chattr does; the flags are an int, whatever the ioctl's number says. Gives false, with
// errno set, where it cannot.
bool set_flag(const fs::path& path, int flag, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | flag : flags & ~flag;
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  const int error = errno;
  close(fd);
  errno = error;
  return done;
}

// Nobody can rename, remove or change the mode of an entry marked immutable or append-only (chattr
// +i, +a), nor an entry in a folder so marked: the walk says so of both.
TEST_F(OpenChecked, HandsOverAnImmutableOrAppendOnlyEntryAsFixed) {
  for (const auto& [flag, name] :
       {std::pair(FS_IMMUTABLE_FL, "immutable"), std::pair(FS_APPEND_FL, "append-only")}) {
    for (const char* entry : {"/b/c", "/b/c/f"}) {
      if (!set_flag(top + entry, flag, true)) {
        GTEST_SKIP() << "cannot mark " << top + entry << " " << name
                     << " here: " << std::strerror(errno);
      }
      bool fixed = false;
      const CheckedOpen opened = open_checked(top + entry, [&](const EntryFacts& facts) {
        fixed = facts.fixed;  // the last entry's
        return std::nullopt;
      });
      EXPECT_TRUE(set_flag(top + entry, flag, false)) << std::strerror(errno);
      ASSERT_FALSE(opened.problem) << opened.problem->text;
      EXPECT_TRUE(fixed) << entry << " " << name;
    }
  }
}

TEST_F(OpenChecked, OpensTheEntryAgainToReadIt) {
  write_file(top + "/b/c/f", "#!/bin/sh\n");
  const CheckedOpen opened = open("/a/f");
  ASSERT_FALSE(opened.problem);
  const Descriptor readable = open_to_read(opened);
  ASSERT_TRUE(readable.valid());
  char bytes[16] = {};
  EXPECT_EQ(read(readable.get(), bytes, sizeof bytes), 10);
  EXPECT_EQ(std::string(bytes), "#!/bin/sh\n");
}

// A getter that answers each call with the next of `answers`: a size, or -1 with that errno.
AttributeGetter getter_of(std::vector<std::pair<ssize_t, int>> answers, const std::string& value,
                          int& calls) {
  return [answers, value, &calls](char* buffer, size_t size) -> ssize_t {
    const auto [result, error] = answers.at(static_cast<size_t>(calls++));
    if (result < 0) {
      errno = error;
      return -1;
    }
    if (buffer != nullptr) {
      value.copy(buffer, std::min(size, value.size()));
    }
    return result;
  };
}

TEST(ReadAttribute, ReadsOneThatGrowsMeanwhileAgain) {
  int calls = 0;
  std::string value;
  bool has = false;
  EXPECT_TRUE(read_attribute(getter_of({{4, 0}, {-1, ERANGE}, {6, 0}, {6, 0}}, "grown!", calls),
                             value, has));
  EXPECT_TRUE(has);
  EXPECT_EQ(value, "grown!");
  EXPECT_EQ(calls, 4);
}

TEST(ReadAttribute, TakesAFileSystemWithoutAttributesForNone) {
  for (const int error : {ENODATA, EOPNOTSUPP}) {
    int calls = 0;
    std::string value;
    bool has = true;
    EXPECT_TRUE(read_attribute(getter_of({{-1, error}}, "", calls), value, has)) << error;
    EXPECT_FALSE(has) << error;
  }
}

TEST(ReadAttribute, FailsWhereItCannotBeRead) {
  int calls = 0;
  std::string value;
  bool has = false;
  EXPECT_FALSE(read_attribute(getter_of({{-1, EIO}}, "", calls), value, has));
  EXPECT_EQ(errno, EIO);
}

}  // namespace

// Where statmount(2) cannot tell, the mount's own options in /proc/self/mountinfo say whether it
// is idmapped; the file system's options, after the "-", say nothing of that.
TEST(IdmappedInMountinfo, IsTheMountsOwnIdmappedOption) {
  const std::string mountinfo =
      "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "72 22 254:0 /home/u /srv/idmapped\\040tree rw,relatime,idmapped shared:5 - ext4 /dev/vda "
      "rw\n"
      "73 22 254:0 /home/u /srv/first idmapped,rw - ext4 /dev/vda rw\n"
      "74 22 0:41 / /srv/told-after rw,relatime - tmpfs tmpfs rw,idmapped\n"
      "75 22 0:42 / /srv/named rw,relatime,noidmapped - tmpfs idmapped rw\n"
      "4294967296 22 0:43 / /srv/far rw,idmapped - tmpfs tmpfs rw\n"
      "76 22 0:44 / /srv/cut\n";
  struct Case {
    uint64_t mount;
    std::optional<bool> idmapped;
  };
  for (const Case& c : {Case{22, false}, Case{72, true}, Case{73, true}, Case{74, false},
                        Case{75, false}, Case{uint64_t{4294967296}, true}, Case{76, std::nullopt},
                        Case{99, std::nullopt}, Case{0, std::nullopt}}) {
    EXPECT_EQ(idmapped_in_mountinfo(mountinfo, c.mount), c.idmapped) << c.mount;
  }
  EXPECT_EQ(idmapped_in_mountinfo("", 22), std::nullopt);
}
