# Read by CPack before it makes any package, so that what it reads is the source as it is now,
# not as it was when the build was configured.
#
# The time that every file of the packages carries: SOURCE_DATE_EPOCH where it is set, else the
# date of the change log's newest entry, the release's own date. It comes from the source alone,
# so it is the same in a clone, an export without git, or a source tree inside another
# repository, and a new release moves it by adding its entry to the change log.
if(NOT DEFINED CPACK_CASEREN_SOURCE_DATE_EPOCH)
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(CPACK_CASEREN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT CPACK_CASEREN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', "
                          "not a number of seconds.")
    endif()
  else()
    include("${CMAKE_CURRENT_LIST_DIR}/changelog_date.cmake")
    changelog_date(CPACK_CASEREN_SOURCE_DATE_EPOCH "${CPACK_CASEREN_CHANGELOG}")
  endif()
endif()

if(CPACK_CASEREN_WINDOWS)
  # The linker leaves the PE header's time stamp 0 (--no-insert-timestamp), but strip, which the
  # package's install runs, stamps the file again, with SOURCE_DATE_EPOCH where that is set, else
  # with the time: 0 keeps it as the link made it. (The zip's own entries get the packages' time:
  # cmake/release_files.cmake sets it again.)
  set(ENV{SOURCE_DATE_EPOCH} 0)
endif()

if(CPACK_CASEREN_RPM)
  # rpmbuild takes the package's build time, and the latest time any file may have, from
  # SOURCE_DATE_EPOCH in its environment (see cmake/packaging.cmake).
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_CASEREN_SOURCE_DATE_EPOCH}")
endif()

# CPack packs the files with libarchive, which reads their paths in the locale's character set:
# in the C locale, which packaging/release sets, it cannot take a path that holds a letter beyond
# ASCII (a build folder's), and stops at "Can't lstat". C.UTF-8 is the C locale with UTF-8.
set(ENV{LC_ALL} C.UTF-8)
