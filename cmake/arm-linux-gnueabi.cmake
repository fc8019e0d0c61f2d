# Cross build for 32-bit ARM Linux (soft-float, ARMv5) with Debian's
# g++-arm-linux-gnueabi: pointers and size_t of 32 bits, no 128-bit integer
# type in the compiler, and no 64-bit atomic instructions, so that those go
# through libatomic. Programs built here run on this machine through
# qemu-user, with the target's own loader and libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabi)
# The package's architecture, in the distribution's name.
set(SEGMENTS_DEBIAN_ARCHITECTURE armel)
