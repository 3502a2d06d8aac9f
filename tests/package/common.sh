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
#   in_root ROOT COMMAND... COMMAND run in ROOT (chroot), with a /proc of its own, mounted in a
#                           mount namespace that ends with COMMAND
#   own_mount_namespace ARGUMENTS...  the script run again with ARGUMENTS in a mount namespace of
#                           its own whose mounts are private, so that nothing it mounts or
#                           unmounts can reach the machine's; returns once it runs there
#   unmount_at PATH         the mount that mountinfo lists at PATH itself unmounted; nothing,
#                           and a line on standard error, where a part of PATH is a symbolic link
#   unmount_under DIR       each mount at DIR or below it unmounted, the newest first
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
  local root=$1
  shift
  if [[ -L $root/proc || ! -d $root/proc ]]; then
    echo "in_root: $root/proc is not a folder" >&2
    return 1
  fi
  unshare --mount --propagation private -- \
    sh -c 'mount -t proc proc "$1/proc" && exec chroot "$@"' sh "$root" "$@"
}

own_mount_namespace() {
  local here
  here=$(readlink /proc/self/ns/mnt) || exit 1
  [[ ${CASEREN_OWN_MOUNT_NAMESPACE-} == "$here" ]] && return 0
  if ! unshare --mount --propagation private true; then
    echo "$0 needs a mount namespace of its own (unshare --mount --propagation private)," \
      "for the mounts it makes" >&2
    exit 1
  fi
  exec unshare --mount --propagation private -- "$BASH" -c \
    'CASEREN_OWN_MOUNT_NAMESPACE=$(readlink /proc/self/ns/mnt) && export CASEREN_OWN_MOUNT_NAMESPACE &&
      exec "$BASH" "$@"' "$0" "$0" "$@"
}

# mount_points: the mount point of each line of mountinfo, in its order, each ended by a NUL.
# mountinfo writes a blank, a tab, a line break and a backslash as \040, \011, \012 and \134.
mount_points() {
  local _ point
  while read -r _ _ _ _ point _; do
    printf '%b\0' "${point//\\/\\0}"
  done </proc/self/mountinfo
}

unmount_at() {
  local path=$1 part= name listed=
  local -a names
  IFS=/ read -r -d '' -a names < <(printf '%s\0' "${path#/}")
  if [[ $path != /* ]]; then
    echo "unmount_at: $path is not an absolute path" >&2
    return 1
  fi
  for name in "${names[@]}"; do
    part+=/$name
    if [[ -z $name || $name == . || $name == .. || -L $part ]]; then
      echo "not unmounting $path: $part is a symbolic link or not a name" >&2
      return 1
    fi
  done
  while IFS= read -r -d '' name; do
    [[ $name == "$path" ]] && listed=1
  done < <(mount_points)
  [[ -z $listed ]] || umount -l -- "$path"
}

unmount_under() {
  local dir=${1%/} point
  local -a points=()
  while IFS= read -r -d '' point; do
    [[ $point == "$dir" || $point == "$dir"/* ]] && points=("$point" "${points[@]}")
  done < <(mount_points)
  for point in "${points[@]}"; do
    unmount_at "$point" || return 1
  done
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
