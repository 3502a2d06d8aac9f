#!/usr/bin/env bash
# packaging/bom.sh [--maintainers='NAME <ADDRESS>'] [--built=DIR]... OUTDIR VERSION EPOCH LINKED
# COMMIT FILE...: the bill of materials of the release files FILE... in OUTDIR, as CycloneDX 1.5
# JSON on standard output:
#   metadata   its time (the release files' own), the tools that made it (each build folder
#              DIR's compilers and linker, by the Debian package that holds the program that
#              ran, CMake, dpkg's, rpm's and the archivers), caseren's authors and supplier (the
#              maintainers: packaging/maintainers', or those given), and caseren itself: its
#              licence, its package URL, its commit, and its source, caseren-VERSION.tar.gz, by
#              its SHA-256
#   components a component for each release file (with its SHA-256, and its licences: caseren's
#              and those of the libraries linked into its programs); one for each Debian
#              package whose libraries are linked into that file's programs (with its version,
#              licence, source and package URL, whose distro= names the Debian release); and one
#              for each package that the .deb needs to run (its Depends:)
#   dependencies  caseren on its release files, each release file on the packages linked into
#              it, and the .deb on those it needs
# LINKED holds a line for each file linked in (packaging/release writes it): release file,
# program, file, package, version, architecture, source package, source version, licence,
# tab-separated. The same files give the same document: it has no serial number, and its time
# is the release files' own.
set -euo pipefail
export LC_ALL=C
built=()
maintainers=$(grep -m 1 -v '^#' "$(dirname "$0")/maintainers")
while [[ ${1-} == --* ]]; do
  case $1 in
    --built=*) built+=("${1#--built=}") ;;
    --maintainers=*) maintainers=${1#--maintainers=} ;;
  esac
  shift
done
out=$1 version=$2 epoch=$3 linked=$4 commit=$5
shift 5
. /etc/os-release
distro=${VERSION_CODENAME:-$ID}
# The maintainers, NAME <ADDRESS>, as authors and supplier.
maintainers_name=${maintainers%% <*}
maintainers_address=${maintainers##*<}
maintainers_address=${maintainers_address%>}

# json STRING: STRING as a JSON string.
json() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}
supplier="{\"name\":$(json "$maintainers_name"),\"contact\":[{\"email\":$(json "$maintainers_address")}]}"
# escaped TEXT: TEXT with the characters that a package URL escapes (%, +, :) escaped.
escaped() {
  local s=${1//%/%25}
  s=${s//+/%2B}
  printf '%s' "${s//:/%3A}"
}
# purl NAME VERSION ARCH: the package URL of a Debian package of this Debian release.
purl() {
  printf 'pkg:deb/debian/%s@%s?arch=%s&distro=%s' "$(escaped "$1")" "$(escaped "$2")" "$3" \
    "$distro"
}
# join: the lines of standard input, joined by commas.
join() {
  paste -sd, -
}
# installed PACKAGE ARCH: the version and architecture of PACKAGE as installed for ARCH, or of
# architecture all. (dpkg-query without an architecture gives one line for each installed, as
# libc6's for amd64 and for i386 beside it, run together.)
installed() {
  dpkg-query -W -f '${Version}\t${Architecture}\n' "$1:$2" 2>/dev/null ||
    dpkg-query -W -f '${Version}\t${Architecture}\n' "$1:all" 2>/dev/null
}
# tool NAME PROGRAM: the tool NAME, as a component of the version of the Debian package that holds
# PROGRAM (a path or a name on PATH), as it is once its links are followed.
tool() {
  local path real owner package_version arch
  path=$2
  [[ $path == /* ]] || path=$(command -v "$path") || return 0
  real=$(readlink -f "$path")
  owner=$(dpkg-query -S "$real" 2>/dev/null || dpkg-query -S "${real#/usr}" 2>/dev/null) ||
    return 0
  owner=${owner%%: *}
  owner=${owner%%, *}
  IFS=$'\t' read -r package_version arch < <(dpkg-query -W -f '${Version}\t${Architecture}\n' \
    "$owner")
  printf '{"type":"application","name":%s,"version":%s,"purl":%s}\n' "$(json "$1")" \
    "$(json "$package_version")" "$(json "$(purl "${owner%%:*}" "$package_version" "$arch")")"
}
# linker COMPILER: the linker that COMPILER runs: its own where it names one by a path, else the
# one of PATH, as collect2 looks for it.
linker() {
  local path
  path=$("$1" -print-prog-name=ld)
  [[ $path == /* ]] || path=$(command -v "$path") || return 0
  echo "$path"
}
# licences FILE: the licences of the release file FILE: caseren's, and those of the libraries
# linked into its programs, as one SPDX expression.
licences() {
  {
    echo MIT
    awk -F'\t' -v name="$1" '$1 == name { print $9 }' "$linked" | sort -u | sed '/ \(AND\|OR\) /s/.*/(&)/'
  } | awk '!seen[$0]++ { if (n++) printf " AND "; printf "%s", $0 }'
}

timestamp=$(date -u -d "@$epoch" '+%Y-%m-%dT%H:%M:%SZ')
components=()
dependencies=()
file_refs=()
runtime=()
source_sum=$(sha256sum "$out/caseren-$version.tar.gz" | cut -d' ' -f1)
for name in "$@"; do
  sum=$(sha256sum "$out/$name" | cut -d' ' -f1)
  ref="file:$name"
  file_refs+=("$(json "$ref")")
  components+=("{\"type\":\"file\",\"bom-ref\":$(json "$ref"),\"name\":$(json "$name"),\"version\":$(json "$version"),\"hashes\":[{\"alg\":\"SHA-256\",\"content\":\"$sum\"}],\"licenses\":[{\"expression\":$(json "$(licences "$name")")}]}")
  libraries=$(awk -F'\t' -v name="$name" '$1 == name { print $4 "\t" $5 "\t" $6 }' "$linked" |
    sort -u | while IFS=$'\t' read -r package package_version arch; do
      json "$(purl "$package" "$package_version" "$arch")"
      echo
    done)
  if [[ $name == *.deb ]]; then
    # What it needs to run, as dpkg-shlibdeps wrote it: each package at the version here.
    while read -r package; do
      cut -f4 "$linked" | grep -qxF "$package" && continue  # linked in, and so said already
      IFS=$'\t' read -r package_version arch < <(installed "$package" "$(dpkg-deb -f "$out/$name" Architecture)")
      runtime+=("$package"$'\t'"$package_version"$'\t'"$arch")
      libraries+=$'\n'$(json "$(purl "$package" "$package_version" "$arch")")
    done < <(dpkg-deb -f "$out/$name" Depends | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/^ *//; s/ *$//' |
      grep . | sort -u)
  fi
  dependencies+=("{\"ref\":$(json "$ref"),\"dependsOn\":[$({ grep . <<<"$libraries" || true; } | sort -u | join)]}")
done
while IFS=$'\t' read -r package package_version arch source source_version licence; do
  ref=$(purl "$package" "$package_version" "$arch")
  components+=("{\"type\":\"library\",\"bom-ref\":$(json "$ref"),\"supplier\":{\"name\":\"Debian\"},\"name\":$(json "$package"),\"version\":$(json "$package_version"),\"purl\":$(json "$ref"),\"licenses\":[{\"expression\":$(json "$licence")}],\"properties\":[{\"name\":\"debian:source\",\"value\":$(json "$source $source_version")}]}")
done < <(cut -f4-9 "$linked" | sort -u)
for entry in "${runtime[@]}"; do
  IFS=$'\t' read -r package package_version arch <<<"$entry"
  ref=$(purl "$package" "$package_version" "$arch")
  components+=("{\"type\":\"library\",\"bom-ref\":$(json "$ref"),\"supplier\":{\"name\":\"Debian\"},\"name\":$(json "$package"),\"version\":$(json "$package_version"),\"scope\":\"required\",\"purl\":$(json "$ref"),\"properties\":[{\"name\":\"debian:needed-by\",\"value\":\"the .deb, to run\"}]}")
done
mapfile -t components < <(printf '%s\n' "${components[@]}" | awk '!seen[$0]++')
mapfile -t tools < <(
  for dir in "${built[@]}"; do
    for language in CXX C RC; do
      # C makes the helper alone; a build folder configured with the tests (the workflows') may
      # enable it for them, as the Windows build does, and a release rebuilt alone would not.
      [[ $language != C || -d $dir/src/ren/CMakeFiles/ren.dir ]] || continue
      compiler=$(sed -n "s|^set(CMAKE_${language}_COMPILER \"\(.*\)\")\$|\1|p" \
        "$dir"/CMakeFiles/[0-9]*/CMake*Compiler.cmake)
      [[ -n $compiler ]] || continue
      tool "${compiler##*/}" "$compiler"
      [[ $language == CXX ]] && ld=$(linker "$compiler") && [[ -n $ld ]] && tool "${ld##*/}" "$ld"
    done
  done
  tool cmake cmake
  tool cpack cpack
  tool dpkg-deb dpkg-deb
  tool dpkg-shlibdeps dpkg-shlibdeps
  tool rpmbuild rpmbuild
  tool tar tar
  tool gzip gzip
  tool zip zip
)
mapfile -t tools < <(printf '%s\n' "${tools[@]}" | grep . | awk '!seen[$0]++')

{
  echo "{"
  echo "  \"bomFormat\": \"CycloneDX\","
  echo "  \"specVersion\": \"1.5\","
  echo "  \"version\": 1,"
  echo "  \"metadata\": {"
  echo "    \"timestamp\": \"$timestamp\","
  echo "    \"tools\": {\"components\": [$(printf '%s\n' "${tools[@]}" | join)]},"
  echo "    \"authors\": [{\"name\":$(json "$maintainers_name"),\"email\":$(json "$maintainers_address")}],"
  echo "    \"supplier\": $supplier,"
  echo "    \"component\": {\"type\":\"application\",\"bom-ref\":\"caseren\",\"supplier\":$supplier,\"name\":\"caseren\",\"version\":$(json "$version"),\"licenses\":[{\"license\":{\"id\":\"MIT\"}}],\"purl\":$(json "pkg:generic/caseren@$version"),\"externalReferences\":[{\"type\":\"distribution\",\"url\":$(json "caseren-$version.tar.gz"),\"comment\":\"caseren's source\",\"hashes\":[{\"alg\":\"SHA-256\",\"content\":\"$source_sum\"}]}],\"properties\":[{\"name\":\"caseren:commit\",\"value\":$(json "$commit")}]}"
  echo "  },"
  echo "  \"components\": ["
  printf '    %s\n' "${components[@]}" | sed '$!s/$/,/'
  echo "  ],"
  echo "  \"dependencies\": ["
  echo "    {\"ref\":\"caseren\",\"dependsOn\":[$(printf '%s\n' "${file_refs[@]}" | join)]},"
  printf '    %s\n' "${dependencies[@]}" | sed '$!s/$/,/'
  echo "  ]"
  echo "}"
}
