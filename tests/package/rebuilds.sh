#!/usr/bin/env bash
# tests/package/rebuilds.sh RELEASE_DIR: builds this commit again as third builders would, each
# with packaging/release (the .deb, the .rpm, the x86-64 tarball and the zip), and finds every
# file the same as in RELEASE_DIR, which packaging/release made from this checkout:
#   a clone, built by root under umask 002
#   a clone in another folder, whose path holds a blank and a letter beyond ASCII, built later
#       by a uid that no account has, under umask 077, in another time zone and locale
#   a clone whose files and .git belong to another user, built by root (git calls such a
#       checkout dubious), in build folders one of which is a string prefix of the source's path
#       (.../package beside the source in .../package-src)
#   a git archive export, without SOURCE_DATE_EPOCH, unpacked inside another git repository that
#       has commits of its own
# and no program in them holds a folder of any of those builds. Then
#   the release folder alone: its source tarball unpacked where there is no network and no git,
#       its library sources copied into a new release folder, and packaging/release run there
#       for every release file, each of which is the same, BUILDINFO and SHA256SUMS too
#   a clone built under setarch linux32 (uname -m says i686) and signed with a throwaway key:
#       the same files, but for the RPMs, whose header and payload are the same as the unsigned
#       ones' (as packaging/README.md tells a rebuilder to compare them), whose signatures rpm
#       -K accepts, and a SHA256SUMS whose detached signature gpg --verify accepts.
# Then, in the first clone, after a new commit that dates a new release in the change log: cmake
# --build and cpack alone, without configuring again, give a .deb of the new date; and
# SOURCE_DATE_EPOCH, set for cpack alone, wins.
# Must run as root (it builds as other users); the source must be a git checkout.
set -uo pipefail

release_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/package/common.sh"
presets=(package portable windows)
if grep -q '"name": "rpm"' "$source_dir/CMakePresets.json"; then
  presets+=(rpm)
fi

scratch=$(mktemp -d)
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home"
chown "$other_uid:$other_uid" "$scratch/home"

if ! commit=$(git -C "$source_dir" rev-parse HEAD 2>/dev/null); then
  echo "the rebuilds need the source as a git checkout"
  exit 1
fi
# The maintainers that the release folder's records name, for each rebuild's records too.
maintainers=$(dpkg-deb -f "$(compgen -G "$release_dir/caseren_*.deb" | head -n 1)" Maintainer)
# clone DIR: a clone of this commit in DIR.
clone() {
  git clone -q --no-hardlinks "$source_dir" "$1" && git -C "$1" checkout -q --detach "$commit"
}
# release SOURCE OUT BUILD_ROOT [COMMAND...]: packaging/release of SOURCE into OUT, building in
# BUILD_ROOT, run by COMMAND (as another user, for one). OUT gets the release folder's library
# sources first, which spares their download; it is the builder's, whose is the folder above it.
release() {
  local source=$1 out=$2 root=$3
  shift 3
  mkdir -p "$out"
  cp -a "$release_dir/sources" "$out/"
  chown -R --reference="$(dirname "$out")" "$out"
  [[ -n ${RELEASE_OPTIONS+x} ]] || RELEASE_OPTIONS=()
  if ! "$@" "$source/packaging/release" --build-root "$root" --maintainers "$maintainers" \
    "${RELEASE_OPTIONS[@]}" "$out" \
    "${presets[@]}" >"$out.log" 2>&1; then
    tail -n 30 "$out.log"
    fail "packaging/release in $source"
    return 1
  fi
}

ways=()
# 1. A clone, by root under umask 002.
clone "$scratch/first/caseren" &&
  release "$scratch/first/caseren" "$scratch/first/out" "$scratch/first/caseren/build" \
    sh -c 'umask 002 && exec "$@"' sh && ways+=(first)
# 2. By another user, later, under umask 077, in another time zone and locale, in a folder whose
# path holds a blank and a letter beyond ASCII.
mkdir -p "$scratch/another user"
clone "$scratch/another user/rebuilt läter" && chown -R "$other_uid:$other_uid" "$scratch/another user" &&
  release "$scratch/another user/rebuilt läter" "$scratch/another user/out" \
    "$scratch/another user/rebuilt läter/build" \
    as_other_user env HOME="$scratch/home" TZ=Pacific/Kiritimati LANG=C.UTF-8 sh -c 'umask 077 && exec "$@"' sh &&
  ways+=("another user")
# 3. Another user's checkout, built by root, with a build folder that is a prefix of its path.
clone "$scratch/foreign/package-src" && chown -R "$other_uid:$other_uid" "$scratch/foreign/package-src" &&
  release "$scratch/foreign/package-src" "$scratch/foreign/out" "$scratch/foreign" env &&
  ways+=(foreign)
