# Cross build for 64-bit RISC-V Linux with Debian's g++-riscv64-linux-gnu;
# programs built here run on this machine through qemu-user, with the
# target's own loader and libraries.
set(SEGMENTS_TRIPLET riscv64-linux-gnu)
set(SEGMENTS_PROCESSOR riscv64)
set(SEGMENTS_QEMU qemu-riscv64)
set(SEGMENTS_DEBIAN_ARCHITECTURE riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
