# Cross-builds for 64-bit ARM (Debian: g++-aarch64-linux-gnu):
# the tests run under qemu-aarch64-static.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CASEREN_TRIPLET aarch64-linux-gnu)
set(CASEREN_MULTIARCH aarch64-linux-gnu)
set(CASEREN_QEMU_ARCH aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
