# Cross-builds for 32-bit ARM, hard float (Debian: g++-arm-linux-gnueabihf):
# the tests run under qemu-arm-static.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CASEREN_TRIPLET arm-linux-gnueabihf)
set(CASEREN_MULTIARCH arm-linux-gnueabihf)
set(CASEREN_QEMU_ARCH arm)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
