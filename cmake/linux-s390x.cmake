# Cross-builds for 64-bit IBM Z, big-endian (Debian: g++-s390x-linux-gnu):
# the tests run under qemu-s390x-static.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CASEREN_TRIPLET s390x-linux-gnu)
set(CASEREN_MULTIARCH s390x-linux-gnu)
set(CASEREN_QEMU_ARCH s390x)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
