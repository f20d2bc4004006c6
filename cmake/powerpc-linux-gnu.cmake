# Cross build for 32-bit big-endian PowerPC Linux, the shipped target, with
# Debian's g++-powerpc-linux-gnu. Programs built here (the tests) run under
# qemu-ppc with the target's C runtime from /usr/powerpc-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(TESK_TARGET_TRIPLET powerpc-linux-gnu)
set(CMAKE_C_COMPILER ${TESK_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TESK_TARGET_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TESK_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# By its absolute path: some tests run the tool with a PATH of their own.
find_program(TESK_QEMU_PPC qemu-ppc)
if(NOT TESK_QEMU_PPC)
  message(FATAL_ERROR "qemu-ppc, which runs the tests of this cross build, is not installed: "
    "install the package qemu-user (the gate's list in .ci/run names it)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESK_QEMU_PPC} -L /usr/${TESK_TARGET_TRIPLET})
