#!/usr/bin/env bash
# tests/package/release_folders_test.sh: what packaging/release builds in, writes to and ships is
# the builder's own. As root, against another user (a uid that no account has, by setpriv):
#   a build root that the other user made first, whose build folder's cache names their make
#   program, is refused, and their program never runs as root;
#   an OUTDIR of theirs, and one inside a folder that they can write, are refused;
#   library sources that they left in the release folder are not shipped, nor sources of the
#   builder's own whose files match their .dsc but not the archive's index: each is fetched
#   again, or, with no network (as here, in a network namespace of its own), offered in writing.
# Runs the release from a snapshot of this source (its files as they are here, committed in a
# repository of its own), so that a clean checkout is at hand.
set -uo pipefail

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: needs root, to act against another user"
  exit 0
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/package/common.sh"
if ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  echo "SKIPPED: needs the source as a git checkout"
  exit 0
fi

scratch=$(cd "$(mktemp -d)" && pwd -P)
chmod 755 "$scratch"
trap 'rm -rf --one-file-system "$scratch"' EXIT
src=$scratch/src
mkdir "$src"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) |
  tar -C "$src" -xf -
git -C "$src" init -q && git -C "$src" add -A &&
  git -C "$src" -c user.name=test -c user.email=test@caseren.example commit -q -m snapshot ||
  { fail "cannot make a snapshot of the source"; finish release_folders; }

# expect_refused WHAT PATTERN COMMAND...: COMMAND fails, saying PATTERN, and the other user's
# program did not run.
expect_refused() {
  local what=$1 pattern=$2 out status
  shift 2
  out=$("$@" 2>&1)
  status=$?
  if [[ -e $scratch/theirs-ran ]]; then
    fail "$what: the other user's program ran as uid $(cat "$scratch/theirs-ran")"
    rm -f "$scratch/theirs-ran"
  elif ((status == 0)); then
    fail "$what: not refused"
  elif [[ $out != *$pattern* ]]; then
    fail "$what: refused otherwise: $(tail -n 3 <<<"$out")"
  else
    pass "$what"
  fi
}

# The other user's make program, and a build folder of theirs whose cache names it.
theirs=$scratch/theirs
mkdir "$theirs" && chown "$other_uid:$other_uid" "$theirs"
as_other_user sh -c '
  printf "#!/bin/sh\nid -u >\"%s\"\n" "$1/theirs-ran" >"$2/make" && chmod 755 "$2/make" &&
  mkdir "$2/tiny" && printf "cmake_minimum_required(VERSION 3.16)\nproject(tiny NONE)\n" \
    >"$2/tiny/CMakeLists.txt" &&
  cmake -S "$2/tiny" -B "$2/build/package" -DCMAKE_MAKE_PROGRAM="$2/make" >/dev/null' sh \
  "$scratch" "$theirs" || fail "the other user cannot make their build folder"
expect_refused "a build root that another user made, whose cache names their make program" \
  "is owned by uid $other_uid" \
  "$src/packaging/release" --build-root "$theirs/build" "$scratch/out" package

mkdir "$scratch/their-out" && chown "$other_uid:$other_uid" "$scratch/their-out"
expect_refused "an OUTDIR of another user's" "is owned by uid $other_uid" \
  "$src/packaging/release" --build-root "$scratch/build" "$scratch/their-out" package
mkdir -m 0777 "$scratch/shared"
expect_refused "an OUTDIR in a folder that others can write" "shared is writable by others" \
  "$src/packaging/release" --build-root "$scratch/build" "$scratch/shared/out" package
expect_refused "a build root in a folder that others can write" "shared is writable by others" \
  "$src/packaging/release" --build-root "$scratch/shared/build" "$scratch/out" package

# Library sources: a package whose licence asks for its source, and files of that name that
# are not the archive's: another user's, and the builder's own, each matching its .dsc.
package=libacl1
version=$(dpkg-query -W -f '${Version}' "$package" 2>/dev/null)
source=$(dpkg-query -W -f '${source:Package}' "$package" 2>/dev/null)
if [[ -z $version ]]; then
  echo "skipped: the library sources (needs $package installed)"
  finish release_folders
fi
# planted DIR OWNER: DIR/sources, a folder of the builder's, holding a .dsc of that package's
# name and version and the tarball that it names, which holds no source; both OWNER's.
planted() {
  local tarball=${source}_${version%-*}.orig.tar.xz
  mkdir -p "$1/sources"
  echo "not the source" >"$1/sources/$tarball"
  {
    echo "Format: 3.0 (quilt)"
    echo "Source: $source"
    echo "Checksums-Sha256:"
    echo " $(sha256sum "$1/sources/$tarball" | cut -d' ' -f1) $(stat -c %s "$1/sources/$tarball")" \
      "$tarball"
  } >"$1/sources/${source}_$version.dsc"
  chown "$2:$2" "$1/sources/$tarball" "$1/sources/${source}_$version.dsc"
}
printf 'x\tx\tx\t%s\t%s\tamd64\t%s\t%s\tLGPL-2.1+\n' "$package" "$version" "$source" "$version" \
  >"$scratch/linked.tsv"
for owner in "$other_uid" 0; do
  dir=$scratch/sources-of-$owner
  planted "$dir" "$owner"
  unshare --net -- bash "$src/packaging/library-sources" --offer-missing \
    --contact "The caseren maintainers <releases@caseren.org>" "$dir" "$scratch/linked.tsv" \
    >"$scratch/library-sources.log" 2>&1
  whose=$([[ $owner == 0 ]] && echo "the builder's own but not the archive's" || echo "another user's")
  if grep -q 'not the source' "$dir"/sources/* 2>/dev/null; then
    fail "library sources that are $whose are shipped: $(ls "$dir/sources" | tr '\n' ' ')"
  elif ! grep -q "$source" "$dir/sources/OFFER" 2>/dev/null; then
    fail "library sources that are $whose: not offered: $(tail -n 3 "$scratch/library-sources.log")"
  else
    pass "library sources that are $whose are not shipped"
  fi
done

finish release_folders
