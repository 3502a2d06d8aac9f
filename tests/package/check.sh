#!/usr/bin/env bash
# tests/package/check.sh PACKAGE_DIR PORTABLE_DIR WINDOWS_DIR [FOREIGN_PORTABLE_DIR...]: checks
# the packages as their users get them.
#   the .deb      lintian finds no error, and Depends: is there; installed, caseren renames real
#                 files, also copied alone and without /proc; man finds its page; removed, none of
#                 its files is left
#   the tarball   its programs need no library and no program interpreter; unpacked anywhere, and
#                 moved, its caseren renames real files; so it does in a Debian 11 root made with
#                 debootstrap (an older C library than the build's) and in a root that holds
#                 nothing but a static busybox as /bin/sh (no C library at all)
#   each tarball of another architecture (FOREIGN_PORTABLE_DIR, as build/portable-aarch64 from
#                 its preset): its programs are stripped, need no library and no program
#                 interpreter, and are that architecture's (ELF header); unpacked, its caseren
#                 renames real files, and so it does in a root that holds only that architecture's
#                 static busybox as /bin/sh: under qemu-user-static through a binfmt_misc of a
#                 user namespace of its own (cmake/emulated.sh), natively for i686
#   the zip       caseren.exe, README.txt, LICENSE.txt and NOTICES.txt at its top; through Wine the unpacked
#                 caseren.exe renames real files; it carries its version resource and manifest
#   all three     a SHA256SUMS beside each matches it; the tarball's entries are sorted, owned by
#                 0:0, of the time of the change log's newest entry, its top folder among them at
#                 0755 (so unpacked under umask 002 it is 0755); caseren.exe has no PE time stamp
#                 (tests/package/rebuilds.sh builds them again in other ways, for the same bytes)
# Installs the .deb on this machine and makes the roots (from the Debian mirror apt uses), so it
# must run as root; the package is removed again at the end, whatever happens. It runs in a mount
# namespace of its own, and the roots lie in a scratch folder whose path is plain (debootstrap
# cannot make a root in one that holds a blank), taken away with all that is mounted in it.
set -uo pipefail

package_dir=$(cd "$1" && pwd)
portable_dir=$(cd "$2" && pwd)
windows_dir=$(cd "$3" && pwd)
foreign_dirs=()
for dir in "${@:4}"; do
  foreign_dirs+=("$(cd "$dir" && pwd)")
done
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/package/common.sh"
own_mount_namespace "$@"

