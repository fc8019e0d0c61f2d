# Cross build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu:
# pointers and size_t of 32 bits, no 128-bit integer type in the compiler,
# and long double the 80-bit x87 format in 12 bytes.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# An x86-64 kernel runs 32-bit x86 programs itself: they are started with the
# target's own loader and libraries, natively, with no emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
set(SEGMENTS_RUNS_NATIVELY ON)
# The package's architecture, in the distribution's name.
set(SEGMENTS_DEBIAN_ARCHITECTURE i386)
