# Cross-builds the 64-bit Windows module with Debian's mingw-w64 (posix threading flavour).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAMBERLOW_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
