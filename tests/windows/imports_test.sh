#!/usr/bin/env bash
# imports_test.sh OBJDUMP EXE: EXE is a 32-bit console program that takes system() from
# msvcrt.dll and needs no DLL that a plain Windows lacks.
set -euo pipefail
objdump=$1
exe=$2

headers=$("$objdump" -p "$exe")
failed=0
expect() {
  if ! grep -qE "$1" <<<"$headers"; then
    echo "missing: $2"
    failed=1
  fi
}

expect 'file format pei-i386' 'a PE32 image for Intel 80386'
expect 'Magic[[:space:]]+010b' 'the PE32 optional header'
expect 'Subsystem[[:space:]]+00000003' 'the console subsystem'
expect 'DLL Name: msvcrt\.dll' 'an import of msvcrt.dll'

# system() is imported from msvcrt.dll itself: the names listed between its DLL Name line and the
# next one.
if ! awk '/DLL Name:/ { in_msvcrt = ($3 == "msvcrt.dll") } in_msvcrt && $NF == "system" { found = 1 }
          END { exit !found }' <<<"$headers"; then
  echo "missing: system imported from msvcrt.dll"
  failed=1
fi

# Everything it imports must come with Windows.
while read -r dll; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll) ;;
    *)
      echo "imports a DLL that Windows does not ship: $dll"
      failed=1
      ;;
  esac
done < <(awk '/DLL Name:/ { print $3 }' <<<"$headers")

exit $failed
