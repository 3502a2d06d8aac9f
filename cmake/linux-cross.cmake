# What the Linux cross-builds share; each toolchain file beside this one names its architecture
# (CMAKE_SYSTEM_PROCESSOR, as uname -m gives it), Debian's GNU triplet for it, and qemu's name for
# it, then includes this file. Debian: g++-TRIPLET; the tests run under qemu-user-static (see
# emulated.sh), where the machine cannot run the programs itself.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CASEREN_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CASEREN_TRIPLET}-g++)
# Debian's multiarch name, under which musl-dev:ARCH puts the helper's musl.
set(CMAKE_LIBRARY_ARCHITECTURE ${CASEREN_MULTIARCH})

set(CMAKE_FIND_ROOT_PATH /usr/${CASEREN_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CASEREN_QEMU_ARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh "${CMAKE_CURRENT_LIST_DIR}/emulated.sh"
                                    ${CASEREN_QEMU_ARCH})
endif()
