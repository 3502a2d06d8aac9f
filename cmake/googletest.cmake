# GoogleTest for the tests: the installed one (Debian: libgtest-dev); where there is none, this
# pinned release, downloaded once and checked by its SHA-256; or, where
# FETCHCONTENT_SOURCE_DIR_GOOGLETEST names a copy of its sources, that copy. A cross-build finds
# none installed for its target, and builds the sources that Debian's googletest package (which
# libgtest-dev brings) puts in /usr/src/googletest rather than download them. Included from each
# folder whose tests need it: what find_package gives is seen only in the folder that asked.
include(FetchContent)
if(CMAKE_CROSSCOMPILING AND NOT FETCHCONTENT_SOURCE_DIR_GOOGLETEST
   AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(FETCHCONTENT_SOURCE_DIR_GOOGLETEST /usr/src/googletest)
endif()

# FetchContent_MakeAvailable finds the installed one, or builds the sources. The download is made
# here, in one try that gives up soon: FetchContent's own tries five times over a minute and a half
# where there is no internet access, and then buries the hint under its log.
set(gtest_archive "${CMAKE_BINARY_DIR}/_deps/googletest-release-1.12.1.tar.gz")
if(NOT FETCHCONTENT_SOURCE_DIR_GOOGLETEST AND NOT FETCHCONTENT_TRY_FIND_PACKAGE_MODE STREQUAL NEVER)
  find_package(googletest NAMES GTest QUIET)
endif()
if(NOT googletest_FOUND AND NOT FETCHCONTENT_SOURCE_DIR_GOOGLETEST AND NOT EXISTS "${gtest_archive}")
  message(STATUS "GoogleTest is not installed (Debian: libgtest-dev): downloading it")
  file(DOWNLOAD https://github.com/google/googletest/archive/refs/tags/release-1.12.1.tar.gz
       "${gtest_archive}.part" TIMEOUT 60 INACTIVITY_TIMEOUT 15 STATUS download)
  list(GET download 0 download_error)
  if(download_error)
    list(GET download 1 download_message)
    file(REMOVE "${gtest_archive}.part")
    message(FATAL_ERROR "GoogleTest could not be downloaded (${download_message}). Install it "
                        "(Debian: apt-get install libgtest-dev), or build it from a copy of its "
                        "sources with -DFETCHCONTENT_SOURCE_DIR_GOOGLETEST=DIR.")
  endif()
  file(RENAME "${gtest_archive}.part" "${gtest_archive}")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# With MSVC, GoogleTest takes the C runtime that CMAKE_MSVC_RUNTIME_LIBRARY names, as this
# project's programs do (its own CMake code is older than that setting).
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(CMAKE_POLICY_DEFAULT_CMP0091 NEW)
FetchContent_Declare(
  googletest
  URL "${gtest_archive}"
  URL_HASH SHA256=81964fe578e9bd7c94dfdb09c8e4d6e6759e19967e397dbea48d1c10e45d0df2
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  FIND_PACKAGE_ARGS NAMES GTest)
FetchContent_MakeAvailable(googletest)
if(TARGET gtest)
  # Built here: its warnings are its own, and do not fail this build.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
endif()
include(GoogleTest)