# 4. An export of the commit, inside another repository.
mkdir -p "$scratch/enclosing"
git -C "$scratch/enclosing" init -q &&
  echo "the packaging of caseren" >"$scratch/enclosing/README" &&
  git -C "$scratch/enclosing" add README &&
  GIT_COMMITTER_DATE="2031-05-05T05:05:05Z" GIT_AUTHOR_DATE="2031-05-05T05:05:05Z" \
    git -C "$scratch/enclosing" -c user.name=packager -c user.email=packager@example.org \
    commit -q -m "Packaging" &&
  mkdir "$scratch/enclosing/caseren" &&
  git -C "$source_dir" archive "$commit" | tar -x -C "$scratch/enclosing/caseren" &&
  release "$scratch/enclosing/caseren" "$scratch/enclosing/out" "$scratch/enclosing/caseren/build" \
    env -u SOURCE_DATE_EPOCH && ways+=(enclosing)
((${#ways[@]} == 4)) && pass "built in all four ways"

# Every way gives the files of the release folder, and the same record of them.
given=1
if [[ -n $(git -C "$source_dir" status --porcelain --untracked-files=no) ]]; then
  echo "note: $source_dir has changes beyond $commit: its release folder is not compared"
  given=
fi
for way in "${ways[@]}"; do
  out=$scratch/$way/out
  for file in "$out"/*; do
    name=${file##*/}
    case $name in
      *.log | sources) continue ;; # the library sources: copied from the release folder
      SHA256SUMS | BUILDINFO | *.cdx.json)
        # Records of these four presets, not of the whole release: compared between the ways.
        if cmp -s "$file" "$scratch/first/out/$name"; then
          pass "$way: $name as in the first rebuild"
        else
          fail "$way: $name differs from the first rebuild's"
          diff "$scratch/first/out/$name" "$file" | head -n 10
        fi
        ;;
      *)
        if [[ -z $given ]]; then
          cmp -s "$file" "$scratch/first/out/$name" && pass "$way: $name as in the first rebuild" ||
            fail "$way: $name differs from the first rebuild's"
        elif cmp -s "$file" "$release_dir/$name"; then
          pass "$way: $name as in the release folder"
        else
          fail "$way: $name differs from the release folder's"
        fi
        ;;
    esac
  done
done
grep -q "^Commit: $commit\$" "$scratch/enclosing/out/BUILDINFO" &&
  pass "the export's BUILDINFO names the commit" ||
  fail "the export's BUILDINFO: $(grep '^Commit' "$scratch/enclosing/out/BUILDINFO")"

