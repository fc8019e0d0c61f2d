# Cross build for s390x Linux, a big-endian machine, with Debian's
# g++-s390x-linux-gnu; programs built here run on this machine through
# qemu-user, with the target's own loader and libraries.
set(SEGMENTS_TRIPLET s390x-linux-gnu)
set(SEGMENTS_PROCESSOR s390x)
set(SEGMENTS_QEMU qemu-s390x)
set(SEGMENTS_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
