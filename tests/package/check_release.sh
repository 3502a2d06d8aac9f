#!/usr/bin/env bash
# tests/package/check_release.sh RELEASE_DIR [BUILD_ROOT]: checks the folder that
# packaging/release made, as a verifier of a release page and a distribution's reviewer would:
#   the files     caseren's source tarball, the .deb, the .rpm and its source RPM, a tarball for
#                 every architecture that cmake/ has a toolchain file for and for this machine's,
#                 and the zip
#   the sources   sources/ holds, for each library linked in whose licence asks for its source,
#                 that source: a Debian source package whose files match its .dsc, Debian's
#                 binary package of it, or a written offer of it in sources/OFFER; the source
#                 tarball holds the commit's files (where this is a clean checkout of it)
#   SHA256SUMS    names every file of the folder, BUILDINFO and the bill of materials among them,
#                 and matches
#   BUILDINFO     a deb-buildinfo(5) file, as python3-debian reads it, with every field it
#                 requires: it names this commit, the time of the change log's newest entry, each
#                 file with its sums and size, and every package that went in, at the version
#                 installed here (compilers, binutils, the C libraries and the kernel's headers,
#                 musl, mingw-w64 and its headers, cmake and its libarchive, dpkg-dev with the
#                 symbols files it read, rpm's macros, the compression libraries), with the
#                 essential packages and all that each needs (a rebuilder's apt-get install of
#                 them changes nothing here); its Architecture the Debian names of the programs'
#                 machines, and no source
#   the bill of materials  the CycloneDX project's validator accepts it
#                 (tests/package/sbom, installed with npm ci), and so does a second, python3's
#                 jsonschema against CycloneDX's own schema; every package URL in it parses and
#                 names a package at a version and architecture installed here; it names its
#                 tools (each build's compiler by the package of the program that ran), its authors
#                 and supplier, caseren's package URL and source, each file with its sum and
#                 licences and, for each, every package of the libraries in its link maps (their
#                 package URLs of this Debian release), and the .deb's needs
#   the notices   every library in each program's link map (read here from the build folder in
#                 BUILD_ROOT that made the file, build/ by default) has its notice in the file:
#                 its package and version, and its copyright file; in the .deb, Debian's way, by
#                 coming from a package that the .deb depends on, or being named in its
#                 Built-Using and its copyright file; the zip's notices have CR LF line ends
set -uo pipefail

