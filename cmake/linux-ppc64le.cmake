# Cross-builds for 64-bit little-endian POWER (Debian: g++-powerpc64le-linux-gnu):
# the tests run under qemu-ppc64le-static.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CASEREN_TRIPLET powerpc64le-linux-gnu)
set(CASEREN_MULTIARCH powerpc64le-linux-gnu)
set(CASEREN_QEMU_ARCH ppc64le)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