# No program holds a folder of any build.
mkdir "$scratch/unpacked"
out="$scratch/another user/out"
for tarball in "$out"/*.tar.gz; do
  tar -xzf "$tarball" -C "$scratch/unpacked"
done
dpkg-deb -x "$out"/*.deb "$scratch/unpacked/deb"
unzip -q "$out"/*.zip -d "$scratch/unpacked/zip"
programs=0
while IFS= read -r -d '' program; do
  programs=$((programs + 1))
  held=
  for folder in "$scratch" "$source_dir" "$release_dir"; do
    strings -a "$program" | grep -qF "$folder" && held=$folder
  done
  [[ -z $held ]] && pass "${program#"$scratch"/unpacked/} holds no build folder" ||
    fail "${program#"$scratch"/unpacked/} holds the build folder $held"
done < <(find "$scratch/unpacked" -type f \( -name caseren -o -name ren -o -name caseren.exe \) \
  -print0)
((programs >= 5)) || fail "the other user's release files hold $programs programs, not 5"

# 5. The release folder alone, unpacked where there is no network and no git: every release file.
version=$(cmake -P "$source_dir/cmake/version.cmake")
alone=$scratch/alone
mkdir -p "$alone/out"
tar -xzf "$release_dir/caseren-$version.tar.gz" -C "$alone"
cp -a "$release_dir/sources" "$alone/out/"
git_program=$(command -v git)
if unshare --net --mount --propagation private -- \
  sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' sh \
  "$git_program" "$alone/caseren-$version/packaging/release" --offer-missing-sources \
  --maintainers "$maintainers" "$alone/out" \
  >"$alone/out.log" 2>&1; then
  same=1
  while IFS= read -r name; do
    cmp -s "$alone/out/$name" "$release_dir/$name" || { fail "alone: $name differs"; same=; }
  done < <(cd "$release_dir" && find . -type f | sed 's|^\./||' | sort)
  [[ $(cd "$alone/out" && find . -type f | sort) == $(cd "$release_dir" && find . -type f | sort) ]] ||
    { fail "alone: other files than the release folder's"; same=; }
  [[ -n $same ]] &&
    pass "the release folder alone, with no network and no git, rebuilds every file of it"
else
  tail -n 30 "$alone/out.log"
  fail "packaging/release from the release folder alone"
fi

# 6. Under setarch linux32, signed with a throwaway key.
export GNUPGHOME=$scratch/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --passphrase '' --quick-gen-key "caseren rebuild test <test@caseren.example>" ed25519 \
  sign never >/dev/null 2>&1
key=$(gpg --list-keys --with-colons | awk -F: '/^fpr/ { print $10; exit }')
signed=$scratch/signed
clone "$signed/caseren" && RELEASE_OPTIONS=(--sign "$key") &&
  release "$signed/caseren" "$signed/out" "$signed/caseren/build" setarch linux32 &&
  pass "packaging/release under setarch linux32, with --sign"
RELEASE_OPTIONS=()
rpm_digests() {
  rpm -qp --qf '%{SHA256HEADER} %{PAYLOADDIGEST}\n' "$1" 2>/dev/null
}
for file in "$signed/out"/*; do
  name=${file##*/}
  case $name in
    *.log | SHA256SUMS* | BUILDINFO | *.cdx.json | sources) continue ;;
    *.rpm)
      [[ -n $(rpm_digests "$file") && $(rpm_digests "$file") == $(rpm_digests "$release_dir/$name") ]] &&
        pass "signed, $name has the header and payload of the release folder's" ||
        fail "signed, $name differs from the release folder's beyond its signature"
      ;;
    *)
      cmp -s "$file" "$release_dir/$name" && pass "under setarch linux32: $name as in the release folder" ||
        fail "under setarch linux32: $name differs from the release folder's"
      ;;
  esac
done
gpg --armor --export "$key" >"$signed/key.asc"
mkdir "$signed/rpmdb"
rpmkeys --dbpath "$signed/rpmdb" --import "$signed/key.asc" &&
  checked=$(rpmkeys --dbpath "$signed/rpmdb" -K "$signed/out"/*.rpm 2>&1) &&
  [[ $(grep -c 'digests signatures OK' <<<"$checked") -eq 2 ]] &&
  pass "rpm -K accepts the signatures of both RPMs" || fail "rpm -K: $checked"
gpg --verify "$signed/out/SHA256SUMS.asc" "$signed/out/SHA256SUMS" >/dev/null 2>&1 &&
  pass "gpg --verify accepts SHA256SUMS.asc" || fail "gpg --verify refuses SHA256SUMS.asc"
(cd "$signed/out" && sha256sum --quiet --strict -c SHA256SUMS) &&
  pass "the signed SHA256SUMS matches" || fail "the signed SHA256SUMS does not match"

# A new release's entry, and a build that does not configure again.
first=$scratch/first/caseren
new_date="Mon, 04 Jan 2027 09:30:00 +0100"
changelog=$first/packaging/debian/changelog.in
awk -v date="$new_date" '!done && /^ -- .*  / { sub(/  .*$/, "  " date); done = 1 } 1' \
  "$changelog" >"$changelog.new" && mv "$changelog.new" "$changelog"
git -C "$first" -c user.name=releaser -c user.email=releaser@example.org commit -q -a \
  -m "Release" &&
  (cd "$first/build/package" && cmake --build . && cpack) >"$scratch/incremental.log" 2>&1 ||
  { tail -n 20 "$scratch/incremental.log"; fail "the build after a new release's entry"; }
deb_times() {
  dpkg-deb --fsys-tarfile "$1" | tar --full-time -tvf - | awk '{print $4, $5}' | sort -u
}
expected=$(date -u -d "$new_date" '+%Y-%m-%d %H:%M:%S')
times=$(deb_times "$first"/build/package/caseren_*.deb)
[[ $times == "$expected" ]] && pass "cmake --build and cpack alone take the new entry's date" ||
  fail "after the new entry, the .deb's files carry '$times', not $expected"
(cd "$first/build/package" && SOURCE_DATE_EPOCH=1900000000 cpack) >>"$scratch/incremental.log" 2>&1
times=$(deb_times "$first"/build/package/caseren_*.deb)
[[ $times == "$(date -u -d @1900000000 '+%Y-%m-%d %H:%M:%S')" ]] &&
  pass "SOURCE_DATE_EPOCH set for cpack wins" || fail "with SOURCE_DATE_EPOCH, '$times'"

finish rebuilds
