# The notices made from a link map (cmake/notices.cmake): a map that names the C library and the
# compiler's start files gives notices that name each one's package, source and licence, with its
# copyright file and licence text; a map that names a file of a package that the licence table
# does not know, or a file that no package holds, stops with a line that names it.
# cmake -DSCRATCH=DIR -DCC=COMPILER -P notices_test.cmake
find_program(DPKG_QUERY dpkg-query)
execute_process(COMMAND "${CC}" -print-file-name=libc.a OUTPUT_VARIABLE libc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${CC}" -print-file-name=crtbegin.o OUTPUT_VARIABLE crtbegin
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT DPKG_QUERY OR NOT IS_ABSOLUTE "${libc}" OR NOT IS_ABSOLUTE "${crtbegin}")
  message("SKIPPED: no dpkg-query, or ${CC} has no static C library")
  return()
endif()
file(REAL_PATH "${libc}" libc)
execute_process(COMMAND "${DPKG_QUERY}" -S "${libc}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                ERROR_QUIET)
if(failed)
  message("SKIPPED: no Debian package holds ${libc}")
  return()
endif()
string(REGEX REPLACE ":.*" "" libc_package "${owner}")
execute_process(COMMAND "${DPKG_QUERY}" -W "-f=\${Version}" "${libc_package}"
                OUTPUT_VARIABLE libc_version)

set(source "${CMAKE_CURRENT_LIST_DIR}/../..")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
# notices(RESULT ERROR MAP_TEXT...): runs the script on a map that holds MAP_TEXT; ERROR is what
# it said, on one line.
function(notices result error)
  string(CONCAT text ${ARGN})
  file(WRITE "${SCRATCH}/program.map" "Archive member included to satisfy reference by file "
                                      "(symbol)\n\n${text}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAMS=bin/program=${SCRATCH}/program.map"
            "-DTABLE=${source}/packaging/licences.txt" "-DNOTICES=${SCRATCH}/NOTICES"
            "-DLINKED=${SCRATCH}/linked.tsv" -DVERSION=9.9 -P "${source}/cmake/notices.cmake"
    RESULT_VARIABLE failed ERROR_VARIABLE message)
  string(REGEX REPLACE "[ \n]+" " " message "${message}")
  set(${result} "${failed}" PARENT_SCOPE)
  set(${error} "${message}" PARENT_SCOPE)
endfunction()

notices(failed error "${libc}(printf.o)\n                              main.o (printf)\n"
        "LOAD ${crtbegin}\nLOAD CMakeFiles/program.dir/main.cc.o\n")
if(failed)
  message(FATAL_ERROR "a map of the C library and a start file: ${error}")
endif()
file(READ "${SCRATCH}/NOTICES" text)
foreach(expected "bin/program holds:\n" "  glibc, LGPL-2.1-or-later: from ${libc_package} ${libc_version}, source: apt-get source glibc="
        "  gcc, GPL-3.0-or-later WITH GCC-exception-3.1: from "
        "==== glibc: the copyright file of ${libc_package} ${libc_version} ===="
        "==== The licence text LGPL-2.1 ====" "GNU LESSER GENERAL PUBLIC LICENSE"
        "==== The licence text GPL-3 ====")
  string(FIND "${text}" "${expected}" at)
  if(at LESS 0)
    message(SEND_ERROR "the notices lack '${expected}'")
  endif()
endforeach()
file(STRINGS "${SCRATCH}/linked.tsv" linked ENCODING UTF-8)
list(LENGTH linked count)
if(NOT count EQUAL 2 OR linked MATCHES "main")
  message(SEND_ERROR "linked.tsv: ${linked} (the build's own object is no library)")
endif()

# A file of a package that the table has no line for: cmake's own program, as an archive.
file(CREATE_LINK "${CMAKE_COMMAND}" "${SCRATCH}/libunknown.a" SYMBOLIC)
notices(failed error "${SCRATCH}/libunknown.a(x.o)\n")
if(NOT failed OR NOT error MATCHES "names no licence for cmake")
  message(SEND_ERROR "a library of an unknown package: ${error}")
endif()
# A file that no package holds.
file(WRITE "${SCRATCH}/libmine.a" "")
notices(failed error "${SCRATCH}/libmine.a(x.o)\n")
if(NOT failed OR NOT error MATCHES "libmine.a is linked into the programs, but no Debian package")
  message(SEND_ERROR "a library of no package: ${error}")
endif()
