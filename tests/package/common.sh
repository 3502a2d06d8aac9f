# What the package checks share; each sources it (. "$(dirname "$0")/common.sh").
#   pass WHAT / fail WHAT   a line "ok: WHAT" or "FAIL: WHAT", counted
#   finish NAME             the counts, and the exit status: 1 where anything failed
#   other_uid               a uid that no account has, nor any group as its gid
#   as_other_user COMMAND   COMMAND run as other_uid, with no other group
#   make_cases DIR          a fresh DIR with cases 1 and 2, and a third case's files left alone
#   run_caseren WHAT DIR COMMAND...  COMMAND run in DIR with 2 on standard input: it must exit
#                           0 and print nothing, and DIR then holds cases 1 and 2 renamed
#   in_root ROOT COMMAND... COMMAND run in ROOT (chroot), with a /proc of its own while it runs
export LC_ALL=C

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
  local i
  for i in 1 2 3; do
    echo "data of $i.in.txt" >"$1/$i.in.txt"
    echo "data of $i.out.txt" >"$1/$i.out.txt"
  done
}

# expect_renamed DIR WHAT: DIR holds cases 1 and 2 under their new names, with their data.
expect_renamed() {
  local found
  found=$(cd "$1" && ls -A | tr '\n' ' ')
  if [[ $found != ".1.in .1.out .2.in .2.out 3.in.txt 3.out.txt " ]]; then
    fail "$2: files '$found'"
  elif [[ $(cat "$1/.2.out") != "data of 2.out.txt" ]]; then
    fail "$2: .2.out holds '$(cat "$1/.2.out")'"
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
