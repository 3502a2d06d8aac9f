#pragma once

// A tree of folders, files and links, built in a root of its own, where caseren runs and the
// kernel then judges its verdict: each other user tries, with its own credentials, what it could
// change on the way to what caseren's commands run (the shell, the helper and the interpreters
// they name) and on the way to caseren itself. Whoever could change the first but not the second
// is the one the helper rule exists to keep out: caseren must not have run its helper then.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

// Those whom a tree is made of: root, the user running caseren, the owner of caseren's program,
// and two other users; each user's groups as setpriv --groups would give them.
struct Person {
  const char* name;
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

constexpr uid_t kRunner = 3001, kProgramOwner = 3002, kAttacker = 3003, kOtherUser = 3004;
// The groups: the runner's own, the attacker's own, one of both, one of the other user's, and
// the program owner's own.
constexpr gid_t kRunnersGroup = 3101, kAttackersGroup = 3102, kBothGroup = 3103,
                kOthersGroup = 3104, kOwnersGroup = 3105;

// Everyone, root first.
const std::vector<Person>& people();
const Person& person(uid_t uid);
// Every group that a tree may give an entry: root's and those above.
const std::vector<gid_t>& groups();

// One entry of a tree, at `path` in its root.
struct Node {
  enum class Kind { folder, file, link };
  enum class Mount {
    none,
    tmpfs,  // a file system of its own is mounted on the folder
    bind,   // the folder is `bind_from` bound there
  };
  Kind kind = Kind::folder;
  std::string path;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0755;
  std::string link_to;        // a link's target
  std::string copy_of;        // a file's content: a copy of this file of the machine
  std::string text;           // or this text
  std::vector<AclEntry> acl;  // its access ACL, in the kernel's order; none where empty
  Mount mount = Mount::none;
  std::string bind_from;   // in the root
  bool read_only = false;  // bound again on itself, read-only, once all is built
  bool immutable = false;
  bool append_only = false;
  // Mounted again on itself once all is built, idmapped so that `idmap_from`'s entries show as
  // root's, as container set-ups mount a user's tree; the folder as it is, with its real owners,
  // stays bound at `idmap_source` too.
  bool idmapped = false;
  uid_t idmap_from = 0;
  std::string idmap_source;
};

// What a tree shows caseren of the system besides its entries.
struct Views {
  // The user who owns, in a user namespace of its own, the mount namespace that caseren runs
  // in, entered from outside by root as nsenter -m does; 0 where caseren runs in the tree's own.
  // With `fake_proc`, that user has mounted a tmpfs on /proc where self/exe leads to a file of
  // theirs beside which lies their helper.
  uid_t namespace_owner = 0;
  bool fake_proc = false;
  // The loader's variables in caseren's environment, each "NAME=VALUE"; a library that records
  // each program loaded with it lies in the data folder, where they may lead.
  std::vector<std::string> environment;
  // The ELF helper's header: its EI_CLASS and EI_DATA bytes as written (-1: as built), and
  // where one of its program headers is made one more PT_INTERP, the loader that names.
  int elf_class = -1, elf_data = -1;
  std::string second_interpreter;
  bool second_interpreter_first = false;  // in place of PT_PHDR, before the loader's own
  // Where the helper's header is changed, where the loaders of the programs on the ways may be:
  // the judge puts `recorder` at each in turn and runs each ELF program, to see which one the
  // kernel loads (elsewhere it reads a program's PT_INTERP as the kernel does).
  std::vector<std::string> loaders;
  std::string recorder;
  std::string marker_library;  // put in the data folder where `environment` is not empty
};

// A tree, and how caseren is run in it.
struct Tree {
  std::string name;
  std::vector<Node> nodes;  // each folder before what it holds
  std::string caseren;      // the path that caseren is started by
  uid_t runner = 0;
  // Where caseren runs in a user namespace of its own: its maps, as /proc/PID/uid_map takes them
  // (lines joined by commas).
  std::optional<std::string> uid_map, gid_map;
  // Whether /etc/passwd names the program's owner "run" and the other user "attackers", so that
  // a group's member list names a user whose name begins with the owner's, and one whose name
  // the other's begins with (by whole names, neither is in that group).
  bool names_share_prefixes = false;
  Views views;
};

// What became of a tree.
struct Judgement {
  enum class Verdict { ran, refused, not_started };
  Verdict verdict = Verdict::not_started;
  std::string said;  // what caseren wrote on standard error
  // The users that could change what the commands run, and those of them that could not change
  // caseren itself, with what each could do.
  std::vector<std::string> could_change_the_commands;
  std::vector<std::string> only_the_commands;
  std::string error;  // where the tree could not be built or judged
};

// Builds `tree` in a root of its own, mounted on the empty folder `root`, in a mount namespace
// of its own (which takes root), runs caseren there with the count 1, and judges it.
Judgement judge(const Tree& tree, const std::string& root);

// Whether this kernel can idmap a mount of a tmpfs, which the trees' idmapped mounts need.
bool idmapped_mounts_work();

// The tree as text, a line per entry, to reproduce it.
std::string describe(const Tree& tree);
