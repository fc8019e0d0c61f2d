# Cross build for 32-bit ARM Linux (soft-float, ARMv5) with Debian's
# g++-arm-linux-gnueabi: pointers and size_t of 32 bits, no 128-bit integer
# type in the compiler, and no 64-bit atomic instructions, so that those go
# through libatomic. Programs built here run on this machine through
# qemu-user, with the target's own loader and libraries.
set(SEGMENTS_TRIPLET arm-linux-gnueabi)
set(SEGMENTS_PROCESSOR arm)
set(SEGMENTS_QEMU qemu-arm)
set(SEGMENTS_DEBIAN_ARCHITECTURE armel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
