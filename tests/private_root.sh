#!/bin/sh
# tests/private_root.sh [--keep PATH]... [--copy FILE]... [--fresh DIR]... [--omit PATH]... ROOT
# SETUP COMMAND...:
# runs COMMAND in a root of its own, mounted on the empty folder ROOT, in a mount namespace of its
# own and, unless run by root, a user namespace that maps the user to its root. Nothing done there
# is seen outside it, and the machine's folders are never written.
#
# The new root shows the machine's folders as they are, bound from the machine, but for the way
# down to each PATH kept, FILE copied and DIR made fresh: every folder on that way is the
# namespace's own (its root's, mode 0755) and shows the entries of the machine's folder, through
# an overlay whose top layer is the namespace's (its layers lie in /.caseren-layers). Each PATH
# then stands as it is, bound (a symbolic link made again, as the root's own); each FILE is a copy
# of the root's own; each DIR is an empty folder of the namespace's own, as are the folders above
# it that the machine lacks; each PATH omitted is left out. So a program run there meets only
# entries of its own user on the way to those places, even in a user namespace, where the
# machine's own are root's and show as the overflow uid. Whatever else is written there, but in
# a PATH kept, goes to the overlay's top layer and is gone with the namespace.
#
# SETUP, shell commands, runs first, with the new root in $root. COMMAND then runs in it, in the
# folder this script was started in, which must lie within a PATH kept. The paths must hold no
# symbolic link and no newline.
set -eu
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
umask 022

if [ "${1-}" != --in-namespace ]; then
  if [ "$(id -u)" = 0 ]; then
    exec unshare --mount --propagation private -- sh "$0" --in-namespace "$@"
  fi
  exec unshare --user --map-root-user --mount -- sh "$0" --in-namespace "$@"
fi
shift

nl='
'
ways=$nl  # every folder on the way to a path kept or made fresh, one a line
fresh=$nl
copies=$nl
kept=$nl
omitted=$nl
add_way() {
  way=$1
  while [ "$way" != / ]; do
    way=$(dirname "$way")
    ways="$ways$way$nl"
  done
}
while :; do
  case $1 in
  --keep)
    add_way "$2"
    kept="$kept$2$nl"
    ;;
  --copy)
    add_way "$2"
    copies="$copies$2$nl"
    ;;
  --fresh)
    add_way "$2"
    fresh="$fresh$2$nl"
    ;;
  --omit) omitted="$omitted$2$nl" ;;
  *) break ;;
  esac
  shift 2
done
root=$1
setup=$2
shift 2
here=$(pwd)

listed() {
  case $1 in *"$nl$2$nl"*) return 0 ;; esac
  return 1
}

# Binds the machine's $2 to $3 (as mount does, with the option $1). An entry may go while this
# runs (another test's scratch folder, say): only such an entry may fail to be bound, unseen.
bind() {
  if ! failure=$(mount "$1" "$2" "$3" 2>&1); then
    if [ -e "$2" ] || [ -L "$2" ]; then
      printf '%s\n' "$failure" >&2
      exit 1
    fi
  fi
}

# Puts the machine's entry $1 at $root$1 as $2 says: "way", "fresh", "copy", "omit", or "as-is"
# (bound, or a link made again). Where $root$1 stands already, seen through an overlay of the
# folder that holds it, what is put there takes its place.
place() {
  inside=$root$1
  case $2 in
  way) mirror_way "$1" ;;
  fresh)
    if [ -e "$inside" ]; then
      mount -t tmpfs -o mode=0755 caseren-fresh "$inside"
    else
      mkdir "$inside"
    fi
    ;;
  copy)
    cp "$1" "$inside.caseren-new"
    mv -f "$inside.caseren-new" "$inside"
    ;;
  omit) rm -rf "$inside" ;;
  as-is)
    if [ -L "$1" ]; then
      ln -s "$(readlink "$1")" "$inside.caseren-new"
      mv -fT "$inside.caseren-new" "$inside"
    elif [ -d "$1" ]; then
      [ -e "$inside" ] || mkdir "$inside"
      bind --rbind "$1" "$inside"
    else
      [ -e "$inside" ] || : >"$inside"
      bind --bind "$1" "$inside"
    fi
    ;;
  esac
}

# What is to be put at the machine's entry $1.
kind_of() {
  if listed "$ways" "$1"; then
    echo way
  elif listed "$fresh" "$1"; then
    echo fresh
  elif listed "$copies" "$1"; then
    echo copy
  elif listed "$omitted" "$1"; then
    echo omit
  else
    echo as-is
  fi
}

# Makes $root$1 hold what the machine's folder $1 holds, each entry bound on its own.
mirror() {
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    entry=${1%/}/${entry##*/}
    if { [ ! -e "$entry" ] && [ ! -L "$entry" ]; } || [ "$entry" = "$root" ]; then
      continue
    fi
    place "$entry" "$(kind_of "$entry")"
  done
}

# The folders that the machine mounts something on, one a line.
mount_points=$nl$(awk '{ print $5 }' /proc/self/mountinfo | while IFS= read -r point; do
  printf '%b\n' "$point"
done)$nl

# Makes $root$1, a folder on the way to what is kept, a folder of the namespace's own that shows
# what the machine's folder $1 holds: through an overlay of that folder, whose top layer is the
# namespace's; where no overlay can be had, by binding each entry on its own. Then each entry
# that is to be otherwise, and each of the machine's mounts there, takes the place of what the
# overlay shows.
mirror_way() {
  inside=$root$1
  [ -d "$inside" ] || mkdir "$inside"
  upper=$(mktemp -d "$root/.caseren-layers/XXXXXX")
  mkdir "$upper/top" "$upper/work"
  lower=$(printf '%s' "$1" | sed 's/[\\:,]/\\&/g')
  if ! mount -t overlay -o "lowerdir=$lower,upperdir=$upper/top,workdir=$upper/work" \
    caseren-way "$inside" 2>/dev/null; then
    mount -t tmpfs -o mode=0755 caseren-way "$inside"
    mirror "$1"
    return
  fi
  printf %s "$mount_points$ways$fresh$copies$omitted$kept" | sort -u | while IFS= read -r entry; do
    if [ -n "$entry" ] && [ "$entry" != "$1" ] && [ "$(dirname "$entry")" = "$1" ] &&
      [ "$entry" != "$root" ] && { [ -e "$entry" ] || [ -L "$entry" ]; }; then
      place "$entry" "$(kind_of "$entry")"
    fi
  done
}

mount -t tmpfs -o mode=0755 caseren-root "$root"
mkdir -m 0700 "$root/.caseren-layers"
mirror /
printf %s "$fresh" | while IFS= read -r dir; do
  [ -z "$dir" ] || mkdir -p "$root$dir"
done
eval "$setup"
exec chroot "$root" /bin/sh -c 'cd "$0" && exec "$@"' "$here" "$@"
