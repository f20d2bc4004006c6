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

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L /usr/${TESK_TARGET_TRIPLET})
