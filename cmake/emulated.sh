#!/bin/sh
# cmake/emulated.sh ARCH COMMAND [ARG...]: runs COMMAND where the programs of ARCH (qemu's name
# for it, CASEREN_QEMU_ARCH in its toolchain file) run under qemu-user-static, each program they
# start too, through a binfmt_misc of a user namespace of its own (Linux 6.7 and later). Nothing is
# registered on the machine's own binfmt_misc: the registration goes with the namespace.
#
# COMMAND may be a program of ARCH or one of this machine that starts them (chroot, strace). Where
# no binfmt_misc of its own can be had, COMMAND, a program of ARCH, runs under qemu directly, and
# CASEREN_NO_BINFMT says why: the programs it starts from there cannot run. Either way
# CASEREN_EMULATOR names the qemu that runs them.
#
# Run by root, the namespace maps every user and group to itself, so that files can still be
# given to other users; run by anyone else, the registration is made as root of a namespace and
# COMMAND runs as its own user, in a namespace within that one. There root is not mapped, and its
# folders (/ first) show as the overflow uid, which caseren trusts for nothing: CASEREN_NO_TRUST
# says so, and the tests that run caseren skip.
set -eu

arch=$1
shift
qemu=/usr/bin/qemu-$arch-static
conf=/usr/share/binfmts/qemu-$arch
if [ ! -x "$qemu" ] || [ ! -f "$conf" ]; then
  echo "emulated.sh: $qemu or $conf not found (Debian: qemu-user-static)" >&2
  exit 1
fi
export CASEREN_EMULATOR="qemu-$arch"

# The registration that Debian's package would make, as binfmt_misc's register file reads it:
# preserve argv[0] (P), and open the interpreter now (F), so that it serves in any root.
field() {
  sed -n "s/^$1 //p" "$conf"
}
registration=":caseren-qemu-$arch:M:$(field offset):$(field magic):$(field mask):$(field interpreter):FP"

# The steps inside the namespace: mount its binfmt_misc, register, and run the command (as $1 and
# on, after the user id to run it as, if any, in $0).
inside='set -e
mount -t binfmt_misc caseren /proc/sys/fs/binfmt_misc
printf "%s\n" "$CASEREN_REGISTRATION" >/proc/sys/fs/binfmt_misc/register
unset CASEREN_REGISTRATION
if [ "$0" = root ]; then exec "$@"; fi
exec unshare --user --map-user="${0%:*}" --map-group="${0#*:}" -- "$@"'

# Whether a user namespace of this kind can have a binfmt_misc of its own.
reason=
if ! unshare --user --map-root-user true 2>/dev/null; then
  reason="no user namespace can be made here (in a chroot, or where they are turned off)"
elif ! unshare --user --map-root-user --mount --propagation private \
  sh -c 'mount -t binfmt_misc caseren /proc/sys/fs/binfmt_misc' 2>/dev/null; then
  reason="no binfmt_misc of a user namespace's own here (it needs Linux 6.7 or later, with binfmt_misc)"
fi

if [ -n "$reason" ]; then
  export CASEREN_NO_BINFMT="$reason"
  exec "$qemu" "$@"
fi

export CASEREN_REGISTRATION="$registration"
if [ "$(id -u)" != 0 ]; then
  export CASEREN_NO_TRUST="run by a user, the emulator's user namespace maps no root, and caseren \
trusts nothing of root's there: run the tests as root"
  exec unshare --user --map-root-user --mount --propagation private -- \
    sh -c "$inside" "$(id -u):$(id -g)" "$@"
fi

# As root: a namespace whose map this process writes, every id to itself, before the command
# inside goes on (the fifo holds it until then). It keeps this standard input, which a command
# started in the background would not.
fifo=$(mktemp -u)
mkfifo -m 600 "$fifo"
exec 3<&0
unshare --user --mount --propagation private -- \
  sh -c 'read -r go <"$1"; rm -f "$1"; shift; exec sh -c "$@"' \
  sh "$fifo" "$inside" root "$@" <&3 3<&- &
child=$!
trap 'kill "$child" 2>/dev/null' HUP INT TERM
while [ "$(readlink "/proc/$child/ns/user")" = "$(readlink /proc/self/ns/user)" ]; do
  sleep 0.01
done
echo "0 0 4294967295" >"/proc/$child/uid_map"
echo "0 0 4294967295" >"/proc/$child/gid_map"
echo go >"$fifo"
status=0
wait "$child" || status=$?
exit "$status"