scratch=$(cd "$(mktemp -d)" && pwd -P)
chmod 755 "$scratch" # the other user below builds and unpacks in it
roots=$scratch/roots
# Each run in a root has a /proc of its own, gone with it; what debootstrap leaves mounted goes
# here, and nothing is removed across a mount.
cleanup() {
  dpkg --purge caseren >/dev/null 2>&1
  unmount_under "$scratch"
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

deb=("$package_dir"/caseren_*.deb)
[[ -f ${deb[0]} ]] || { echo "no .deb in $package_dir"; exit 1; }
version=$(dpkg-deb -f "${deb[0]}" Version)
arch=$(dpkg-deb -f "${deb[0]}" Architecture)
tarball=$portable_dir/caseren-$version-Linux-$(native_arch).tar.gz
zip=$windows_dir/caseren-$version-win32.zip
[[ ${deb[0]} == "$package_dir/caseren_${version}_$arch.deb" ]] || fail "deb named ${deb[0]}"

# expect_stripped FILE...: no symbol table is left in the ELF files.
expect_stripped() {
  local file
  for file in "$@"; do
    if readelf -S "$file" | grep -q '\.symtab'; then
      fail "$file is not stripped"
    else
      pass "${file##*/} is stripped"
    fi
  done
}

# expect_self_contained FILE...: static PIE programs, with no library and no program interpreter
# to load.
expect_self_contained() {
  local file
  for file in "$@"; do
    if ! readelf -hW "$file" | grep -qE 'Type:[[:space:]]+DYN'; then
      fail "${file##*/} is not position-independent"
    elif readelf -lW "$file" | grep -q 'INTERP'; then
      fail "${file##*/} asks for a program interpreter"
    elif readelf -dW "$file" | grep -q '(NEEDED)'; then
      fail "${file##*/} needs libraries: $(readelf -dW "$file" | grep '(NEEDED)' | tr -s ' ')"
    else
      pass "${file##*/} is static PIE, $(stat -c %s "$file") bytes"
    fi
  done
}

# make_roots: a Debian 11 root (minbase, from the mirror apt uses here) and one that holds only a
# static busybox as /bin/sh.
make_roots() {
  mkdir -p "$roots/busybox/bin" "$roots/busybox/proc" "$roots/busybox/data"
  cp /bin/busybox "$roots/busybox/bin/sh"
  local mirror
  mirror=$(apt-get indextargets --format '$(SITE)' 'Origin: Debian' 'Label: Debian' \
    'Created-By: Packages' | head -n 1)
  if [[ -z $mirror ]]; then
    fail "apt knows no Debian mirror to make the Debian 11 root from"
    return 1
  fi
  if ! debootstrap --variant=minbase bullseye "$roots/bullseye" "$mirror" \
    >"$scratch/debootstrap.log" 2>&1; then
    tail -n 20 "$scratch/debootstrap.log"
    fail "debootstrap of a Debian 11 root from $mirror"
    unmount_under "$roots/bullseye"
    return 1
  fi
}

echo "== ${deb[0]##*/}"
if lintian --fail-on error --allow-root "${deb[0]}"; then
  pass "lintian reports no error"
else
  fail "lintian reports an error"
fi
depends=$(dpkg-deb -f "${deb[0]}" Depends)
[[ $depends == *libc6* ]] && pass "Depends: $depends" || fail "Depends: '$depends', without libc6"
if ! apt-get install -y --no-install-recommends "${deb[0]}" >"$scratch/apt.log" 2>&1; then
  cat "$scratch/apt.log"
  fail "the package does not install"
else
  expect_stripped /usr/bin/caseren /usr/libexec/caseren/ren
  # A helper that needs no library holds the musl it was linked against, and says which.
  built_using=$(dpkg-deb -f "${deb[0]}" Built-Using)
  if readelf -dW /usr/libexec/caseren/ren | grep -q '(NEEDED)'; then
    pass "the helper is linked dynamically"
  elif [[ $built_using == "musl (= "* ]]; then
    pass "the helper is linked statically, Built-Using: $built_using"
  else
    fail "the helper is linked statically, but Built-Using: is '$built_using'"
  fi
  make_cases "$scratch/data"
  run_caseren "installed /usr/bin/caseren" "$scratch/data" /usr/bin/caseren

  mkdir "$scratch/copy"
  cp /usr/bin/caseren "$scratch/copy/caseren"
  make_cases "$scratch/data"
  run_caseren "a copy of /usr/bin/caseren alone" "$scratch/data" "$scratch/copy/caseren"

  make_cases "$scratch/data"
  run_caseren "/usr/bin/caseren without /proc" "$scratch/data" \
    unshare --mount --propagation private -- sh -c 'umount -l /proc && exec /usr/bin/caseren'

  page=$(man -w caseren 2>&1)
  [[ $page == /usr/share/man/man1/caseren.1.gz ]] && pass "man -w caseren: $page" ||
    fail "man -w caseren: $page"

  dpkg -L caseren >"$scratch/files"
  dpkg --purge caseren >/dev/null || fail "the package does not purge"
  left=0
  while read -r path; do
    # Folders such as /usr/bin belong to other packages too; the package's own are checked.
    if [[ -f $path || -L $path ]] ||
      [[ -d $path && $path =~ ^/usr/(libexec|share/doc)/caseren$ ]]; then
      fail "left after removal: $path"
      left=1
    fi
  done <"$scratch/files"
  ((left)) || pass "removed, none of its files is left"
fi

echo "== ${tarball##*/}"
mkdir "$scratch/unpacked"
if ! tar -xzf "$tarball" -C "$scratch/unpacked"; then
  fail "cannot unpack $tarball"
else
  tree=$scratch/unpacked/${tarball##*/}
  tree=${tree%.tar.gz}
  for file in README bin/caseren libexec/caseren/ren share/man/man1/caseren.1.gz \
    share/doc/caseren/copyright share/doc/caseren/NOTICES share/doc/caseren/LICENSE; do
    [[ -f $tree/$file ]] || fail "tarball lacks $file"
  done
  # Its README's commands name the tarball itself and the folder it unpacks to.
  grep -qF "tar xzf ${tarball##*/} -C ~/.local/opt" "$tree/README" &&
    grep -qF "ln -s ~/.local/opt/${tree##*/}/bin/caseren ~/.local/bin/" "$tree/README" &&
    pass "its README names the tarball and its folder" ||
    fail "its README does not name the tarball and its folder"
  grep -q "whose text is in LICENSE, beside" "$tree/share/doc/caseren/NOTICES" &&
    pass "its NOTICES names LICENSE, which lies beside it" ||
    fail "its NOTICES does not name LICENSE beside it"
  expect_stripped "$tree/bin/caseren" "$tree/libexec/caseren/ren"
  expect_self_contained "$tree/bin/caseren" "$tree/libexec/caseren/ren"
  make_cases "$scratch/data"
  run_caseren "bin/caseren from the unpacked tarball" "$scratch/data" "$tree/bin/caseren"
  mv "$tree" "$scratch/moved"
  make_cases "$scratch/data"
  run_caseren "bin/caseren from the moved tree" "$scratch/data" "$scratch/moved/bin/caseren"

  if make_roots; then
    top=${tarball##*/}
    top=${top%.tar.gz}
    cp "$tarball" "$roots/bullseye/tmp/"
    if in_root "$roots/bullseye" tar -xzf "/tmp/${tarball##*/}" -C /opt; then
      make_cases "$roots/bullseye/data"
      run_caseren "the tarball in a Debian 11 root" "$roots/bullseye/data" \
        in_root "$roots/bullseye" sh -c "cd /data && exec /opt/$top/bin/caseren"
    else
      fail "the Debian 11 root's tar cannot unpack the tarball"
    fi
    tar -xzf "$tarball" -C "$roots/busybox"
    make_cases "$roots/busybox/data"
    run_caseren "the tarball in a root of a static busybox alone" "$roots/busybox/data" \
      in_root "$roots/busybox" /bin/sh -c "cd /data && exec /$top/bin/caseren"
  fi
fi

echo "== ${zip##*/}"
mkdir "$scratch/win"
if ! unzip -q "$zip" -d "$scratch/win"; then
  fail "cannot unpack $zip"
else
  found=$(cd "$scratch/win" && ls -A | tr '\n' ' ')
  [[ $found == "LICENSE.txt NOTICES.txt README.txt caseren.exe " ]] && pass "zip holds $found" ||
    fail "zip holds '$found'"
  for text in README.txt LICENSE.txt NOTICES.txt; do
    # Every line ends in CR LF, for Notepad.
    if grep -q $'[^\r]$' "$scratch/win/$text" || ! grep -q $'\r$' "$scratch/win/$text"; then
      fail "$text has lines without CR LF"
    fi
  done
  grep -q "caseren $version for Windows" "$scratch/win/README.txt" || fail "README.txt: no version"
  grep -q "whose text is in LICENSE.txt, beside" "$scratch/win/NOTICES.txt" &&
    pass "NOTICES.txt names LICENSE.txt, which lies beside it" ||
    fail "NOTICES.txt does not name LICENSE.txt beside it"

  exe=$scratch/win/caseren.exe
  version_info=$(wrestool -x --raw -t16 "$exe" | iconv -f UTF-16LE -t UTF-8 2>/dev/null |
    tr -c '[:print:]' ' ' | tr -s ' ')
  for field in "ProductName caseren" "ProductVersion $version" "FileVersion $version" \
    "FileDescription Renames numbered pairs of data files"; do
    [[ $version_info == *"$field"* ]] || fail "the version resource lacks '$field'"
  done
  manifest=$(wrestool -x --raw -t24 "$exe")
  [[ $manifest == *'level="asInvoker"'* ]] || fail "the manifest lacks asInvoker"
  [[ $manifest == *'{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'* ]] ||
    fail "the manifest lacks Windows 10 as a supported OS"
  symbols=$(i686-w64-mingw32-nm "$exe" 2>&1)
  [[ $symbols == *"no symbols"* ]] && pass "caseren.exe is stripped" || fail "caseren.exe has symbols"

  export WINEPREFIX=$scratch/wine-prefix WINEDEBUG=-all
  wineboot --init >/dev/null 2>&1
  make_cases "$scratch/data"
  run_caseren "caseren.exe from the unpacked zip, through Wine" "$scratch/data" wine "$exe"
  wineserver --kill >/dev/null 2>&1
fi

echo "== the release files, as made: reproducibly"
# expect_sums DIR: DIR's SHA256SUMS names each release file there, with its sum.
expect_sums() {
  local dir=$1 file
  shift
  if [[ ! -f $dir/SHA256SUMS ]]; then
    fail "no SHA256SUMS in $dir"
    return
  fi
  for file in "$@"; do
    grep -q "  ${file##*/}\$" "$dir/SHA256SUMS" || fail "$dir/SHA256SUMS does not name ${file##*/}"
  done
  if (cd "$dir" && sha256sum --quiet --strict -c SHA256SUMS); then
    pass "${dir##*/}/SHA256SUMS matches"
  else
    fail "${dir##*/}/SHA256SUMS does not match"
  fi
}
expect_sums "$package_dir" "${deb[0]}"
expect_sums "$portable_dir" "$tarball"
expect_sums "$windows_dir" "$zip"

# The tarball's entries: sorted, each owned by 0:0, the top folder first and at 0755, all of the
# last commit's time.
listing=$(tar --numeric-owner --full-time -tvzf "$tarball")
top=${tarball##*/}
top=${top%.tar.gz}
names=$(tar -tzf "$tarball")
[[ $names == "$(LC_ALL=C sort <<<"$names")" ]] && pass "tarball entries are sorted" ||
  fail "tarball entries are not sorted"
[[ $(head -n 1 <<<"$listing") == "drwxr-xr-x 0/0 "*" $top/" ]] &&
  pass "the tarball's top folder is stored, at 0755" ||
  fail "the tarball's first entry: $(head -n 1 <<<"$listing")"
owners=$(awk '{print $2}' <<<"$listing" | sort -u)
[[ $owners == 0/0 ]] && pass "tarball entries are owned by 0/0" || fail "tarball owners: $owners"
times=$(awk '{print $4, $5}' <<<"$listing" | sort -u)
release_time=$(cmake -DCHANGELOG="$source_dir/packaging/debian/changelog.in" \
  -P "$source_dir/cmake/changelog_date.cmake")
[[ $times == "$(TZ=UTC0 date -d "@$release_time" '+%Y-%m-%d %H:%M:%S')" ]] &&
  pass "tarball entries have the time of the change log's newest entry" ||
  fail "tarball times: $times, not the change log's $(date -u -d "@$release_time")"
# Unpacked by a user under umask 002, every folder is 0755.
mkdir "$scratch/umask-002"
cp "$tarball" "$scratch/umask-002.tar.gz"
chown "$other_uid:$other_uid" "$scratch/umask-002" "$scratch/umask-002.tar.gz"
if as_other_user sh -c 'umask 002 && tar -xzf "$1" -C "$2"' sh "$scratch/umask-002.tar.gz" \
  "$scratch/umask-002"; then
  modes=$(find "$scratch/umask-002" -mindepth 1 -type d -printf '%m\n' | sort -u)
  [[ $modes == 755 ]] && pass "unpacked under umask 002, its folders are 0755" ||
    fail "unpacked under umask 002, its top folder is $(stat -c %a "$scratch/umask-002/$top")," \
      "its folders $(tr '\n' ' ' <<<"$modes")"
else
  fail "user $other_uid cannot unpack the tarball"
fi
# The Windows program's PE header holds no time stamp.
if [[ -f $scratch/win/caseren.exe ]]; then
  stamp=$(i686-w64-mingw32-objdump -p "$scratch/win/caseren.exe" |
    sed -n 's/^Time\/Date[[:space:]]*//p')
  [[ $stamp == "Thu Jan  1 00:00:00 1970" ]] && pass "caseren.exe has no time stamp" ||
    fail "caseren.exe has the time stamp $stamp"
fi

# The architectures of the foreign tarballs, as uname -m names them, from their toolchain files
# (cmake/linux-ARCH.cmake): Debian's name (none where Debian 12 has no packages for it: that root's
# busybox is this machine's own static one), qemu's (none: this machine runs its programs), and
# what readelf -h says of the machine.
declare -A debian_arch=() qemu_arch=() elf_machine=()
if ((${#foreign_dirs[@]})); then
  if facts=$(cmake -P "$source_dir/cmake/architectures.cmake"); then
    while IFS='|' read -r name _ debian qemu machine; do
      debian_arch[$name]=$debian
      qemu_arch[$name]=$qemu
      elf_machine[$name]=$machine
    done <<<"$facts"
  else
    fail "cmake -P cmake/architectures.cmake cannot tell the architectures' facts"
  fi
fi

# foreign_run ARCH COMMAND...: COMMAND where ARCH's programs run (natively, or under qemu).
foreign_run() {
  local qemu=${qemu_arch[$1]}
  shift
  if [[ -z $qemu ]]; then
    "$@"
  else
    sh "$source_dir/cmake/emulated.sh" "$qemu" "$@"
  fi
}

# busybox_root ARCH ROOT: a root that holds only ARCH's static busybox, as /bin/sh.
busybox_root() {
  local arch=$1 root=$2
  mkdir -p "$root/bin" "$root/proc" "$root/data"
  if [[ -z ${debian_arch[$arch]} ]]; then
    cp /bin/busybox "$root/bin/sh"
    return
  fi
  mkdir "$scratch/busybox-$arch"
  (cd "$scratch/busybox-$arch" && apt-get download "busybox-static:${debian_arch[$arch]}") \
    >"$scratch/busybox-$arch.log" 2>&1 &&
    dpkg-deb -x "$scratch/busybox-$arch"/busybox-static_*.deb "$scratch/busybox-$arch/tree" &&
    cp "$scratch/busybox-$arch/tree/bin/busybox" "$root/bin/sh" || {
    cat "$scratch/busybox-$arch.log"
    fail "no busybox-static:${debian_arch[$arch]} (dpkg --add-architecture ${debian_arch[$arch]})"
    return 1
  }
}

for foreign_dir in "${foreign_dirs[@]}"; do
  tarballs=("$foreign_dir/caseren-$version-Linux-"*.tar.gz)
  if [[ ! -f ${tarballs[0]} ]]; then
    fail "no tarball in $foreign_dir"
    continue
  fi
  foreign=${tarballs[0]}
  top=${foreign##*/}
  top=${top%.tar.gz}
  arch=${top##*-}
  echo "== ${foreign##*/}"
  if [[ ! -v "qemu_arch[$arch]" ]]; then
    fail "a tarball for $arch, for which no toolchain file (cmake/linux-$arch.cmake) says its facts"
    continue
  fi
  mkdir -p "$scratch/$arch"
  if ! tar -xzf "$foreign" -C "$scratch/$arch"; then
    fail "cannot unpack $foreign"
    continue
  fi
  tree=$scratch/$arch/$top
  for file in bin/caseren libexec/caseren/ren; do
    machine=$(readelf -hW "$tree/$file" | sed -n 's/^ *Machine: *//p')
    [[ $machine == "${elf_machine[$arch]}" ]] && pass "$arch: $file is for $machine" ||
      fail "$arch: $file is for '$machine', not ${elf_machine[$arch]}"
    if readelf -lW "$tree/$file" | grep -q INTERP || readelf -dW "$tree/$file" | grep -q NEEDED
    then
      fail "$arch: $file needs a program interpreter or libraries"
    else
      pass "$arch: $file is static, $(readelf -hW "$tree/$file" | sed -n 's/^ *Type: *//p')"
    fi
  done
  expect_stripped "$tree/bin/caseren" "$tree/libexec/caseren/ren"

  if [[ -n ${qemu_arch[$arch]} ]] &&
    ! unshare --user --map-root-user --mount --propagation private \
      sh -c 'mount -t binfmt_misc caseren /proc/sys/fs/binfmt_misc' 2>/dev/null; then
    echo "skipped: $arch's programs cannot run here: no binfmt_misc of a user namespace's own" \
      "(Linux 6.7 or later, outside a chroot)"
    continue
  fi
  make_cases "$scratch/data"
  run_caseren "$arch: bin/caseren from the unpacked tarball" "$scratch/data" \
    foreign_run "$arch" "$tree/bin/caseren"
  root=$roots/busybox-$arch
  whose=${debian_arch[$arch]:+its}
  whose=${whose:-this machine\'s}
  if busybox_root "$arch" "$root"; then
    tar -xzf "$foreign" -C "$root"
    make_cases "$root/data"
    if [[ -z ${qemu_arch[$arch]} ]]; then
      run_caseren "$arch: the tarball in a root of $whose static busybox alone" "$root/data" \
        in_root "$root" /bin/sh -c "cd /data && exec /$top/bin/caseren"
    else
      # A /proc of its own, in a process namespace of its own, gone with it. The root is a
      # mount point (bound on itself, in this script's own namespace), as a chroot's must be
      # where the kernel's statmount cannot be had (qemu-user passes none on): else mountinfo
      # holds no mount of /, and caseren cannot tell whether it is idmapped.
      mount --bind "$root" "$root"
      run_caseren "$arch: the tarball in a root of $whose static busybox alone" "$root/data" \
        foreign_run "$arch" unshare --pid --fork --mount-proc="$root/proc" \
        chroot "$root" /bin/sh -c "cd /data && exec /$top/bin/caseren"
    fi
  fi
done

finish packages
