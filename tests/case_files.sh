# The files of the cases, as the scripts name and fill them: case I's input file I.in.txt and
# output file I.out.txt, which caseren renames to .I.in and .I.out, each holding case_data of its
# old name. This file mirrors tests/case_files.h, whose names the C++ tests take: a change to one
# is a change to the other. Sourced by bash scripts, which find it from their own folder.
#   input_file I, output_file I   case I's files
#   renamed_input_file I, renamed_output_file I
#                                 their names once caseren has renamed them
#   case_data NAME                what the case file NAME holds, a line of its own
#   case_names RENAMED COUNT [NAME...]
#                                 the names, sorted, one a line, that a folder of cases 1 to COUNT
#                                 holds once cases 1 to RENAMED are, with the NAMEs beside them
# I may also stand for a case number that a command fills in later, such as '$i' or {}.

input_file() {
  printf '%s\n' "$1.in.txt"
}

output_file() {
  printf '%s\n' "$1.out.txt"
}

renamed_input_file() {
  printf '%s\n' ".$1.in"
}

renamed_output_file() {
  printf '%s\n' ".$1.out"
}

case_data() {
  printf 'data of %s\n' "$1"
}

case_names() {
  local renamed=$1 count=$2 i
  shift 2
  {
    for ((i = 1; i <= count; i++)); do
      if ((i <= renamed)); then
        renamed_input_file "$i"
        renamed_output_file "$i"
      else
        input_file "$i"
        output_file "$i"
      fi
    done
    if (($# > 0)); then
      printf '%s\n' "$@"
    fi
  } | LC_ALL=C sort
}
