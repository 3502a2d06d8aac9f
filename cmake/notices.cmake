# cmake -DPROGRAMS=NAME=MAP;... -DTABLE=FILE -DNOTICES=FILE -DLINKED=FILE [-DCRLF=ON]
#       -DVERSION=V -P notices.cmake
#
# The notices of what the linker put into each program: every archive member and object file that
# its link map names from outside the build (the C and C++ libraries, the compiler's run-time and
# start files), the Debian package that holds it, the upstream project that package's source is,
# and that project's licence (TABLE, packaging/licences.txt). Writes
#   NOTICES  for the people who get the programs: which libraries each program holds, under which
#            licence, where each one's source is (apt-get source PACKAGE=VERSION), then each
#            library's copyright file, as its Debian package has it, and the licences' texts
#   LINKED   for the release's records, a line per file linked in: program, file, package,
#            version, architecture, source package, source version, licence (tab-separated)
# A file that no package holds, or a package that no line of TABLE names, stops the build: no
# program goes out without its notices. Without dpkg-query (a build machine that is not Debian's)
# the files are listed with no notice, and NOTICES says that it is incomplete.
cmake_minimum_required(VERSION 3.25)

set(tab "\t")
# The table's lines, as rule_pattern_N, rule_upstream_N, rule_licence_N and rule_texts_N (kept
# apart, as a pattern may hold what a list would split).
file(STRINGS "${TABLE}" table_lines REGEX "^[^#+].* \\| ")
file(STRINGS "${TABLE}" part_lines REGEX "^\\+ ")
set(part_count 0)
foreach(line IN LISTS part_lines)
  if(NOT line MATCHES "^\\+ (.+) \\| (.+) \\| (.+)$")
    message(FATAL_ERROR "${TABLE}: not three fields after +: ${line}")
  endif()
  set(part_package_${part_count} "${CMAKE_MATCH_1}")
  set(part_member_${part_count} "${CMAKE_MATCH_2}")
  set(part_licence_${part_count} "${CMAKE_MATCH_3}")
  math(EXPR part_count "${part_count} + 1")
endforeach()
set(rule_count 0)
foreach(line IN LISTS table_lines)
  if(NOT line MATCHES "^(.+) \\| (.+) \\| (.+) \\| (.+)$")
    message(FATAL_ERROR "${TABLE}: not four fields: ${line}")
  endif()
  set(rule_pattern_${rule_count} "${CMAKE_MATCH_1}")
  set(rule_upstream_${rule_count} "${CMAKE_MATCH_2}")
  set(rule_licence_${rule_count} "${CMAKE_MATCH_3}")
  set(rule_texts_${rule_count} "${CMAKE_MATCH_4}")
  if(rule_texts_${rule_count} STREQUAL "-")
    set(rule_texts_${rule_count} "")
  endif()
  math(EXPR rule_count "${rule_count} + 1")
endforeach()

# The files from outside the build that each program's map names as linked in: archive members
# ("/path/libc.a(printf.o)"), and object files loaded whole ("LOAD /path/crt1.o"), whose paths
# may hold blanks and letters beyond ASCII. Shared libraries ("LOAD /path/libc.so.6") are not
# linked in, and the build's own files have relative paths.
set(all_files "")
foreach(entry IN LISTS PROGRAMS)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
  set(program "${CMAKE_MATCH_1}")
  set(map "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${map}")
    message(FATAL_ERROR "${map}: no link map of ${program}")
  endif()
  file(STRINGS "${map}" lines ENCODING UTF-8 REGEX "^(/[^(]+\\.a\\(|LOAD /.+\\.o$)")
  set(files "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^LOAD (/.+\\.o)$")
      file(REAL_PATH "${CMAKE_MATCH_1}" file)
      get_filename_component(member "${file}" NAME)
      list(APPEND files "${file}")
    elseif(line MATCHES "^(/[^(]+\\.a)\\(([^)]+)\\)")
      set(member "${CMAKE_MATCH_2}")
      file(REAL_PATH "${CMAKE_MATCH_1}" file)
      list(APPEND files "${file}")
    endif()
    # The members of each file, for the parts of a library under licences of their own.
    string(MAKE_C_IDENTIFIER "${file}" file_id)
    list(APPEND members_of_${file_id} "${member}")
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(files_of_${program} "${files}")
  list(APPEND all_files ${files})
endforeach()
list(REMOVE_DUPLICATES all_files)
list(SORT all_files)

