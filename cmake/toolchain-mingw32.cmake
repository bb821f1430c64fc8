# Cross-builds the 32-bit Windows module (the reference build) with Debian's mingw-w64 (posix threading flavour).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAMBERLOW_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
