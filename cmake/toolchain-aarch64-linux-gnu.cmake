# Cross-builds for Linux on 64-bit ARM with Debian's g++-aarch64-linux-gnu; the libraries come from multiarch
# (dpkg --add-architecture arm64, then the :arm64 -dev packages). Programs run under QEMU's user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the arm64 libraries")

# Multiarch keeps arm64 libraries beside the build machine's in /usr: search lib/aarch64-linux-gnu under it,
# and the cross toolchain's own tree, for libraries and packages only; programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Tests and the build's own test listing run the arm64 programs here. -L finds the cross toolchain's
# loader, and the library path keeps its own libc with it: multiarch installs a libc6:arm64 of another
# Debian revision, which the loader would otherwise find first, and the mismatched pair hangs in the
# first pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
