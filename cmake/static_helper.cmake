# The ren helper, linked statically: it is started once per file, and the start is most of what
# it costs. Against musl where it is at hand (Debian: musl-tools), as static PIE: musl's start-up
# does next to nothing, while glibc's, static or not, runs dozens of cpuid instructions, each of
# which traps on a virtual machine. Otherwise against the system's C library, as static as the
# rest of the build (dynamically in the Debian package).

# The sanitizers have no static run-time, nor one for musl: the sanitized test build's flags stop
# short of the helper, whose renames the unit tests check, sanitized, in the test program.
set(no_sanitizers -fno-sanitize=all)
target_compile_options(ren PRIVATE ${no_sanitizers})
target_link_options(ren PRIVATE ${no_sanitizers})

# musl-gcc's specs file, which points GCC at musl's headers, start files and libraries. A
# cross-build finds the target's musl where Debian's multiarch puts it (musl-dev:ARCH), outside
# the cross-compiler's own root.
string(REPLACE "linux-gnu" "linux-musl" musl_triplet "${CMAKE_LIBRARY_ARCHITECTURE}")
set(musl_places "/usr/lib/${musl_triplet}")
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND musl_places /usr/lib/musl/lib /usr/local/musl/lib)
endif()
find_file(CASEREN_MUSL_SPECS musl-gcc.specs PATHS ${musl_places} NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
set(use_musl OFF)
if(CASEREN_MUSL_SPECS AND CMAKE_C_COMPILER_ID STREQUAL "GNU")
  get_filename_component(musl_lib "${CASEREN_MUSL_SPECS}" DIRECTORY)
  configure_file(cmake/musl-static-pie.specs.in "${PROJECT_BINARY_DIR}/musl-static-pie.specs"
                 @ONLY)
  set(musl_options -specs=${CASEREN_MUSL_SPECS} -specs=${PROJECT_BINARY_DIR}/musl-static-pie.specs)
  # Run where it can be: through the emulator in a cross-build, natively otherwise. A
  # cross-build that runs its programs natively (i686 on x86-64) only links it.
  set(CMAKE_REQUIRED_FLAGS "-fPIE ${no_sanitizers}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${musl_options} -static-pie ${no_sanitizers})
  set(musl_check "#include <stdio.h>\nint main(void) { return puts(\"\") == EOF; }")
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    include(CheckCSourceCompiles)
    check_c_source_compiles("${musl_check}" CASEREN_CAN_LINK_MUSL)
  else()
    include(CheckCSourceRuns)
    check_c_source_runs("${musl_check}" CASEREN_CAN_LINK_MUSL)
  endif()
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(use_musl ${CASEREN_CAN_LINK_MUSL})
endif()

if(use_musl)
  message(STATUS "The ren helper is linked statically against musl (${musl_lib})")
  set_target_properties(ren PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(ren PRIVATE ${musl_options})
  target_link_options(ren PRIVATE ${musl_options} -static-pie)
elseif(CASEREN_PORTABLE AND CMAKE_CROSSCOMPILING)
  message(STATUS "No musl in /usr/lib/${musl_triplet} (Debian: musl-dev of this architecture, "
                 "where Debian has one): the ren helper is linked statically against the cross "
                 "compiler's C library.")
elseif(CASEREN_PORTABLE)
  message(STATUS "No musl here (Debian: musl-tools): the ren helper is linked statically "
                 "against the system's C library, whose start-up takes twice as long.")
elseif(CASEREN_DEB_PACKAGE)
  # A Debian package gets its C library from the system, unless it names the one it holds.
  message(STATUS "No musl here (Debian: musl-tools): the package's ren helper is linked "
                 "dynamically, and its start-up takes three times as long.")
else()
  include(CheckCSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS ${no_sanitizers})
  set(CMAKE_REQUIRED_LINK_OPTIONS -static ${no_sanitizers})
  check_c_source_compiles("int main(void) { return 0; }" CASEREN_CAN_LINK_STATIC)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(CASEREN_CAN_LINK_STATIC)
    message(STATUS "No musl here (Debian: musl-tools): the ren helper is linked statically "
                   "against the system's C library, whose start-up takes twice as long.")
    target_link_options(ren PRIVATE -static)
  else()
    message(WARNING "No musl (Debian: musl-tools) and no static C library here: the ren helper "
                    "is linked dynamically.")
  endif()
endif()

# In the Debian package, a helper linked against musl names the musl it holds, in Built-Using:
# CPack has no such field, so it is added to the package once made (cmake/release_files.cmake). lintian is told why the
# helper needs no library, and the copyright file carries musl's notice.
set(CASEREN_HELPER_COPYRIGHT "")
if(use_musl)
  string(CONCAT CASEREN_HELPER_COPYRIGHT
         "\nFiles: musl/*\n"
         "Copyright: 2005-2020 Rich Felker, et al.\n"
         "License: Expat\n"
         "Comment: libexec/caseren/ren is linked statically against musl, under this licence.\n")
endif()
if(use_musl AND CASEREN_DEB_PACKAGE)
  execute_process(COMMAND dpkg-query -S "${musl_lib}/libc.a" OUTPUT_VARIABLE musl_owner
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE ": .*" "" musl_package "${musl_owner}")
  if(NOT failed)
    execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})"
                            "${musl_package}"
                    OUTPUT_VARIABLE CPACK_CASEREN_BUILT_USING RESULT_VARIABLE failed)
  endif()
  if(failed OR NOT CPACK_CASEREN_BUILT_USING)
    message(FATAL_ERROR "The Debian package names the musl that its helper is linked against, "
                        "but no Debian package holds ${musl_lib}/libc.a (Debian: musl-dev).")
  endif()
  message(STATUS "The Debian package is built using ${CPACK_CASEREN_BUILT_USING}")
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME caseren)
endif()
