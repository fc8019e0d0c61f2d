# Cross build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu:
# pointers and size_t of 32 bits, no 128-bit integer type in the compiler,
# and long double the 80-bit x87 format in 12 bytes.
# An x86-64 kernel runs 32-bit x86 programs itself: they are started with the
# target's own loader and libraries, natively, with no emulator.
set(SEGMENTS_TRIPLET i686-linux-gnu)
set(SEGMENTS_PROCESSOR i686)
set(SEGMENTS_RUNS_NATIVELY ON)
set(SEGMENTS_LOADER /usr/i686-linux-gnu/lib/ld-linux.so.2)
set(SEGMENTS_DEBIAN_ARCHITECTURE i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
