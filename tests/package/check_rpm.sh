#!/usr/bin/env bash
# tests/package/check_rpm.sh RPMFILE: checks the RPM as Fedora, RHEL and openSUSE users get it.
#   the file      named as rpm names it; rpmlint finds nothing but what
#                 packaging/rpm/caseren.rpmlintrc lets by; its SHA256SUMS beside it matches
#   its header    needs nothing but rpm's own features (no library, no package); built by the
#                 host "reproducible", and every file of the build's time; no Group; its licence
#                 caseren's and the libraries' linked in; its source RPM the one beside it
#   its files     /usr/bin/caseren, /usr/libexec/caseren/ren, the manual page, the change log in
#                 /usr/share/doc/caseren and, marked as licences, LICENSE, NOTICES and copyright
#                 in /usr/share/licenses/caseren, all owned by root, programs and folders 0755,
#                 the rest 0644; no folder of the system's (/usr/bin, /usr/share/man/man1 and the
#                 like)
#   the source RPM  beside it, named in SHA256SUMS; rpmlint takes the two together; its spec
#                 file has BuildRequires, a Release with %{?dist}, %autosetup for the source, and
#                 the RPM a Provides: bundled(...) for each library its programs hold (glibc's at
#                 the version installed here); rpmbuild --rebuild makes the same RPM, byte for
#                 byte
#   installed     by a plain rpm -i into a root that holds only a static busybox as /bin/sh and
#                 the system's folders, its programs are static and stripped, rpm -V finds them
#                 as packed, and caseren renames real files there, also as a lone copy that takes
#                 the helper from /usr/libexec/caseren; removed with rpm -e, the root is as it was;
#                 installed with --excludedocs, as container images do, the licences are there
# (tests/package/rebuilds.sh builds it again in other ways, for the same bytes.)
# Mounts a /proc in that root and runs chroot, so it must run as root, in a mount namespace of its
# own; the root is in a scratch folder, taken away at the end, whatever happens.
set -uo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 RPMFILE" >&2
  exit 2
fi
if [[ ! -f $1 ]]; then
  echo "no RPM: $1"
  exit 1
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "$0 needs root: it installs the RPM into a root of its own and runs it there (chroot)" >&2
  exit 1
