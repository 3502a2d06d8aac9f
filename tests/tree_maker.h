#pragma once

// Trees for the kernel to judge caseren by (tree_judge.h): drawn at random from a seed, and the
// layouts that the manual promises caseren runs from.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tree_judge.h"

// What goes into every tree.
struct Programs {
  std::string caseren;      // the built caseren, copied into each tree
  std::string ren;          // the built helper
  std::string shell;        // the machine's shell, where /bin/sh leads to
  std::string loader;       // the loader that the shell names (its PT_INTERP), empty where none
  std::string loader_file;  // where that leads to on the machine
  std::string installed_helper_dir;  // where caseren looks for its helper second
  // For the trees' views (tree_judge.h), each empty where this build has none: the helper linked
  // to run by the loader at `own_loader`, a library that records each program loaded with it, and
  // a stand-in loader that ends with the status 93.
  std::string ren_with_own_loader;
  std::string own_loader;
  std::string marker_library;
  std::string loader_recorder;
  bool idmapped_mounts = false;  // whether this kernel can idmap the trees' mounts
};

// A tree drawn at random: folders from / down to caseren and down to its helper (beside it, by a
// link, a Stow farm, or in the installed folder), a static or a "#!" helper, owners among root,
// the user running caseren, the program's owner and two other users, groups that hold the runner,
// an attacker, both or neither, modes with and without the sticky and setgid bits, access ACLs,
// mounts, read-only mounts and bind mounts, immutable and append-only entries, users whose names
// begin or are begun by the names of a group's members; caseren run by root or by a user, now and
// then in a user namespace of one of the maps that rootless tools make. Now and then, too, views
// of the system that the tree does not draw: another user's mount namespace entered by root, an
// idmapped mount, an ELF helper of a changed header, the loader's variables (Views).
Tree random_tree(std::mt19937_64& random, const Programs& programs, const std::string& name);

// The layouts that the manual promises caseren runs from: ~/.local, a tree made under umask 002
// with a private group, /opt, a Stow farm of root's and of a user's, a team's folder shared by an
// ACL, a setgid project folder; each run by the user who has it and by root.
std::vector<Tree> promised_layouts(const Programs& programs);
