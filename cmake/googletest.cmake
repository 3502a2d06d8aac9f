# GoogleTest for the tests: the installed one first (Debian: libgtest-dev); where there is none,
# this pinned release, fetched and built here. FETCHCONTENT_SOURCE_DIR_GOOGLETEST may name a copy
# of its sources to build from instead. A cross-build finds none installed for its target, and
# builds the sources that Debian's googletest package (which libgtest-dev brings) puts in
# /usr/src/googletest, where they are, rather than download them. Included from each folder whose
# tests need it: what find_package gives is seen only in the folder that asked for it.
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  include(FetchContent)
  set(gtest_url https://github.com/google/googletest/archive/refs/tags/release-1.12.1.tar.gz)
  set(gtest_archive "${CMAKE_BINARY_DIR}/_deps/googletest-release-1.12.1.tar.gz")
  if(CMAKE_CROSSCOMPILING AND NOT FETCHCONTENT_SOURCE_DIR_GOOGLETEST
     AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(FETCHCONTENT_SOURCE_DIR_GOOGLETEST /usr/src/googletest)
  endif()
  if(FETCHCONTENT_SOURCE_DIR_GOOGLETEST)
    message(STATUS "GoogleTest is not installed for this build: building it from "
                   "${FETCHCONTENT_SOURCE_DIR_GOOGLETEST}")
  else()
    message(STATUS "GoogleTest is not installed (Debian: libgtest-dev): building it from source")
  endif()
  if(NOT FETCHCONTENT_SOURCE_DIR_GOOGLETEST AND NOT EXISTS "${gtest_archive}")
    # One try, given up soon: without internet access the hint below is what helps.
    file(DOWNLOAD "${gtest_url}" "${gtest_archive}.part" TIMEOUT 60 INACTIVITY_TIMEOUT 15
         STATUS download)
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
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
  FetchContent_MakeAvailable(googletest)
  # Its warnings are its own: they do not fail this build.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
endif()
include(GoogleTest)
