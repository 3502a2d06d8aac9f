#!/usr/bin/env bash
# tests/package/offer_test.sh: packaging/library-sources writes a written offer of a library's
# source (sources/OFFER) only at an address that takes mail, and gives in it the reason, by apt's
# answer, why the build did not get that source: a version that the archive does not give, or
# one that it lists but that could not be fetched (no network). Uses dpkg's own source package,
# which every Debian machine lists where apt has deb-src entries, and fetches nothing.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "SKIPPED: needs Debian's apt and dpkg"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
arch=$(dpkg --print-architecture)
installed=$(dpkg-query -W -f '${source:Version}' dpkg)

# offer CASE CONTACT VERSION [COMMAND...]: library-sources, run by COMMAND, for an LGPL library
# of dpkg's source at VERSION, with --offer-missing and --contact CONTACT, in a folder of CASE's
# own; its standard error in CASE.log.
offer() {
  local case=$1 contact=$2 version=$3
  shift 3
  mkdir -p "$scratch/$case"
  printf 'caseren.tar.gz\tbin/caseren\t/usr/lib/libx.a\tdpkg\t%s\t%s\tdpkg\t%s\tLGPL-2.1-or-later\n' \
    "$installed" "$arch" "$version" >"$scratch/$case.tsv"
  "$@" bash "$here/../../packaging/library-sources" --offer-missing --contact "$contact" \
    "$scratch/$case" "$scratch/$case.tsv" >/dev/null 2>"$scratch/$case.log"
}

real="The caseren maintainers <releases@caseren.org>"
# The version that no archive gives: never one of dpkg's.
absent=0.0.1~none
for contact in "The caseren developers <maintainers@caseren.example>" "Nobody <root@localhost>" \
  "Testers <t@tests.invalid>" "No address at all"; do
  if offer refused "$contact" "$absent"; then
    fail "an offer at '$contact' is written"
  elif [[ -e $scratch/refused/sources/OFFER ]]; then
    fail "an offer at '$contact' stops, but leaves sources/OFFER"
  elif ! grep -q "takes no mail" "$scratch/refused.log"; then
    fail "an offer at '$contact' stops, saying: $(cat "$scratch/refused.log")"
  else
    pass "no offer at '$contact', an address that takes no mail"
  fi
  rm -rf "$scratch/refused"
done

if ! offer gone "$real" "$absent"; then
  fail "no offer of a version the archive does not give: $(cat "$scratch/gone.log")"
else
  grep -qx "  dpkg $absent" "$scratch/gone/sources/OFFER" &&
    grep -qF "releases@caseren.org" "$scratch/gone/sources/OFFER" &&
    grep -q "no longer gives it\|no deb-src entries" "$scratch/gone/sources/OFFER" &&
    ! grep -q "could not be fetched" "$scratch/gone/sources/OFFER" &&
    pass "a version the archive does not give is offered, at the address given, as one it does not give" ||
    fail "the offer of a version the archive does not give: $(cat "$scratch/gone/sources/OFFER")"
fi

# Without a network: a version that the archive lists could not be fetched, which is no reason to
# say that the archive no longer gives it.
if ! apt-cache showsrc --only-source dpkg 2>/dev/null | grep -qxF "Version: $installed"; then
  echo "note: not tried without a network: apt's source index does not list dpkg $installed (no deb-src entries)"
else
  # apt's every fetch goes to a proxy on this machine where nothing answers: a network that
  # gives nothing, as for root so for a user, whose own namespace would show root's folders as
  # the overflow uid's, which the release trusts with nothing.
  printf 'Acquire::%s::Proxy "http://127.0.0.1:9/";\n' http https >"$scratch/no-network.conf"
  echo 'Acquire::Retries "0";' >>"$scratch/no-network.conf"
  if ! offer cut "$real" "$installed" env APT_CONFIG="$scratch/no-network.conf"; then
    fail "no offer of a source that could not be fetched: $(cat "$scratch/cut.log")"
  else
    grep -qx "  dpkg $installed" "$scratch/cut/sources/OFFER" &&
      grep -q "the archive lists it, but it could not be fetched" "$scratch/cut/sources/OFFER" &&
      ! grep -q "no longer" "$scratch/cut/sources/OFFER" &&
      pass "a source that could not be fetched is offered as one the archive lists" ||
      fail "the offer of a source that could not be fetched: $(cat "$scratch/cut/sources/OFFER")"
  fi
fi

finish offer
