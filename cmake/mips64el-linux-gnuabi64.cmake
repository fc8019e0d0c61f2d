# Cross build for 64-bit little-endian MIPS Linux (the n64 ABI) with Debian's
# g++-mips64el-linux-gnuabi64; programs built here run on this machine through
# qemu-user, with the target's own loader and libraries.
set(SEGMENTS_TRIPLET mips64el-linux-gnuabi64)
set(SEGMENTS_PROCESSOR mips64el)
set(SEGMENTS_QEMU qemu-mips64el)
set(SEGMENTS_DEBIAN_ARCHITECTURE mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
