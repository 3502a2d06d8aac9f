#!/usr/bin/env bash
# tests/static_checks.sh [-j N | --jobs N] [BUILD_DIR]: the house style and three static
# analysers, as .ci/run runs them; any finding fails.
#   clang-format    every C and C++ file is formatted as .clang-format says
#   cppcheck        the programs' sources, as the build compiles them; what it finds by design is
#                   let by in .cppcheck-suppressions, each with its reason
#   clang-tidy      the same sources, with the checks that .clang-tidy names and why it leaves
#                   some out
#   gcc -fanalyzer  the programs built with GCC's analyser, its warnings errors
# BUILD_DIR (build/static-checks by default) holds the builds they need. clang-tidy and the
# analyser's build run N jobs at once: CMAKE_BUILD_PARALLEL_LEVEL's, where that is set, else one
# for each core (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if [[ ${1-} == -j || ${1-} == --jobs ]]; then
  jobs=${2-}
  shift 2 || true
fi
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: tests/static_checks.sh [-j N | --jobs N] [BUILD_DIR]: N is a number of jobs," \
    "not '$jobs'" >&2
  exit 2
fi
build=${1:-build/static-checks}

echo "static_checks: clang-format"
mkdir -p "$build"
if ! git ls-files -z '*.c' '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror \
  2>"$build/clang-format.log"; then
  cat "$build/clang-format.log" >&2
  mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' \
    "$build/clang-format.log" | sort -u)
  echo "static_checks: not formatted as .clang-format says: ${unformatted[*]}; to format them:" \
    "clang-format -i ${unformatted[*]}" >&2
  exit 1
fi

# What the build compiles, and how: the programs alone, not their tests. Their sources are the
# files of the list that lie in the tree's src/, picked by their place in the tree, whose own path
# may hold a folder named src too (~/src/caseren); the benchmark's tools are in the list as well.
cmake -S . -B "$build/sources" -DCMAKE_BUILD_TYPE=Debug -DCASEREN_BUILD_TESTS=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
tree=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/sources/CMakeCache.txt")
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' \
  "$build/sources/compile_commands.json" | sed 's/\\\(.\)/\1/g' |
  in_src="$tree/src/" awk 'index($0, ENVIRON["in_src"]) == 1' | sort -u)
if [[ ${#sources[@]} -eq 0 ]]; then
  echo "static_checks: the build compiles no file of $tree/src" >&2
  exit 1
fi

# cppcheck names a source by its path from here where it lies below, else by its whole path.
echo "static_checks: cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++17 --quiet --inline-suppr \
  --error-exitcode=1 --suppressions-list=.cppcheck-suppressions \
  --project="$build/sources/compile_commands.json" --file-filter='src/*' --file-filter="$tree/src/*"

echo "static_checks: clang-tidy"
# run-clang-tidy takes regular expressions of the paths: each source's path, as one that matches
# it alone.
mapfile -t patterns < <(printf '%s\n' "${sources[@]}" | sed 's/[][\\.^$*+?{}|()]/\\&/g; s/^/^/; s/$/$/')
run-clang-tidy -p "$build/sources" -quiet -j "$jobs" "${patterns[@]}" >"$build/clang-tidy.log" 2>&1 ||
  {
    grep -E "(warning|error):" -A3 "$build/clang-tidy.log" >&2
    exit 1
  }

# GCC 12's analyser does not follow C++ constructors, and takes every std::string for an
# uninitialized value: that one warning stays off for C++.
echo "static_checks: gcc -fanalyzer"
cmake -S . -B "$build/analyzer" -DCMAKE_BUILD_TYPE=Debug -DCASEREN_BUILD_TESTS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_C_FLAGS=-fanalyzer \
  "-DCMAKE_CXX_FLAGS=-fanalyzer -Wno-analyzer-use-of-uninitialized-value" >/dev/null
cmake --build "$build/analyzer" -j "$jobs" --target caseren ren >/dev/null
echo "static_checks: nothing found"
