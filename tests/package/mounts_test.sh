#!/usr/bin/env bash
# tests/package/mounts_test.sh: the package checks' mount helpers (common.sh) take away what was
# mounted in a root, and nothing else: not the mount that a link in the root leads to (a root that
# debootstrap left half-made, whose proc is a link to /proc), nor one named through a link.
# Runs as root, in a mount namespace of its own made here first, with a tmpfs for its scratch, so
# that a fault of the helpers cannot reach the machine's mounts.
set -uo pipefail

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: needs root, to mount"
  exit 0
fi
if [[ ${1-} != --in-namespace ]]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIPPED: needs a mount namespace of its own (unshare --mount --propagation private)"
    exit 0
  fi
  exec unshare --mount --propagation private -- "$BASH" "$0" --in-namespace
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

scratch=$(cd "$(mktemp -d)" && pwd -P)
mount -t tmpfs caseren-mounts-test "$scratch" || exit 1
trap 'umount -l "$scratch" && rmdir "$scratch"' EXIT

# proc_is_mounted: this namespace's /proc is still there.
proc_is_mounted() {
  mountpoint -q /proc && [[ -r /proc/self/status ]]
}

# Each case: its name, the shell commands that set up "$root" (a fresh folder), the helper's call,
# and the commands that must then succeed. The call's status is $status.
cases=(
  "a half-made root whose proc is a link to /proc, cleaned up"
  'ln -s /proc "$root/proc"'
  'unmount_under "$root"'
  'proc_is_mounted'

  "its proc unmounted by name"
  'ln -s /proc "$root/proc"'
  'unmount_at "$root/proc"'
  '((status != 0)) && proc_is_mounted'

  "a link in the root to a mount point beside it"
  'mkdir "$scratch/beside" && mount -t tmpfs beside "$scratch/beside" && ln -s ../beside "$root/run"'
  'unmount_under "$root"'
  'mountpoint -q "$scratch/beside" && umount "$scratch/beside"'

  "a /proc in a root whose path holds a blank and a tab"
  'mkdir -p "$root/a b	c/proc" && mount -t proc proc "$root/a b	c/proc"'
  'unmount_under "$root"'
  '! mountpoint -q "$root/a b	c/proc" && proc_is_mounted'

  "mounts in mounts, and two on one folder"
  'mkdir -p "$root/sys" "$root/dev" && mount -t tmpfs sys "$root/sys" && mkdir "$root/sys/x" &&
    mount -t tmpfs x "$root/sys/x" && mount -t tmpfs dev "$root/dev" && mount -t tmpfs dev "$root/dev"'
  'unmount_under "$root"'
  '! mountpoint -q "$root/sys" && ! mountpoint -q "$root/dev" && mountpoint -q "$scratch"'

  "a mount named through a link to its root"
  'mkdir "$root/real" && mount -t tmpfs real "$root/real" && ln -s real "$root/link"'
  'unmount_at "$root/link"'
  '((status != 0)) && mountpoint -q "$root/real" && umount "$root/real"'

  "a mount named with .."
  'mkdir "$root/real" && mount -t tmpfs real "$root/real"'
  'unmount_at "$root/real/../real"'
  '((status != 0)) && mountpoint -q "$root/real" && umount "$root/real"'

  "a script that makes its own mount namespace"
  'mkdir "$root/mounted" && printf "%s\n" ". \"\$1\"" "own_mount_namespace \"\$@\"" \
     "mount -t tmpfs own \"\$2\" && mountpoint -q \"\$2\"" >"$root/script"'
  'bash "$root/script" "$here/common.sh" "$root/mounted"'
  '((status == 0)) && ! mountpoint -q "$root/mounted"'
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  root=$scratch/case-$((i / 4))
  mkdir "$root"
  if ! eval "${cases[i + 1]}"; then
    fail "${cases[i]}: cannot set it up"
    continue
  fi
  eval "${cases[i + 2]}" 2>"$scratch/stderr"
  status=$?
  if eval "${cases[i + 3]}"; then
    pass "${cases[i]}"
  else
    fail "${cases[i]}: after '${cases[i + 2]}' (status $status, $(tr '\n' ' ' <"$scratch/stderr"))"
  fi
  # Whatever a faulty helper left, this namespace gets its /proc back for the next case.
  proc_is_mounted || mount -t proc proc /proc
done

# With busybox, roots that can be run in: one whose /proc is there while the command runs, gone
# after it, and one whose proc is a link to /proc, which is not run in.
if [[ -x /bin/busybox ]]; then
  root=$scratch/busybox
  mkdir -p "$root/bin" "$root/proc"
  cp /bin/busybox "$root/bin/sh"
  seen=$(in_root "$root" /bin/sh -c 'test -r /proc/self/status && echo mounted')
  [[ $seen == mounted ]] && ! mountpoint -q "$root/proc" &&
    pass "a root run in has a /proc of its own while the command runs" ||
    fail "in a root: /proc '$seen', and afterwards: $(mountpoint "$root/proc")"

  rmdir "$root/proc" && ln -s /proc "$root/proc"
  procs=$(grep -c ' /proc ' /proc/self/mountinfo)
  in_root "$root" /bin/sh -c : 2>/dev/null
  status=$?
  ((status != 0)) && [[ $(grep -c ' /proc ' /proc/self/mountinfo) == "$procs" ]] &&
    pass "a root whose proc is a link to /proc is not run in" ||
    fail "a root whose proc is a link to /proc is run in (status $status)"
  proc_is_mounted || mount -t proc proc /proc
else
  echo "skipped: the roots run in (needs /bin/busybox, Debian's busybox-static)"
fi

finish mounts
