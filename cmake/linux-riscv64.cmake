# Cross-builds for 64-bit RISC-V (Debian: g++-riscv64-linux-gnu):
# the tests run under qemu-riscv64-static.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CASEREN_TRIPLET riscv64-linux-gnu)
set(CASEREN_MULTIARCH riscv64-linux-gnu)
set(CASEREN_QEMU_ARCH riscv64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