find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG_QUERY)
  set(text "Notices of the programs of caseren ${VERSION}: INCOMPLETE\n\n"
           "These programs were built where no dpkg-query could tell which packages hold the "
           "library files linked into them, so their licences were not worked out. Before "
           "passing the programs on, find each file's licence and add its notice here.\n\n")
  set(linked "")
  foreach(entry IN LISTS PROGRAMS)
    string(REGEX MATCH "^[^=]+" program "${entry}")
    string(APPEND text "Linked into ${program}:\n")
    foreach(file IN LISTS files_of_${program})
      string(APPEND text "  ${file}\n")
      string(APPEND linked "${program}${tab}${file}${tab}?${tab}?${tab}?${tab}?${tab}?${tab}?\n")
    endforeach()
  endforeach()
  string(CONCAT text ${text})
  file(WRITE "${NOTICES}" "${text}")
  file(WRITE "${LINKED}" "${linked}")
  return()
endif()

# owner(VAR FILE): the package that holds FILE. Where / and /usr are merged, dpkg knows some files
# by the other of their two names.
function(owner var file)
  set(names "${file}")
  if(file MATCHES "^/usr(/.*)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  else()
    list(APPEND names "/usr${file}")
  endif()
  foreach(name IN LISTS names)
    execute_process(COMMAND "${DPKG_QUERY}" -S "${name}" OUTPUT_VARIABLE found
                    RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    # "package[:arch][, other]: path"; a diversion's lines come first.
    string(REGEX MATCHALL "(^|\n)[^:\n ]+(:[a-z0-9]+)?: [^\n]*" owners "${found}")
    foreach(line IN LISTS owners)
      string(STRIP "${line}" line)
      if(NOT line MATCHES "^diversion" AND line MATCHES "^([^:]+(:[a-z0-9]+)?): (.*)$"
         AND CMAKE_MATCH_3 STREQUAL name)
        set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  message(FATAL_ERROR "${file} is linked into the programs, but no Debian package holds it, so "
                      "its licence cannot be told: link only libraries from Debian's packages.")
endfunction()

set(sections "")
set(linked "")
foreach(file IN LISTS all_files)
  owner(package "${file}")
  execute_process(
    COMMAND "${DPKG_QUERY}" -W
            "-f=\${Package}\t\${Version}\t\${Architecture}\t\${source:Package}\t\${source:Version}\t\${Built-Using}"
            "${package}"
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "${tab}" ";" fields "${fields}")
  list(GET fields 0 name)
  list(GET fields 1 version)
  list(GET fields 2 arch)
  list(GET fields 3 source)
  list(GET fields 4 source_version)
  list(GET fields 5 built_using)
  set(rule "")
  math(EXPR last_rule "${rule_count} - 1")
  foreach(index RANGE ${last_rule})
    if(name MATCHES "${rule_pattern_${index}}")
      set(rule ${index})
      break()
    endif()
  endforeach()
  if(rule STREQUAL "")
    message(FATAL_ERROR "${file}, from the package ${name}, is linked into the programs, but "
                        "${TABLE} names no licence for ${name}: add its line there.")
  endif()
  set(upstream "${rule_upstream_${rule}}")
  set(licence "${rule_licence_${rule}}")
  # The parts of the package's libraries that are under licences of their own, by the members
  # linked in.
  string(MAKE_C_IDENTIFIER "${file}" file_id)
  if(part_count GREATER 0)
    math(EXPR last_part "${part_count} - 1")
    foreach(index RANGE ${last_part})
      if(name MATCHES "${part_package_${index}}")
        foreach(member IN LISTS members_of_${file_id})
          if(member MATCHES "${part_member_${index}}")
            list(APPEND extra_of_${name} "${part_licence_${index}}")
            break()
          endif()
        endforeach()
      endif()
    endforeach()
  endif()
  set(texts "${rule_texts_${rule}}")
  # The Debian source that the library was built from: the package's own, or, for a package made
  # from another's source (a cross-compiler's libraries), the one its Built-Using names.
  set(from_source "")
  string(REPLACE ", " ";" built_from "${built_using}")
  foreach(candidate "${source} (= ${source_version})" ${built_from})
    if(candidate MATCHES "^(${upstream}(-[0-9.]+)?) \\(= ([^)]+)\\)$")
      set(from_source "${CMAKE_MATCH_1}")
      set(from_version "${CMAKE_MATCH_3}")
      break()
    endif()
  endforeach()
  if(NOT from_source)
    message(FATAL_ERROR "${name} holds ${file}, but neither its source (${source}) nor its "
                        "Built-Using (${built_using}) is ${upstream}, as ${TABLE} says.")
  endif()
  set(key "${upstream} ${from_source} ${from_version} ${name} ${version}")
  foreach(entry IN LISTS PROGRAMS)
    string(REGEX MATCH "^[^=]+" program "${entry}")
    if(file IN_LIST files_of_${program})
      string(APPEND linked "${program}${tab}${file}${tab}${name}${tab}${version}${tab}${arch}${tab}"
                           "${from_source}${tab}${from_version}${tab}@licence of ${name}@\n")
      list(APPEND used_by_${program} "${key}")
    endif()
  endforeach()
  if(NOT key IN_LIST sections)
    list(APPEND sections "${key}")
    set(licence_of_${name} "${licence}")
    set(texts_of_${name} "${texts}")
  endif()
endforeach()
# Each package's licence, with those of the parts of it that are linked in.
foreach(key IN LISTS sections)
  string(REPLACE " " ";" key "${key}")
  list(GET key 3 name)
  set(licences "${licence_of_${name}}" ${extra_of_${name}})
  list(REMOVE_DUPLICATES licences)
  list(JOIN licences " AND " licence_of_${name})
  string(REPLACE "@licence of ${name}@" "${licence_of_${name}}" linked "${linked}")
endforeach()

string(APPEND text "Notices of the programs of caseren ${VERSION}\n\n"
                   "caseren is under the MIT License, whose text is in ${LICENSE_FILE}, beside\n"
                   "this file. Its programs also hold parts of the libraries below, put there by\n"
                   "the linker. Each is under its own licence, whose text follows; its source is\n"
                   "the Debian source package named, which apt-get source fetches.\n")
foreach(entry IN LISTS PROGRAMS)
  string(REGEX MATCH "^[^=]+" program "${entry}")
  string(APPEND text "\n${program} holds:\n")
  list(REMOVE_DUPLICATES used_by_${program})
  foreach(key IN LISTS used_by_${program})
    string(REPLACE " " ";" key "${key}")
    list(GET key 0 upstream)
    list(GET key 1 from_source)
    list(GET key 2 from_version)
    list(GET key 3 name)
    list(GET key 4 version)
    string(APPEND text "  ${upstream}, ${licence_of_${name}}: from ${name} ${version}, "
                       "source: apt-get source ${from_source}=${from_version}\n")
  endforeach()
endforeach()
# Where a licence asks that the library's source go with the programs (the LGPL's, and the GPL's
# but for GCC's runtime library exception), say where it is, and how to link the programs again
# with a changed library, as the LGPL asks.
set(with_source "")
foreach(key IN LISTS sections)
  string(REPLACE " " ";" key "${key}")
  list(GET key 0 upstream)
  list(GET key 3 name)
  set(licence "${licence_of_${name}}")
  if(licence MATCHES "LGPL" OR (licence MATCHES "GPL" AND NOT licence MATCHES "GCC-exception"))
    list(APPEND with_source "${upstream} (${licence})")
  endif()
endforeach()
list(REMOVE_DUPLICATES with_source)
if(with_source)
  list(JOIN with_source ", " with_source)
  string(APPEND text
         "\nThe licences of ${with_source} ask that its source go with the programs,\n"
         "and that whoever has the programs may link them again with a changed library.\n"
         "The release that these programs came with holds, beside them, caseren's source,\n"
         "caseren-${VERSION}.tar.gz, and in its folder sources/ the Debian source packages\n"
         "of those libraries, which dpkg-source -x unpacks. To link the programs again with\n"
         "a changed library: unpack its source, change it, build its Debian packages\n"
         "(dpkg-buildpackage -b) and install the development package among them (glibc's\n"
         "libc6-dev; a cross compiler's C library is built from glibc's source by the\n"
         "source package cross-toolchain-base, which sources/ holds too); then unpack\n"
         "caseren's source and build it again as its README says (cmake --workflow --preset\n"
         "portable, portable-ARCH or rpm): the build links the installed library in.\n")
endif()
set(copyrights_given "")
set(texts_given "")
foreach(key IN LISTS sections)
  string(REPLACE " " ";" key "${key}")
  list(GET key 0 upstream)
  list(GET key 3 name)
  list(GET key 4 version)
  file(REAL_PATH "/usr/share/doc/${name}/copyright" copyright)
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "${name} has no copyright file (${copyright}) to give with the programs.")
  endif()
  if(NOT copyright IN_LIST copyrights_given)
    list(APPEND copyrights_given "${copyright}")
    file(READ "${copyright}" body)
    string(APPEND text "\n\n==== ${upstream}: the copyright file of ${name} ${version} ====\n\n"
                       "${body}")
  endif()
  foreach(licence_text IN LISTS texts_of_${name})
    if(licence_text AND NOT licence_text IN_LIST texts_given)
      list(APPEND texts_given "${licence_text}")
      set(path "/usr/share/common-licenses/${licence_text}")
      if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${path}: no text of the licence ${licence_text}, which "
                            "${upstream} is under (Debian: base-files).")
      endif()
      file(READ "${path}" body)
      string(APPEND text "\n\n==== The licence text ${licence_text} ====\n\n${body}")
    endif()
  endforeach()
endforeach()
if(CRLF)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE "${NOTICES}" "${text}")
file(WRITE "${LINKED}" "${linked}")
