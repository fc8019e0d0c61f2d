# Cross build for 64-bit little-endian POWER Linux with Debian's
# g++-powerpc64le-linux-gnu, whose long double is IBM's double-double;
# programs built here run on this machine through qemu-user, with the
# target's own loader and libraries.
set(SEGMENTS_TRIPLET powerpc64le-linux-gnu)
set(SEGMENTS_PROCESSOR ppc64le)
set(SEGMENTS_QEMU qemu-ppc64le)
set(SEGMENTS_DEBIAN_ARCHITECTURE ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
