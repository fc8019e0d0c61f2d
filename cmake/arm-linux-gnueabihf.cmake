# Cross build for 32-bit ARM Linux (hard-float) with Debian's
# g++-arm-linux-gnueabihf: pointers and size_t of 32 bits, and no 128-bit
# integer type in the compiler. Programs built here run on this machine
# through qemu-user, with the target's own loader and libraries.
set(SEGMENTS_TRIPLET arm-linux-gnueabihf)
set(SEGMENTS_PROCESSOR arm)
set(SEGMENTS_QEMU qemu-arm)
set(SEGMENTS_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
