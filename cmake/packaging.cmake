# What goes with the programs when they are installed, and the packages CPack makes of them: on
# Linux a .deb, or a relocatable .tar.gz from the portable build; on Windows a .zip. The version
# comes from project().

# The maintainers' name and address, from packaging/maintainers unless given
# (-DCASEREN_MAINTAINER='NAME <ADDRESS>', as packaging/release --maintainers gives it).
if(NOT DEFINED CASEREN_MAINTAINER)
  file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/maintainers" CASEREN_MAINTAINER REGEX "^[^#]"
       LIMIT_COUNT 1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                         "${PROJECT_SOURCE_DIR}/packaging/maintainers")
endif()
string(REGEX REPLACE " *<.*" "" CASEREN_MAINTAINER_NAME "${CASEREN_MAINTAINER}")

# The architecture that the programs are built for, as the release files name it: a cross-build's
# toolchain file says it (as uname -m would name it); a native build takes it from what the
# compiler builds for, not from the machine, whose name a personality may change (setarch
# linux32 has uname -m say i686 while the compiler makes x86-64 programs). Debian's triplets name
# some architectures otherwise than uname -m does.
if(CMAKE_CROSSCOMPILING)
  set(CASEREN_PACKAGE_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
else()
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -dumpmachine OUTPUT_VARIABLE target
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^[^-]+" CASEREN_PACKAGE_ARCH "${target}")
  if(CASEREN_PACKAGE_ARCH MATCHES "^i[3-6]86$")
    set(CASEREN_PACKAGE_ARCH i686)
  elseif(CASEREN_PACKAGE_ARCH STREQUAL "arm")
    set(CASEREN_PACKAGE_ARCH armv7l)
  elseif(CASEREN_PACKAGE_ARCH STREQUAL "powerpc64le")
    set(CASEREN_PACKAGE_ARCH ppc64le)
  endif()
endif()
set(packaging "${PROJECT_SOURCE_DIR}/packaging")
set(generated "${PROJECT_BINARY_DIR}/packaging")

# The notices of the libraries linked into the programs, worked out from their link maps
# (cmake/notices.cmake, with packaging/licences.txt): in the tarball and the RPM beside the
# copyright file, in the zip beside caseren.exe. The .deb has Debian's own way: the libraries
# come from the packages it depends on, or are named in its Built-Using and copyright file.
if(NOT MSVC)
  if(WIN32)
    set(linked_programs "caseren.exe=${generated}/caseren.map")
    set(notices "${generated}/NOTICES.txt")
  else()
    set(linked_programs "${CMAKE_INSTALL_BINDIR}/caseren=${generated}/caseren.map"
                        "${CMAKE_INSTALL_LIBEXECDIR}/caseren/ren=${generated}/ren.map")
    set(notices "${generated}/NOTICES")
  endif()
  set(program_targets caseren)
  if(TARGET ren)
    list(APPEND program_targets ren)
  endif()
  foreach(program IN LISTS program_targets)
    target_link_options(${program} PRIVATE "LINKER:-Map=${generated}/${program}.map")
  endforeach()
  find_program(DPKG_QUERY_PROGRAM dpkg-query)
  if(NOT DPKG_QUERY_PROGRAM)
    message(WARNING "No dpkg-query here: the notices of the libraries linked into the programs "
                    "cannot be worked out, and the packages say that theirs are incomplete.")
  endif()
  add_custom_command(
    OUTPUT "${notices}" "${generated}/linked.tsv"
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAMS=${linked_programs}"
            "-DTABLE=${packaging}/licences.txt" "-DNOTICES=${notices}"
            "-DLINKED=${generated}/linked.tsv" "-DCRLF=${WIN32}" "-DVERSION=${PROJECT_VERSION}"
            "-DLICENSE_FILE=$<IF:$<BOOL:${WIN32}>,LICENSE.txt,LICENSE>"
            -P "${PROJECT_SOURCE_DIR}/cmake/notices.cmake"
    DEPENDS ${program_targets} "${packaging}/licences.txt" "${PROJECT_SOURCE_DIR}/cmake/notices.cmake"
    VERBATIM)
  add_custom_target(notices ALL DEPENDS "${notices}")
  if(WIN32)
    install(FILES "${notices}" DESTINATION .)
  elseif(NOT CASEREN_DEB_PACKAGE)
    install(FILES "${notices}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  endif()
endif()

if(WIN32)
  # The version resource and the application manifest, as Windows' own tools give a program.
  configure_file("${packaging}/windows/caseren.rc.in" "${generated}/caseren.rc" @ONLY)
  configure_file("${packaging}/windows/caseren.manifest.in" "${generated}/caseren.manifest" @ONLY)
  target_sources(caseren PRIVATE "${generated}/caseren.rc")
  if(MSVC)
    target_sources(caseren PRIVATE "${generated}/caseren.manifest")
  else()
    set(CASEREN_MANIFEST "${generated}/caseren.manifest")
    configure_file("${packaging}/windows/manifest.rc.in" "${generated}/manifest.rc" @ONLY)
    target_sources(caseren PRIVATE "${generated}/manifest.rc")
  endif()

  # Beside caseren.exe, texts that Notepad opens as they are.
  configure_file("${packaging}/windows/README.txt.in" "${generated}/README.txt" @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${generated}/LICENSE.txt" @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES "${generated}/README.txt" "${generated}/LICENSE.txt" DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_CASEREN_WINDOWS ON)
else()
  # The manual page and the change log go compressed, as Debian has them. The Debian package
  # must have them so; elsewhere, without gzip, they go as they are.
  find_program(GZIP_PROGRAM gzip)
  if(NOT GZIP_PROGRAM AND CASEREN_DEB_PACKAGE)
    message(FATAL_ERROR "The Debian package compresses its manual page and change log with gzip, "
                        "which was not found (Debian: apt-get install gzip).")
  endif()
  function(install_compressed file destination)
    get_filename_component(name "${file}" NAME)
    if(NOT GZIP_PROGRAM)
      install(FILES "${file}" DESTINATION "${destination}")
      return()
    endif()
    add_custom_command(OUTPUT "${generated}/${name}.gz"
                       COMMAND "${GZIP_PROGRAM}" -9 -n -c "${file}" > "${generated}/${name}.gz"
                       DEPENDS "${file}" VERBATIM)
    string(MAKE_C_IDENTIFIER "${name}" target)
    add_custom_target(compressed_${target} ALL DEPENDS "${generated}/${name}.gz")
    install(FILES "${generated}/${name}.gz" DESTINATION "${destination}")
  endfunction()
  install_compressed("${PROJECT_SOURCE_DIR}/doc/caseren.1" "${CMAKE_INSTALL_MANDIR}/man1")

  # The licence as a Debian copyright file, and the change log.
  # The licence's text, after its title and copyright line, as a copyright file's paragraph:
  # each line indented, each blank line a full stop.
  file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" license_lines)
  list(FILTER license_lines EXCLUDE REGEX "^(MIT License|Copyright .*)$")
  string(REGEX REPLACE "^;+" "" license_lines "${license_lines}")
  set(paragraph "")
  foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
      set(line ".")
    endif()
    list(APPEND paragraph " ${line}")
  endforeach()
  list(JOIN paragraph "\n" CASEREN_LICENSE_TEXT)
  configure_file("${packaging}/debian/copyright.in" "${generated}/copyright" @ONLY)
  configure_file("${packaging}/debian/changelog.in" "${generated}/changelog" @ONLY)
  install(FILES "${generated}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  # The licence's own file goes with the tarball and the RPM, which the notices name; the .deb
  # gives it Debian's way, in its copyright file.
  if(NOT CASEREN_DEB_PACKAGE)
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  endif()
  install_compressed("${generated}/changelog" "${CMAKE_INSTALL_DOCDIR}")
  # The tarball says at its top how to use it where it is unpacked.
  if(CASEREN_PORTABLE AND NOT CASEREN_RPM_PACKAGE)
    configure_file("${packaging}/tarball/README.in" "${generated}/README" @ONLY)
    install(FILES "${generated}/README" DESTINATION .)
  endif()

  # The .deb's Depends: comes from dpkg-shlibdeps, and CPack reads its programs' kinds with file.
  # Without either, CPack fails only at the end, or makes a package without Depends:.
  if(CASEREN_DEB_PACKAGE)
    find_program(FILE_PROGRAM file)
    find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
    if(NOT FILE_PROGRAM OR NOT DPKG_SHLIBDEPS_PROGRAM)
      message(FATAL_ERROR "The Debian package needs the programs file and dpkg-shlibdeps "
                          "(Debian: apt-get install dpkg-dev file).")
    endif()
  endif()

  if(CASEREN_RPM_PACKAGE)
    set(CPACK_GENERATOR RPM)
  elseif(CASEREN_PORTABLE)
    set(CPACK_GENERATOR TGZ)
  else()
    set(CPACK_GENERATOR DEB)
  endif()
  set(CPACK_PACKAGE_FILE_NAME
      "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CASEREN_PACKAGE_ARCH}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CASEREN_MAINTAINER}")
endif()

# Every package is remade once CPack has made it (cmake/release_files.cmake), so that a build of
# the same source gives the same bytes, whoever builds it, wherever and whenever: its entries
# sorted, owned by root, their modes as the install gives them whatever the umask, and all of one
# time, the date of the change log's newest entry (SOURCE_DATE_EPOCH where set), read when the
# packages are made (cmake/cpack_config.cmake). A SHA256SUMS file of the packages stands beside
# them.
set(CPACK_CASEREN_CHANGELOG "${packaging}/debian/changelog.in")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_config.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/release_files.cmake")

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "${CASEREN_MAINTAINER_NAME}")
set(CPACK_PACKAGE_CONTACT "${CASEREN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename numbered pairs of data files")
set(CPACK_PACKAGE_DESCRIPTION
    "caseren renames a numbered series of paired data files in the current folder:\n"
    "for every case i from 1 to a count read from standard input, the input file\n"
    "i.in.txt becomes .i.in and the output file i.out.txt becomes .i.out. Each\n"
    "rename is one command line run by the system's command interpreter, through\n"
    "a small ren helper that never replaces an existing file.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

# The RPM, for Fedora, RHEL and openSUSE: the portable build's static programs, installed under
# /usr. CPack's External generator runs cmake/rpm_package.cmake, which packs caseren's source
# tarball, fills in packaging/rpm/caseren.spec.in and has rpmbuild make the source RPM, then the
# binary RPM rebuilt from it, as anyone who rebuilds the source RPM would. The spec says how it is
# made reproducibly; the package declares no library and no package it needs (rpm finds none in
# static programs), and owns only its own folders, not /usr/bin and the like.
if(CASEREN_RPM_PACKAGE)
  if(NOT CASEREN_PORTABLE)
    message(FATAL_ERROR "The RPM holds the portable build's static programs: configure it with "
                        "-DCASEREN_PORTABLE=ON too (the rpm preset does).")
  endif()
  find_program(RPMBUILD_PROGRAM rpmbuild)
  if(NOT RPMBUILD_PROGRAM)
    message(FATAL_ERROR "The RPM is made by rpmbuild, which was not found (Debian: apt-get "
                        "install rpm).")
  endif()
  # The change log, as RPM writes it, from the Debian one: each entry's version, author, date and
  # items.
  file(STRINGS "${generated}/changelog" debian_changelog)
  set(rpm_changelog "")
  set(items "")
  foreach(line IN LISTS debian_changelog)
    if(line MATCHES "^${PROJECT_NAME} \\(([^)]+)\\)")
      set(entry_version "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  \\* (.*)$")
      string(APPEND items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
      string(APPEND items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      string(APPEND rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} "
                    "${CMAKE_MATCH_5} ${CMAKE_MATCH_1} - ${entry_version}-1\n${items}\n")
      set(items "")
    endif()
  endforeach()
  string(STRIP "${rpm_changelog}" rpm_changelog)
  set(CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/rpm_package.cmake")
  set(CPACK_CASEREN_RPM ON)
  set(CPACK_CASEREN_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
  set(CPACK_CASEREN_BINARY_DIR "${PROJECT_BINARY_DIR}")
  set(CPACK_CASEREN_ARCH "${CASEREN_PACKAGE_ARCH}")
  set(CPACK_CASEREN_LINKED "${generated}/linked.tsv")
  set(CPACK_CASEREN_RPM_CHANGELOG "${rpm_changelog}")
  set(CPACK_CASEREN_MAINTAINER "${CASEREN_MAINTAINER}")
  foreach(dir PREFIX BINDIR LIBEXECDIR MANDIR DOCDIR)
    if(dir STREQUAL "PREFIX")
      set(CPACK_CASEREN_${dir} "${CMAKE_INSTALL_PREFIX}")
    else()
      set(CPACK_CASEREN_${dir} "${CMAKE_INSTALL_FULL_${dir}}")
    endif()
  endforeach()
endif()
include(CPack)
