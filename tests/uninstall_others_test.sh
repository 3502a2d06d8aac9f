#!/bin/sh
# tests/uninstall_others_test.sh CMAKE BUILD_DIR SCRATCH: as root, an install's uninstall removes
# only what root's installs put in the prefix, whatever another user (a uid that no account has,
# by setpriv) could write there:
#   a list that they planted in a share/ that their group may write (setgid, as /usr/local/share
#   once was on Debian) names a file outside the prefix: the install brings no uninstall there,
#   and the file stays;
#   a list of an install made within the same second (one that seems as new as the one
#   installed) is replaced all the same;
#   a list that names entries outside the prefix, through "..", through a link or by an absolute
#   name: none of those is removed, and each is named;
#   a prefix whose share/ others may write: the uninstall removes nothing, and says why.
set -u
cmake=$1 build=$2 scratch=$3
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: needs root, to act against another user"
  exit 0
fi
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
other=54321
while getent passwd "$other" >/dev/null || getent group "$other" >/dev/null; do
  other=$((other + 1))
done
# The other user must reach their share/: where the build folder is closed to them (in root's own
# home, say), the cases are made in a folder that they can reach, taken away at the end.
if ! setpriv --reuid="$other" --regid="$other" --clear-groups test -x "$(dirname "$scratch")"; then
  reachable=$(mktemp -d) && chmod 755 "$reachable" || exit 1
  trap 'rm -rf "$reachable"' EXIT
  scratch=$reachable/uninstall-others
fi
install_into() {
  "$cmake" --install "$build" --prefix "$1" >"$scratch/install.log" 2>&1 ||
    fail "cmake --install --prefix $1: $(cat "$scratch/install.log")"
}

rm -rf "$scratch" && mkdir -p "$scratch/victim" || exit 1
echo precious >"$scratch/victim/precious"

# A share/ that the other user's group may write, and their list in it.
prefix=$scratch/shared-share
mkdir -p "$prefix/share"
chgrp "$other" "$prefix/share" && chmod 2775 "$prefix/share"
setpriv --reuid="$other" --regid="$other" --clear-groups sh -c \
  'mkdir "$1/share/caseren" && printf "%s\n" ../victim/precious >"$1/share/caseren/installed-files"' \
  sh "$prefix" || fail "the other user cannot write share/"
install_into "$prefix"
# (cmake breaks a warning's lines.)
tr -s ' \n' '  ' <"$scratch/install.log" | grep -q "share/caseren is owned by uid $other: " ||
  fail "the install says nothing of share/caseren: $(cat "$scratch/install.log")"
[ -e "$prefix/share/caseren/uninstall" ] && sh "$prefix/share/caseren/uninstall" 2>/dev/null
[ -f "$scratch/victim/precious" ] || fail "a planted list had root's uninstall remove a file"

# Within the same second: a list that seems newer than the one installed, that lacks a file.
prefix=$scratch/same-second
install_into "$prefix"
list=$prefix/share/caseren/installed-files
grep -v '^bin/caseren$' "$list" >"$list.new" && mv "$list.new" "$list"
# cmake takes a file of the same second for the one it installs: a second begins, the list is
# touched, and the install follows within it.
sleep "$(date +%N | awk '{ printf "%.3f", (1000000000 - $1) / 1e9 }')"
touch "$list"
install_into "$prefix"
grep -qx 'bin/caseren' "$list" || fail "the second install kept a list that lacks bin/caseren"

# A list of root's own whose entries lead out of the prefix.
prefix=$scratch/names
install_into "$prefix"
ln -s ../victim "$prefix/link"
printf '%s\n' ../victim/precious "$scratch/victim/precious" link/precious share/../../victim/precious \
  >>"$prefix/share/caseren/installed-files"
sh "$prefix/share/caseren/uninstall" 2>"$scratch/said" && fail "the uninstall says all went well"
[ -f "$scratch/victim/precious" ] || fail "the uninstall removed a file outside the prefix"
for name in ../victim/precious "$scratch/victim/precious" link/precious share/../../victim/precious; do
  grep -qF "not removing $name: " "$scratch/said" || fail "the uninstall does not name $name"
done
[ ! -e "$prefix/bin/caseren" ] || fail "the uninstall left bin/caseren"

# A prefix whose share/ others may write once caseren is installed.
prefix=$scratch/opened
install_into "$prefix"
chmod o+w "$prefix/share"
sh "$prefix/share/caseren/uninstall" 2>"$scratch/said" && fail "the uninstall ran from share/ that others may write"
grep -q "share is writable by others: someone else could have changed what it would remove" \
  "$scratch/said" || fail "the uninstall does not say why it removes nothing: $(cat "$scratch/said")"
[ -e "$prefix/bin/caseren" ] || fail "the uninstall removed bin/caseren all the same"

[ "$failures" -eq 0 ] && echo "no other user's list or folder made root's uninstall remove more"
[ "$failures" -eq 0 ]
