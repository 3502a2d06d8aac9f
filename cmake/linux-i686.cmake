# Cross-builds for 32-bit x86 (Debian: g++-i686-linux-gnu). The programs, and so the tests, run
# natively where the kernel runs 32-bit x86 programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CASEREN_TRIPLET i686-linux-gnu)
set(CASEREN_MULTIARCH i386-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
