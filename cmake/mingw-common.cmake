# What both mingw-w64 toolchain files share; each sets TAMBERLOW_MINGW_TRIPLE and the processor first.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix compilers carry a complete C++ threading library; it is linked statically.
set(CMAKE_C_COMPILER ${TAMBERLOW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAMBERLOW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAMBERLOW_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAMBERLOW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time stamp in the PE header: two links of the same objects give the same bytes, so a release is reproducible.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
