#!/usr/bin/env bash
# caseren_test.sh EXE CASE [ARGS]: runs the Windows program EXE on real files in a scratch folder,
# through $EMULATOR and its command interpreter, and checks one case.
#   renames        three cases renamed, names and contents right, a fourth left alone
#   missing_file   a missing file does not stop the later renames
#   taken_name     a file that holds a new name stays, and so does the file to be renamed
#   no_input       nothing on standard input renames nothing
#   count N TEXT   TEXT on standard input (\n for a line end) renames N cases
#   planted_cmd LAUNCHER CMD [COMSPEC]
#                  with the program CMD as cmd.exe in the data folder, started by LAUNCHER with
#                  COMSPEC removed from its environment, or set to COMSPEC: the planted one never
#                  runs
#   rest TEXT REST with TEXT in a pipe, two cases are renamed and REST is left to the next reader
set -uo pipefail

exe=$1
case_name=$2
case_args=("${@:3}")
read -r -a emulator <<<"${EMULATOR:?the emulator that runs EXE}"
export LC_ALL=C

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# make_cases FIRST LAST: each file holds its own name.
make_cases() {
  local i
  for ((i = $1; i <= $2; i++)); do
    echo "data of $i.in.txt" >"$i.in.txt"
    echo "data of $i.out.txt" >"$i.out.txt"
  done
}

# caseren TEXT: runs the program with TEXT on standard input; sets $status.
caseren() {
  printf '%b' "$1" | "${emulator[@]}" "$exe"
  status=$?
}

expect_status_zero() {
  [[ $status -eq 0 ]] || fail "exit status $status, not 0"
}

expect_files() {
  local found
  found=$(ls -A | tr '\n' ' ')
  [[ $found == "$1 " ]] || fail "files: '$found', expected '$1 '"
}

expect_content() {
  local found
  found=$(cat "$1" 2>/dev/null)
  [[ $found == "$2" ]] || fail "$1 holds '$found', expected '$2'"
}

case $case_name in
  renames)
    make_cases 1 4
    caseren '3\n'
    expect_status_zero
    expect_files '.1.in .1.out .2.in .2.out .3.in .3.out 4.in.txt 4.out.txt'
    for i in 1 2 3; do
      expect_content ".$i.in" "data of $i.in.txt"
      expect_content ".$i.out" "data of $i.out.txt"
    done
    ;;
  missing_file)
    make_cases 1 2
    rm 1.in.txt
    caseren 2
    expect_status_zero
    expect_files '.1.out .2.in .2.out'
    ;;
  taken_name)
    make_cases 1 1
    echo kept >.1.in
    caseren 1
    expect_status_zero
    expect_files '.1.in .1.out 1.in.txt'
    expect_content .1.in kept
    expect_content 1.in.txt 'data of 1.in.txt'
    ;;
  no_input)
    make_cases 1 1
    "${emulator[@]}" "$exe" </dev/null
    status=$?
    expect_status_zero
    expect_files '1.in.txt 1.out.txt'
    ;;
  count)
    cases=${case_args[0]}
    make_cases 1 4
    caseren "${case_args[1]:-}"
    expect_status_zero
    expected=()
    for ((i = 1; i <= 4; i++)); do
      ((i <= cases)) && expected+=(".$i.in" ".$i.out")
    done
    for ((i = 1; i <= 4; i++)); do
      ((i > cases)) && expected+=("$i.in.txt" "$i.out.txt")
    done
    expect_files "${expected[*]}"
    ;;
  planted_cmd)
    make_cases 1 1
    cp "${case_args[1]}" cmd.exe
    # Wine's drive Z: is the root of this machine's file system.
    printf 1 | "${emulator[@]}" "${case_args[0]}" "Z:${exe//\//\\}" "${case_args[@]:2}"
    status=$?
    expect_status_zero
    expect_files '.1.in .1.out cmd.exe'
    ;;
  rest)
    make_cases 1 3
    left=$(printf '%b' "${case_args[0]}" | { "${emulator[@]}" "$exe"; cat; } | od -An -c | tr -s ' ')
    expected=$(printf '%b' "${case_args[1]}" | od -An -c | tr -s ' ')
    [[ $left == "$expected" ]] || fail "left in the pipe: '$left', expected '$expected'"
    expect_files '.1.in .1.out .2.in .2.out 3.in.txt 3.out.txt'
    ;;
  *)
    fail "no case named $case_name"
    ;;
esac

exit $((failures > 0))
