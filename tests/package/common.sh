# What the package checks share; each sources it (. "$(dirname "$0")/common.sh"), and it sources
# the case files' names (tests/case_files.sh).
#   pass WHAT / fail WHAT   a line "ok: WHAT" or "FAIL: WHAT", counted
#   finish NAME             the counts, and the exit status: 1 where anything failed
#   other_uid               a uid that no account has, nor any group as its gid
#   as_other_user COMMAND   COMMAND run as other_uid, with no other group
#   make_cases DIR          a fresh DIR with cases 1 and 2, and a third case's files left alone,
#                           each holding case_data of its name
#   run_caseren WHAT DIR COMMAND...  COMMAND run in DIR with 2 on standard input: it must exit
#                           0 and print nothing, and DIR then holds cases 1 and 2 renamed
#   in_root ROOT COMMAND... COMMAND run in ROOT (chroot), with a /proc of its own while it runs
export LC_ALL=C
. "$(dirname "${BASH_SOURCE[0]}")/../case_files.sh"

passes=0
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() {
  echo "ok: $*"
  passes=$((passes + 1))
}
finish() {
  echo "$1: $passes passed, $failures failed"
  exit $((failures > 0))
}

other_uid=54321
while getent passwd "$other_uid" >/dev/null || getent group "$other_uid" >/dev/null; do
  other_uid=$((other_uid + 1))
done
as_other_user() {
  setpriv --reuid="$other_uid" --regid="$other_uid" --clear-groups "$@"
}

make_cases() {
  rm -rf "$1"
  mkdir -p "$1"
  local i name
  for i in 1 2 3; do
    for name in "$(input_file "$i")" "$(output_file "$i")"; do
      case_data "$name" >"$1/$name"
    done
  done
}

# expect_renamed DIR WHAT: DIR holds cases 1 and 2 under their new names, with their data.
expect_renamed() {
  local found expected renamed
  found=$(cd "$1" && ls -A | tr '\n' ' ')
  expected=$(case_names 2 3 | tr '\n' ' ')
  renamed=$(renamed_output_file 2)
  if [[ $found != "$expected" ]]; then
    fail "$2: files '$found'"
  elif [[ $(cat "$1/$renamed") != "$(case_data "$(output_file 2)")" ]]; then
    fail "$2: $renamed holds '$(cat "$1/$renamed")'"
  else
    pass "$2"
  fi
}

run_caseren() {
  local what=$1 dir=$2
  shift 2
  local out status
  out=$(cd "$dir" && echo 2 | "$@" 2>&1)
  status=$?
  [[ $status -eq 0 ]] || fail "$what: exit status $status"
  [[ -z $out ]] || fail "$what: printed '$out'"
  expect_renamed "$dir" "$what"
}

in_root() {
  local root=$1 status
  shift
  mount -t proc proc "$root/proc" || return 1
  chroot "$root" "$@"
  status=$?
  umount -l "$root/proc"
  return $status
}

# The architecture that this machine's compiler builds for, as the release files name it
# (cmake/packaging.cmake): not uname -m's, which a personality changes.
native_arch() {
  local arch
  arch=$(c++ -dumpmachine)
  arch=${arch%%-*}
  case $arch in
    i[3-6]86) echo i686 ;;
    arm) echo armv7l ;;
    powerpc64le) echo ppc64le ;;
    *) echo "$arch" ;;
  esac
}
