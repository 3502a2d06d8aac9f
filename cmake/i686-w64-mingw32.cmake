# Cross-builds the 32-bit Windows console program with the mingw-w64 toolchain
# (Debian: g++-mingw-w64-i686). Tests run the program through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The compilers of the POSIX thread model: GoogleTest, which the tests are built with, needs the
# std::mutex that the win32 model's C++ library lacks. Every program is linked statically, so none
# needs the thread library's DLL.
# Named here where they are missing, before CMake looks for them and buries the hint under
# errors of its own.
find_program(CASEREN_MINGW_CXX i686-w64-mingw32-g++-posix)
if(NOT CASEREN_MINGW_CXX)
  message(FATAL_ERROR "i686-w64-mingw32-g++-posix was not found on PATH: the Windows build "
                      "needs mingw-w64 (Debian: apt-get install g++-mingw-w64-i686).")
endif()
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE_PROGRAM}")
endif()