release_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/package/common.sh"
build_root=$(cd "${2:-$source_dir/build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

version=$(cmake -P "$source_dir/cmake/version.cmake")
arch=$(native_arch)
expected=("caseren_${version}_$(dpkg --print-architecture).deb" "caseren-$version-1.$arch.rpm"
  "caseren-$version-1.src.rpm" "caseren-$version-Linux-$arch.tar.gz" "caseren-$version-win32.zip"
  "caseren-$version.tar.gz")
while IFS='|' read -r foreign_arch _; do
  expected+=("caseren-$version-Linux-$foreign_arch.tar.gz")
done < <(cmake -P "$source_dir/cmake/architectures.cmake")
mapfile -t expected < <(printf '%s\n' "${expected[@]}" | sort)
mapfile -t found < <(cd "$release_dir" && find . -maxdepth 1 -type f | sed 's|^\./||' | sort |
  grep -vx 'SHA256SUMS\|SHA256SUMS\.asc\|BUILDINFO\|caseren-.*\.cdx\.json')
[[ ${found[*]} == "${expected[*]}" ]] && pass "the release files: ${found[*]}" ||
  fail "the release files are '${found[*]}', not '${expected[*]}'"
[[ -f $release_dir/caseren-$version.cdx.json ]] || fail "no caseren-$version.cdx.json"

echo "== the sources"
commit=$(git -C "$source_dir" rev-parse HEAD 2>/dev/null)
if [[ -n $commit && -z $(git -C "$source_dir" status --porcelain) ]]; then
  mkdir "$scratch/from-git" "$scratch/from-tarball"
  git -C "$source_dir" archive "$commit" | tar -x -C "$scratch/from-git"
  tar -xzf "$release_dir/caseren-$version.tar.gz" -C "$scratch/from-tarball"
  diff -r "$scratch/from-git" "$scratch/from-tarball/caseren-$version" >/dev/null &&
    pass "caseren-$version.tar.gz holds the files of $commit, as git archive gives them" ||
    fail "caseren-$version.tar.gz differs from git archive $commit"
fi
# Each library whose licence asks for its source, by linked.tsv of the build folders here.
while IFS=$'\t' read -r source source_version licence; do
  [[ $licence == *LGPL* || ($licence == *GPL* && $licence != *GCC-exception*) ]] || continue
  dsc=$release_dir/sources/${source}_${source_version#*:}.dsc
  binary=$release_dir/sources/${source}-source_${source_version#*:}_all.deb
  if [[ -f $dsc ]]; then
    (cd "$release_dir/sources" && sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* /\1  /p' \
      "${dsc##*/}" | sha256sum --quiet --strict -c) &&
      pass "sources/ holds $source $source_version, whole by its .dsc" ||
      fail "sources/${dsc##*/}: its files do not match it"
  elif [[ -f $binary ]] && [[ $(dpkg-deb -f "$binary" Version) == "$source_version" ]]; then
    pass "sources/ holds Debian's binary package of the source of $source $source_version"
  elif grep -qx "  $source $source_version" "$release_dir/sources/OFFER" 2>/dev/null; then
    pass "sources/OFFER offers the source of $source $source_version in writing"
  else
    fail "sources/ holds no source of $source $source_version, which is linked in"
  fi
done < <(cat "$build_root"/*/packaging/linked.tsv | cut -f6-8 | sort -u)

echo "== SHA256SUMS"
mapfile -t every < <(cd "$release_dir" && find . -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc |
  sed 's|^\./||' | sort)
named=$(awk '{print $2}' "$release_dir/SHA256SUMS" | sort | tr '\n' ' ')
[[ $named == "$(printf '%s ' "${every[@]}")" ]] &&
  pass "SHA256SUMS names every file, BUILDINFO and the bill of materials among them" ||
  fail "SHA256SUMS names '$named', not '${every[*]}'"
(cd "$release_dir" && sha256sum --quiet --strict -c SHA256SUMS) && pass "SHA256SUMS matches" ||
  fail "SHA256SUMS does not match"

echo "== BUILDINFO"
buildinfo=$release_dir/BUILDINFO
if missing=$(/usr/bin/python3 - "$buildinfo" <<'PYTHON'
import sys
from debian.deb822 import BuildInfo
with open(sys.argv[1]) as f:
    info = BuildInfo(f)
required = ["Format", "Source", "Binary", "Architecture", "Version", "Checksums-Md5",
            "Checksums-Sha1", "Checksums-Sha256", "Build-Origin", "Build-Architecture",
            "Installed-Build-Depends", "Environment"]
missing = [field for field in required if field not in info]
if not info.relations["installed-build-depends"] or "SOURCE_DATE_EPOCH" not in info.get_environment():
    missing.append("its packages or its SOURCE_DATE_EPOCH")
print(" ".join(missing))
sys.exit(1 if missing else 0)
PYTHON
); then
  pass "python3-debian reads BUILDINFO as a deb-buildinfo(5) file, with every field it requires"
else
  fail "BUILDINFO is no deb-buildinfo(5) file that python3-debian reads: $missing"
fi
if [[ -n $commit && -z $(git -C "$source_dir" status --porcelain --untracked-files=no) ]]; then
  grep -qx "Commit: $commit" "$buildinfo" && pass "BUILDINFO names the commit $commit" ||
    fail "BUILDINFO: $(grep '^Commit:' "$buildinfo"), not $commit"
fi
release_time=$(cmake -DCHANGELOG="$source_dir/packaging/debian/changelog.in" \
  -P "$source_dir/cmake/changelog_date.cmake")
grep -q "^Source-Date-Epoch: $release_time " "$buildinfo" &&
  pass "BUILDINFO gives the change log's time, $release_time" ||
  fail "BUILDINFO: $(grep '^Source-Date-Epoch:' "$buildinfo"), not $release_time"
for name in "${every[@]}"; do
  [[ $name == BUILDINFO || $name == *.cdx.json ]] && continue
  grep -qx " $(sha256sum "$release_dir/$name" | cut -d' ' -f1) $(stat -c %s "$release_dir/$name") $name" \
    "$buildinfo" || fail "BUILDINFO has no right sum and size of $name"
done
sed -n '/^Installed-Build-Depends:/,$p' "$buildinfo" | sed -n 's/^ \([^ ]*\) (= \([^)]*\)),\{0,1\}$/\1 \2/p' \
  >"$scratch/depends"
wrong=0
while read -r package package_version; do
  # A name without its architecture is this machine's package, or one of architecture all.
  [[ $package == *:* ]] || package=$package:$(dpkg --print-architecture)
  installed=$(dpkg-query -W -f '${Version}' "$package" 2>/dev/null ||
    dpkg-query -W -f '${Version}' "${package%:*}:all" 2>/dev/null)
  [[ $installed == "$package_version" ]] ||
    { fail "BUILDINFO: $package $package_version, but $installed is installed"; wrong=1; }
done <"$scratch/depends"
((wrong)) || pass "BUILDINFO names $(wc -l <"$scratch/depends") packages, each at the version installed"
# What a rebuilder installs: every package named, at its version, and with them all that they
# need; and what every Debian build has, the essential packages. The list is the whole closure:
# each essential package is on it, and each one's Depends and Pre-Depends are met by packages on
# it, as dpkg has them installed here.
if closure=$(/usr/bin/python3 - "$buildinfo" "$(dpkg --print-architecture)" <<'PYTHON'
import subprocess, sys
from debian.deb822 import BuildInfo, PkgRelation
with open(sys.argv[1]) as f:
    info = BuildInfo(f)
native = sys.argv[2]
listed = {}
for relation in info.relations["installed-build-depends"]:
    listed[(relation[0]["name"], relation[0]["arch"] or native)] = relation[0]["version"][1]
fields = "${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Multi-Arch}\t${Essential}\t${Provides}\t${Pre-Depends}\t${Depends}\n"
installed = {}
provides = {}
for line in subprocess.run(["dpkg-query", "-W", "-f", fields], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    status, name, arch, multi_arch, essential, provided, pre_depends, depends = line.split("\t")
    depends = ", ".join(field for field in (pre_depends, depends) if field.strip())
    if not status.startswith("ii"):
        continue
    installed[(name, arch)] = (multi_arch, essential, depends)
    for relation in PkgRelation.parse_relations(provided) if provided.strip() else []:
        provides.setdefault(relation[0]["name"], []).append((name, arch))
def on_list(name, arch):
    return (name, arch) in listed or (name, native if arch == "all" else arch) in listed
def met(atom, arch):
    wanted = atom["arch"]
    candidates = [(atom["name"], a) for a in (arch, "all", native)] + provides.get(atom["name"], [])
    if wanted == "any":
        candidates += [key for key in installed if key[0] == atom["name"]]
    return any(on_list(*key) for key in candidates)
problems = []
for (name, arch), value in installed.items():
    if value[1] == "yes" and arch in (native, "all") and not on_list(name, arch):
        problems.append(f"the essential {name}")
for (name, arch) in listed:
    key = (name, arch) if (name, arch) in installed else (name, "all")
    if key not in installed:
        problems.append(f"{name}:{arch}, which is not installed")
        continue
    from_arch = native if key[1] == "all" else key[1]
    depends = installed[key][2]
    for alternatives in PkgRelation.parse_relations(depends) if depends else []:
        if alternatives and not any(met(atom, from_arch) for atom in alternatives):
            problems.append(f"{' | '.join(a['name'] for a in alternatives)}, which {name} needs")
print("; ".join(sorted(set(problems))))
sys.exit(1 if problems else 0)
PYTHON
); then
  pass "BUILDINFO's Installed-Build-Depends holds the essential packages and all that its packages need"
else
  fail "BUILDINFO's Installed-Build-Depends lacks $closure"
fi
# The rebuilder's install of those versions, as apt would make it here.
mapfile -t install < <(sed 's/^\([^ ]*\) \(.*\)$/\1=\2/' "$scratch/depends")
if apt-get install --simulate --no-install-recommends "${install[@]}" >"$scratch/apt.log" 2>&1 &&
  grep -q '^0 upgraded, 0 newly installed, 0 to remove' "$scratch/apt.log"; then
  pass "apt-get install of BUILDINFO's packages at their versions changes nothing here"
else
  fail "apt-get install of BUILDINFO's packages: $(grep -m 3 '^E:\|newly installed' "$scratch/apt.log")"
fi
# The architectures of the programs built, by Debian's names (no source package is built), and
# every build's host, the Windows one too.
hosts=()
for made in "$build_root"/*/SHA256SUMS; do
  dir=${made%/SHA256SUMS}
  [[ -f $dir/CMakeCache.txt ]] || continue
  (cd "$release_dir" && sha256sum --quiet --strict -c "$made" >/dev/null 2>&1) || continue
  compiler=$(sed -n 's|^set(CMAKE_CXX_COMPILER "\(.*\)")$|\1|p' "$dir"/CMakeFiles/[0-9]*/CMakeCXXCompiler.cmake)
  hosts+=("$("$compiler" -dumpmachine)")
done
mapfile -t hosts < <(printf '%s\n' "${hosts[@]}" | sort -u)
architectures=$(for host in "${hosts[@]}"; do
  dpkg-architecture -t "$host" -qDEB_HOST_ARCH 2>/dev/null
done | sort -u | tr '\n' ' ')
grep -qx "Architecture: ${architectures% }" "$buildinfo" &&
  pass "BUILDINFO: Architecture: ${architectures% }" ||
  fail "BUILDINFO: $(grep '^Architecture:' "$buildinfo"), where the programs are for ${architectures% }"
grep -qx "Host-Triplets: ${hosts[*]}" "$buildinfo" &&
  pass "BUILDINFO: Host-Triplets: ${hosts[*]}" ||
  fail "BUILDINFO: $(grep '^Host-Triplets:' "$buildinfo"), where the builds were for ${hosts[*]}"
for package in base-files coreutils sed make cmake-data libctf0 dpkg cmake libc6-dev musl-dev 'libstdc\+\+-[0-9]+-dev' 'g\+\+-[0-9]+' 'binutils-.*' \
  mingw-w64-i686-dev 'g\+\+-mingw-w64-i686-.*' libc6-dev-arm64-cross linux-libc-dev \
  linux-libc-dev-arm64-cross mingw-w64-common dpkg-dev libdpkg-perl libc6 libstdc\\+\\+6 \
  libgcc-s1 liblzma5 rpm-common 'librpm[0-9]+' libarchive13 'libisl[0-9]+'; do
  grep -qE "^$package " "$scratch/depends" || fail "BUILDINFO names no package $package"
done

# libraries FILE: the packages (NAME VERSION) of the libraries in the link maps of the build that
# made the release file FILE, read from the maps here, apart from how the build reads them.
libraries() {
  local made dir map path real owner
  for made in "$build_root"/*/"$1"; do
    dir=${made%/*}
    [[ -f $dir/CMakeCache.txt ]] && cmp -s "$made" "$release_dir/$1" && break
    dir=
  done
  if [[ -z $dir ]] || ! compgen -G "$dir/packaging/*.map" >/dev/null; then
    fail "$1: no build folder in $build_root made it, with its programs' link maps"
    return 1
  fi
  for map in "$dir"/packaging/*.map; do
    sed -n -e 's/^\(\/[^(]*\.a\)(.*/\1/p' -e 's/^LOAD \(\/.*\.o\)$/\1/p' "$map"
  done | sort -u >"$scratch/linked-files"
  if [[ ! -s $scratch/linked-files ]]; then
    fail "$1: its link maps name no library"
    return 1
  fi
  while IFS= read -r path; do
    real=$(readlink -f "$path")
    owner=$(dpkg-query -S "$real" 2>/dev/null || dpkg-query -S "${real#/usr}" 2>/dev/null)
    owner=${owner%%: *}
    [[ -n $owner ]] || owner="(no package holds $real)"
    dpkg-query -W -f '${Package} ${Version}\n' "$owner" 2>/dev/null || echo "$owner ?"
  done <"$scratch/linked-files" | sort -u
}

echo "== the bill of materials"
bom=$release_dir/caseren-$version.cdx.json
if node "$source_dir/tests/package/sbom/validate.mjs" "$bom"; then
  pass "the CycloneDX validator accepts it"
else
  fail "the CycloneDX validator refuses it"
fi
if /usr/bin/python3 "$source_dir/tests/package/sbom/validate.py" \
  "$source_dir/tests/package/sbom/node_modules/@cyclonedx/cyclonedx-library/res/schema" "$bom"; then
  pass "python3's jsonschema accepts it against CycloneDX's schema"
else
  fail "python3's jsonschema refuses it"
fi
. /etc/os-release
for part in '"tools": {"components": [' '"authors": [{"name":"The caseren developers"' \
  '"supplier": {"name":"The caseren developers"' '"purl":"pkg:generic/caseren@'"$version"'"' \
  '"url":"caseren-'"$version"'.tar.gz"' "&distro=$VERSION_CODENAME\""; do
  grep -qF "$part" "$bom" || fail "the bill of materials lacks $part"
done
# Every package URL parses, and names one package at a version and on an architecture that dpkg
# has installed here: the schema takes any text for a version and an architecture.
/usr/bin/python3 - "$bom" >"$scratch/purls" <<'PYTHON'
import json, re, sys
from urllib.parse import unquote
urls = set()
def walk(value):
    if isinstance(value, dict):
        for item in value.values():
            walk(item)
    elif isinstance(value, list):
        for item in value:
            walk(item)
    elif isinstance(value, str) and value.startswith("pkg:deb/"):
        urls.add(value)
with open(sys.argv[1]) as f:
    walk(json.load(f))
purl = re.compile(r"pkg:deb/debian/([^/@?#]+)@([^/?#]+)\?arch=([^&#]+)&distro=([^&#]+)")
for url in sorted(urls):
    match = purl.fullmatch(url)
    fields = [unquote(part) for part in match.groups()] if match else []
    if (not fields or not re.fullmatch(r"[a-z0-9][a-z0-9+.-]+", fields[0]) or
            not re.fullmatch(r"([0-9]+:)?[0-9][A-Za-z0-9.+~-]*", fields[1]) or
            not re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", fields[2])):
        print("unparsed", url)
    else:
        print(fields[0], fields[1], fields[2], url)
PYTHON
wrong=0
while read -r package package_version package_arch url; do
  if [[ $package == unparsed ]]; then
    fail "the bill of materials: the package URL $package_version does not parse"
    wrong=1
    continue
  fi
  installed=$(dpkg-query -W -f '${Version}' "$package:$package_arch" 2>/dev/null)
  [[ $installed == "$package_version" ]] || {
    fail "the bill of materials: $url names $package $package_version on $package_arch," \
      "where dpkg has ${installed:-none} installed"
    wrong=1
  }
done <"$scratch/purls"
((wrong)) ||
  pass "the bill of materials: its $(wc -l <"$scratch/purls") package URLs each name a package installed here"
# The tools: each compiler that built a release file, by the package that holds the program that
# ran (a compiler's name is often an alternative's link: the MinGW one's -posix or -win32).
for made in "$build_root"/*/SHA256SUMS; do
  dir=${made%/SHA256SUMS}
  [[ -f $dir/CMakeCache.txt ]] || continue
  (cd "$release_dir" && sha256sum --quiet --strict -c "$made" >/dev/null 2>&1) || continue
  compiler=$(sed -n 's|^set(CMAKE_CXX_COMPILER "\(.*\)")$|\1|p' "$dir"/CMakeFiles/[0-9]*/CMakeCXXCompiler.cmake)
  real=$(readlink -f "$(command -v "$compiler")")
  owner=$(dpkg-query -S "$real" 2>/dev/null || dpkg-query -S "${real#/usr}" 2>/dev/null)
  owner=${owner%%: *}
  grep -o '"tools": {"components": \[.*\]},' "$bom" | grep -qF "\"purl\":\"pkg:deb/debian/${owner//+/%2B}@" &&
    pass "the bill of materials names the compiler of ${dir##*/}: $owner ($real)" ||
    fail "the bill of materials names no tool of $owner, whose $real built ${dir##*/}"
done
deb=$(printf '%s\n' "${found[@]}" | grep '\.deb$')
while read -r needed; do
  grep -qF "\"name\":\"$needed\"" "$bom" || fail "the bill of materials lacks $needed, which the .deb needs"
done < <(dpkg-deb -f "$release_dir/$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/^ *//; s/ *$//' | grep .)
for name in "${found[@]}"; do
  sum=$(sha256sum "$release_dir/$name" | cut -d' ' -f1)
  grep -qF "\"name\":\"$name\",\"version\":\"$version\",\"hashes\":[{\"alg\":\"SHA-256\",\"content\":\"$sum\"}]" \
    "$bom" || fail "the bill of materials lacks $name with its sum"
  # Its licences: caseren's, and those of each library that its build's link maps show.
  component=$(grep -F "{\"type\":\"file\",\"bom-ref\":\"file:$name\"," "$bom")
  expression=$(sed -n 's/.*"licenses":\[{"expression":"\([^"]*\)"}\].*/\1/p' <<<"$component")
  wanted=(MIT)
  for made in "$build_root"/*/"$name"; do
    [[ -f ${made%/*}/packaging/linked.tsv ]] && cmp -s "$made" "$release_dir/$name" &&
      mapfile -t -O 1 wanted < <(cut -f8 "${made%/*}/packaging/linked.tsv" | sort -u)
  done
  [[ $name == "caseren-$version.tar.gz" ]] && wanted=(MIT)
  lacking=()
  for licence in "${wanted[@]}"; do
    [[ " $expression " == *[\ \(]"$licence"[\ \)]* ]] || lacking+=("$licence")
  done
  [[ $expression == MIT* ]] || lacking=(MIT "${lacking[@]}")
  [[ ${#lacking[@]} -eq 0 ]] ||
    fail "the bill of materials gives $name the licences '$expression', without ${lacking[*]}"
  [[ $name == "caseren-$version.tar.gz" ]] && continue  # the source: no program in it
  dependencies=$(grep -F "{\"ref\":\"file:$name\"," "$bom")
  missing=0
  while read -r package package_version; do
    v=${package_version//+/%2B}
    [[ $dependencies == *"pkg:deb/debian/${package//+/%2B}@${v//:/%3A}?"* ]] ||
      { fail "the bill of materials: $name depends on no $package $package_version"; missing=1; }
  done < <(libraries "$name")
  ((missing)) || pass "the bill of materials has $name and each package linked into it"
done

echo "== the contact"
# One name and address in every record: the .deb's Maintainer, its copyright file's
# Upstream-Contact, the RPM's Packager, the bill of materials' authors and supplier, and the
# written offer, where there is one, which is only at an address that takes mail.
maintainers=$(dpkg-deb -f "$release_dir/$deb" Maintainer)
address=${maintainers##*<}
address=${address%>}
contacts=("Maintainer: $maintainers")
contacts+=("$(dpkg-deb --fsys-tarfile "$release_dir/$deb" | tar -xOf - ./usr/share/doc/caseren/copyright |
  grep -m 1 '^Upstream-Contact:')")
contacts+=("Packager: $(rpm -qp --qf '%{PACKAGER}' "$release_dir/caseren-$version-1.$arch.rpm" 2>/dev/null)")
contacts+=("Packager: $(rpm -qp --qf '%{PACKAGER}' "$release_dir/caseren-$version-1.src.rpm" 2>/dev/null)")
wrong=0
for contact in "${contacts[@]}"; do
  [[ ${contact#*: } == "$maintainers" ]] || { fail "$contact, where the .deb's Maintainer is $maintainers"; wrong=1; }
done
for part in "\"authors\": [{\"name\":\"${maintainers%% <*}\",\"email\":\"$address\"}]" \
  "\"supplier\": {\"name\":\"${maintainers%% <*}\",\"contact\":[{\"email\":\"$address\"}]}"; do
  grep -qF "$part" "$bom" || { fail "the bill of materials lacks $part"; wrong=1; }
done
if [[ -f $release_dir/sources/OFFER ]]; then
  grep -qxF "$address" "$release_dir/sources/OFFER" || { fail "sources/OFFER does not give $address"; wrong=1; }
  [[ ${address,,} =~ \.(example|invalid|test|localhost)$ ]] &&
    { fail "sources/OFFER offers the sources at $address, which takes no mail"; wrong=1; }
fi
((wrong)) || pass "every record names $maintainers"

echo "== the notices"
for name in "${found[@]}"; do
  # The sources hold no programs: the source tarball, and the source RPM, whose RPM has them.
  [[ $name == "caseren-$version.tar.gz" || $name == *.src.rpm ]] && continue
  file=$release_dir/$name
  rm -rf "$scratch/tree"
  mkdir "$scratch/tree"
  case $name in
    *.tar.gz)
      tar -xzf "$file" -C "$scratch/tree"
      notices=$(find "$scratch/tree" -path '*/share/doc/caseren/NOTICES')
      ;;
    *.rpm)
      (cd "$scratch/tree" && rpm2cpio "$file" | cpio -idm --quiet)
      notices=$scratch/tree/usr/share/licenses/caseren/NOTICES
      ;;
    *.zip)
      unzip -q "$file" -d "$scratch/tree"
      notices=$scratch/tree/NOTICES.txt
      if grep -q $'[^\r]$' "$notices"; then
        fail "$name: NOTICES.txt has lines without CR LF"
      fi
      ;;
    *.deb)
      # Debian's way: what the programs hold comes from a package that the .deb depends on,
      # whose copyright file is on the system, or is named in Built-Using and the copyright file.
      dpkg-deb -x "$file" "$scratch/tree"
      depends=$(dpkg-deb -f "$file" Depends)
      built_using=$(dpkg-deb -f "$file" Built-Using)
      copyright=$(cat "$scratch/tree/usr/share/doc/caseren/copyright")
      missing=0
      while read -r package package_version; do
        source=$(dpkg-query -W -f '${source:Package}\n' "$package" | head -n 1)
        covered=
        for dependency in $(sed 's/([^)]*)//g; s/[,|]/ /g' <<<"$depends"); do
          [[ $(dpkg-query -W -f '${source:Package}\n' "$dependency" 2>/dev/null | head -n 1) == "$source" ]] &&
            covered=1
        done
        if [[ $built_using == *"$source (= "* && $copyright == *"Files: $source/"* ]]; then
          covered=1
        fi
        [[ -n $covered ]] ||
          { fail "$name: $package ($source) is linked in, from no package it depends on," \
            "nor named in Built-Using and its copyright file"; missing=1; }
      done < <(libraries "$name")
      ((missing)) || pass "$name: each library linked in is covered Debian's way"
      continue
      ;;
  esac
  if [[ ! -f $notices ]]; then
    fail "$name holds no notices"
    continue
  fi
  tr -d '\r' <"$notices" >"$scratch/notices"
  missing=0
  while read -r package package_version; do
    line=$(grep -F "from $package $package_version, source: apt-get source " "$scratch/notices" |
      head -n 1)
    upstream=$(sed 's/^ *\([^,]*\),.*/\1/' <<<"$line")
    if [[ -z $line ]]; then
      fail "$name: its notices do not name $package $package_version, which is linked in"
      missing=1
    elif ! grep -q "^==== $upstream: the copyright file of " "$scratch/notices"; then
      fail "$name: its notices name $package, but hold no copyright file of $upstream"
      missing=1
    fi
  done < <(libraries "$name")
  grep -q "^==== .*: the copyright file of " "$scratch/notices" ||
    { fail "$name: its notices hold no copyright file"; missing=1; }
  # glibc, linked statically, is under the LGPL: the notices say where its source is.
  if libraries "$name" | grep -q '^libc6-dev' &&
    ! grep -q "in its folder sources/ the Debian source packages" "$scratch/notices"; then
    fail "$name: its notices do not say where the source of the LGPL's libraries is"
    missing=1
  fi
  ((missing)) || pass "$name: its notices name each library linked in"
done

finish release
