#pragma once

#include <string>
#include <vector>

// The environment for the commands, from `env` (a list ending in a null pointer, as environ):
// every entry as it is, in its order, except that
// - `path` is the one PATH: every PATH entry of `env` goes, where execve may have put more than
//   one (setenv would replace only the first, and dash and bash take the last), and PATH=`path`
//   stands where the first one stood, or last;
// - no exported shell function named ren is left, in any of the forms bash has used
//   (BASH_FUNC_ren%%, BASH_FUNC_ren(), and before 2014 a plain ren whose value begins "() {");
// - nor any variable that makes the shell run a command line other than as written: SHELLOPTS,
//   BASHOPTS, ENV and BASH_ENV;
// - nor any that the loader of a dynamically linked shell reads: every LD_ variable (an empty
//   element of LD_LIBRARY_PATH is the command's folder, the data folder) and GLIBC_TUNABLES.
std::vector<std::string> command_environment(const char* const* env, const std::string& path);
