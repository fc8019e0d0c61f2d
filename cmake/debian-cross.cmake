# What every cross build with one of Debian's cross compilers shares, for
# the toolchain file that includes it after setting:
#   SEGMENTS_TRIPLET       the compilers' prefix, and the folder of the
#                          target's libraries under /usr
#   SEGMENTS_PROCESSOR     CMAKE_SYSTEM_PROCESSOR
#   SEGMENTS_QEMU          the qemu-user program that runs the target's
#                          programs here, with the target's own loader and
#                          libraries; or SEGMENTS_RUNS_NATIVELY, for a target
#                          this kernel runs itself through the target's loader
#   SEGMENTS_DEBIAN_ARCHITECTURE  the package's architecture, in the
#                          distribution's name
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SEGMENTS_PROCESSOR})
set(CMAKE_C_COMPILER ${SEGMENTS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SEGMENTS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${SEGMENTS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(SEGMENTS_RUNS_NATIVELY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SEGMENTS_LOADER} --library-path /usr/${SEGMENTS_TRIPLET}/lib)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SEGMENTS_QEMU} -L /usr/${SEGMENTS_TRIPLET})
endif()
