# Cross build for AArch64 Linux with Debian's g++-aarch64-linux-gnu; programs
# built here run on this machine through qemu-user, with the target's own
# loader and libraries.
set(SEGMENTS_TRIPLET aarch64-linux-gnu)
set(SEGMENTS_PROCESSOR aarch64)
set(SEGMENTS_QEMU qemu-aarch64)
set(SEGMENTS_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
