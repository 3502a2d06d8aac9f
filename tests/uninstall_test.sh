#!/bin/sh
# tests/uninstall_test.sh CMAKE BUILD_DIR SCRATCH: an install's own uninstall removes exactly what
# the installs into its prefix put there, whatever was installed elsewhere since, in prefixes
# whose paths hold a blank and a non-ASCII letter, moved or not; a file of another program stays,
# and so do the folders that caseren shares with others.
set -u
cmake=$1 build=$2 scratch=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# listing DIR: every entry under DIR, folders too, one per line, sorted.
listing() {
  (cd "$1" && find . | LC_ALL=C sort)
}
install_into() {
  "$cmake" --install "$build" --prefix "$1" >/dev/null || fail "cmake --install --prefix $1"
}

rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
first="$scratch/a prefix/fïrst"
second="$scratch/a prefix/second"
mkdir -p "$first/bin" && echo other >"$first/bin/another-program"
before=$(listing "$first")
install_into "$first"
# An earlier install listed a file that this one does not install (an older version's, say): the
# next install keeps it in the list. (The list's time goes back, as an earlier install's would be:
# cmake --install takes a file of the same second for the one it would install.)
echo old >"$first/bin/caseren-earlier"
echo bin/caseren-earlier >>"$first/share/caseren/installed-files"
touch -d 2001-01-01 "$first/share/caseren/installed-files"
install_into "$first" # again: the same files, listed once
install_into "$second"
second_files=$(listing "$second")

sh "$first/share/caseren/uninstall" || fail "the first prefix's uninstall"
left=$(listing "$first")
# Of the folders that the install made, those that caseren shares with others stay.
expected=$(printf '%s\n' "$before" ./libexec ./share ./share/doc ./share/man ./share/man/man1 | LC_ALL=C sort)
[ "$left" = "$expected" ] || fail "left in the first prefix: $(echo "$left" | grep -vxF "$expected")"
[ "$(cat "$first/bin/another-program")" = other ] || fail "another program's file is gone"
[ "$(listing "$second")" = "$second_files" ] || fail "the first prefix's uninstall changed the second"

# Moved as a whole, the tree still uninstalls itself, but for a file of another program.
moved="$scratch/möved tree"
mv "$second" "$moved"
echo mine >"$moved/libexec/caseren/notes"
sh "$moved/share/caseren/uninstall" 2>"$scratch/said" || fail "the moved tree's uninstall"
[ "$(listing "$moved/libexec")" = "$(printf '.\n./caseren\n./caseren/notes')" ] ||
  fail "left in the moved tree's libexec: $(listing "$moved/libexec")"
grep -q "libexec/caseren holds files of no install of caseren, and stays" "$scratch/said" ||
  fail "the uninstall says nothing of the folder it left: $(cat "$scratch/said")"
[ ! -e "$moved/bin/caseren" ] && [ ! -e "$moved/share/caseren" ] ||
  fail "the moved tree keeps caseren's files"

[ "$failures" -eq 0 ] && echo "every install's uninstall removed what it installed, and no more"
[ "$failures" -eq 0 ]