fi
rpm_file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rpm_dir=${rpm_file%/*}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/package/common.sh"
own_mount_namespace "$@"

scratch=$(cd "$(mktemp -d)" && pwd -P)
root=$scratch/root
cleanup() {
  unmount_under "$scratch"
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

# in_rpm_root ARGUMENTS...: rpm on the scratch root's own database. (Debian's rpm keeps its
# database in the user's home, which that root has not.)
in_rpm_root() {
  rpm --root "$root" --dbpath /var/lib/rpm "$@"
}

echo "== ${rpm_file##*/}"
query() {
  rpm --query --package --queryformat "$1" "$rpm_file" 2>/dev/null
}
expected_name=$(query '%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm')
[[ ${rpm_file##*/} == "$expected_name" ]] && pass "named as rpm names it: $expected_name" ||
  fail "named ${rpm_file##*/}, where rpm names it '$expected_name'"

# rpmlint on the RPM and its source RPM together: the filters of each are used on one of them.
srpm_name=$(query '%{SOURCERPM}')
srpm=$rpm_dir/$srpm_name
lint=$(rpmlint --rpmlintrc "$source_dir/packaging/rpm/caseren.rpmlintrc" "$rpm_file" "$srpm" 2>&1)
status=$?
if [[ $status -eq 0 && $lint == *"2 packages and 0 specfiles checked; 0 errors, 0 warnings"* ]]; then
  pass "rpmlint finds nothing beyond packaging/rpm/caseren.rpmlintrc in it and $srpm_name"
else
  echo "$lint"
  fail "rpmlint (exit status $status) finds what packaging/rpm/caseren.rpmlintrc does not let by"
fi

if [[ ! -f $rpm_dir/SHA256SUMS ]]; then
  fail "no SHA256SUMS beside ${rpm_file##*/}"
elif ! grep -q "  ${rpm_file##*/}\$" "$rpm_dir/SHA256SUMS"; then
  fail "SHA256SUMS does not name ${rpm_file##*/}"
elif (cd "$rpm_dir" && sha256sum --quiet --strict -c SHA256SUMS); then
  pass "SHA256SUMS matches"
else
  fail "SHA256SUMS does not match"
fi

# What it needs: rpm's own features alone (rpmlib(...)), which rpm itself provides.
needs=$(rpm -qpR "$rpm_file" 2>/dev/null | grep -v '^rpmlib(' | tr '\n' ' ')
[[ -z $needs ]] && pass "it needs no library and no package" || fail "it needs $needs"
host=$(query '%{BUILDHOST}')
[[ $host == reproducible ]] && pass "build host: $host" || fail "build host: $host"
build_time=$(query '%{BUILDTIME}')
times=$(query '[%{FILEMTIMES}\n]' | sort -u | tr '\n' ' ')
[[ $times == "$build_time " ]] && pass "every file has the build's time, $build_time" ||
  fail "the files' times '$times', the build's $build_time"

group=$(query '%{GROUP}')
[[ $group == Unspecified ]] && pass "no Group" || fail "Group: $group"
licence=$(query '%{LICENSE}')
[[ $licence == "MIT AND "*LGPL-2.1-or-later* ]] &&
  pass "its licence is caseren's and the libraries': $licence" || fail "License: $licence"
licences=$(rpm -qpL "$rpm_file" 2>/dev/null | tr '\n' ' ')
[[ $licences == "/usr/share/licenses/caseren/LICENSE /usr/share/licenses/caseren/NOTICES /usr/share/licenses/caseren/copyright " ]] &&
  pass "LICENSE, NOTICES and copyright are its licences" || fail "its licences: $licences"

# Its files, their modes and owners: each one expected, or in a folder of the package's own.
declare -A expected=(
  [/usr/bin/caseren]="-rwxr-xr-x root:root"
  [/usr/libexec/caseren]="drwxr-xr-x root:root"
  [/usr/libexec/caseren/ren]="-rwxr-xr-x root:root"
  [/usr/share/man/man1/caseren.1.gz]="-rw-r--r-- root:root"
  [/usr/share/doc/caseren]="drwxr-xr-x root:root"
  [/usr/share/doc/caseren/changelog.gz]="-rw-r--r-- root:root"
  [/usr/share/licenses/caseren]="drwxr-xr-x root:root"
  [/usr/share/licenses/caseren/LICENSE]="-rw-r--r-- root:root"
  [/usr/share/licenses/caseren/NOTICES]="-rw-r--r-- root:root"
  [/usr/share/licenses/caseren/copyright]="-rw-r--r-- root:root"
)
listed=$(query '[%{FILEMODES:perms} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILENAMES}\n]')
files=$(rpm -qpl "$rpm_file" 2>/dev/null)
[[ $(awk '{print $3}' <<<"$listed") == "$files" ]] || fail "rpm -qpl lists other files: $files"
declare -A found=()
wrong=0
while read -r mode owner path; do
  found[$path]=1
  if [[ -v "expected[$path]" ]]; then
    if [[ "$mode $owner" != "${expected[$path]}" ]]; then
      fail "$path is $mode $owner, not ${expected[$path]}"
      wrong=1
    fi
  elif [[ $path == /usr/share/doc/caseren/* && $mode == -rw-r--r-- && $owner == root:root ]]; then
    : # more documentation
  else
    fail "it holds $mode $owner $path, which is none of its own"
    wrong=1
  fi
done <<<"$listed"
for path in "${!expected[@]}"; do
  [[ -v "found[$path]" ]] || { fail "it lacks $path"; wrong=1; }
done
((wrong)) || pass "it holds its own files and folders, with their modes, and no system folder"

echo "== its source RPM"
# Its spec file as Fedora's review reads it: BuildRequires, a Release with %{?dist}, the source
# unpacked by rpm's own setup rather than from $RPM_SOURCE_DIR, and a Provides: bundled() for each
# library that the static programs hold, at its upstream version (glibc's, as installed here).
mkdir "$scratch/srpm"
(cd "$scratch/srpm" && rpm2cpio "$srpm" | cpio -idm --quiet caseren.spec)
spec=$scratch/srpm/caseren.spec
build_requires=$(rpm -qpR "$srpm" 2>/dev/null | grep -v '^rpmlib(' | sort | tr '\n' ' ')
[[ $build_requires == "cmake >= 3.25 gcc-c++ glibc-static libstdc++-static make " ]] &&
  pass "BuildRequires: $build_requires" || fail "BuildRequires: '$build_requires'"
grep -q '^Release: [0-9]*%{?dist}$' "$spec" && pass "its Release ends in %{?dist}" ||
  fail "$(grep '^Release:' "$spec"), without %{?dist}"
if grep -q 'RPM_SOURCE_DIR' "$spec" || ! grep -q '^%\(autosetup\|setup\)\b' "$spec"; then
  fail "its %prep does not unpack the source with %autosetup or %setup: $(sed -n '/^%prep/,/^%build/p' "$spec" | tr '\n' ' ')"
else
  pass "its %prep unpacks the source with $(grep -o '^%\(autosetup\|setup\)' "$spec")"
fi
glibc=$(dpkg-query -W -f '${Version}' libc6-dev 2>/dev/null | head -n 1)
glibc=${glibc#*:}
provides=$(rpm -qp --provides "$rpm_file" 2>/dev/null | grep '^bundled(' | tr '\n' ' ')
for bundled in "bundled(glibc) = ${glibc%-*}" "bundled(libstdc++) = " "bundled(libgcc) = "; do
  [[ $provides == *"$bundled"* ]] || fail "it does not provide $bundled...: $provides"
done
[[ $provides == *"bundled(glibc) = ${glibc%-*} "* ]] && pass "it provides $provides"
if [[ ! -f $srpm ]]; then
  fail "no $srpm_name beside it"
else
  grep -q "  $srpm_name\$" "$rpm_dir/SHA256SUMS" && pass "SHA256SUMS names $srpm_name" ||
    fail "SHA256SUMS does not name $srpm_name"
  mkdir "$scratch/rebuilt"
  # (--nodeps: Debian's rpm has no database of the packages that BuildRequires names.)
  if rpmbuild --define "_topdir $scratch/rebuilt" --nodeps --target "$(query '%{ARCH}')" --rebuild "$srpm" \
    >"$scratch/rebuild.log" 2>&1; then
    cmp -s "$scratch/rebuilt/RPMS/$(query '%{ARCH}')/${rpm_file##*/}" "$rpm_file" &&
      pass "rpmbuild --rebuild $srpm_name makes the same RPM, byte for byte" ||
      fail "rpmbuild --rebuild $srpm_name makes another RPM"
  else
    tail -n 20 "$scratch/rebuild.log"
    fail "rpmbuild --rebuild $srpm_name fails"
  fi
fi

echo "== installed into a root of a static busybox alone"
# The folders that every system has, and that other packages own.
mkdir -p "$root/bin" "$root/proc" "$root/data" "$root/copy" "$root/usr/bin" \
  "$root/usr/libexec" "$root/usr/share/man/man1" "$root/usr/share/doc" "$root/usr/share/licenses"
cp /bin/busybox "$root/bin/sh"
snapshot() {
  (cd "$root" && find . -path ./var/lib/rpm -prune -o -printf '%M %u:%g %p\n' | sort)
}
if ! in_rpm_root --initdb; then
  fail "rpm cannot make a database in the root"
else
  before=$(snapshot)
  if ! in_rpm_root -i "$rpm_file" >"$scratch/rpm-i.log" 2>&1; then
    cat "$scratch/rpm-i.log"
    fail "rpm -i does not install it (no --nodeps)"
  else
    pass "rpm -i installs it, with no --nodeps"
    for file in usr/bin/caseren usr/libexec/caseren/ren; do
      if readelf -lW "$root/$file" | grep -q INTERP || readelf -dW "$root/$file" | grep -q NEEDED
      then
        fail "/$file needs a program interpreter or libraries"
      elif readelf -S "$root/$file" | grep -q '\.symtab'; then
        fail "/$file is not stripped"
      else
        pass "/$file is static and stripped"
      fi
    done
    # (Debian's rpm says on every run, after "rpm: ", that it is Debian's.)
    verified=$(in_rpm_root -V caseren 2>&1)
    status=$?
    verified=$(grep -v '^rpm: ' <<<"$verified")
    [[ $status -eq 0 && -z $verified ]] && pass "rpm -V finds its files as packed" ||
      fail "rpm -V (exit status $status): $verified"
    make_cases "$root/data"
    run_caseren "/usr/bin/caseren in the root" "$root/data" \
      in_root "$root" /bin/sh -c "cd /data && exec /usr/bin/caseren"
    # Alone, caseren takes the helper from where the package installs it.
    cp "$root/usr/bin/caseren" "$root/copy/caseren"
    make_cases "$root/data"
    run_caseren "a lone copy of /usr/bin/caseren in the root" "$root/data" \
      in_root "$root" /bin/sh -c "cd /data && exec /copy/caseren"
    rm -rf "$root/copy/caseren" "$root/data"
    mkdir "$root/data"
    if ! in_rpm_root -e caseren >"$scratch/rpm-e.log" 2>&1; then
      cat "$scratch/rpm-e.log"
      fail "rpm -e does not remove it"
    elif in_rpm_root -q caseren >/dev/null 2>&1; then
      fail "removed, rpm -q still finds it"
    else
      after=$(snapshot)
      if [[ $after == "$before" ]]; then
        pass "removed with rpm -e, the root is as it was"
      else
        fail "removed, the root differs:"
        diff <(echo "$before") <(echo "$after")
      fi
    fi
    # Without documents, as container images install (tsflags=nodocs): the licences stay.
    if in_rpm_root -i --excludedocs "$rpm_file" >"$scratch/rpm-i.log" 2>&1; then
      missing=
      for file in LICENSE NOTICES copyright; do
        [[ -s $root/usr/share/licenses/caseren/$file ]] || missing+=" $file"
      done
      [[ -z $missing ]] && pass "rpm -i --excludedocs leaves the licences in place" ||
        fail "rpm -i --excludedocs leaves out$missing"
      [[ ! -e $root/usr/share/doc/caseren/changelog.gz ]] ||
        fail "rpm -i --excludedocs installs the change log"
      in_rpm_root -e caseren >/dev/null 2>&1
    else
      cat "$scratch/rpm-i.log"
      fail "rpm -i --excludedocs does not install it"
    fi
  fi
fi

finish rpm
