# What a Windows program of ours configured on its own (the test host, the side-by-side benchmark) sets up
# after its project(): it must be cross-built with a mingw toolchain file, and its arithmetic follows the
# module's rules.
if(NOT WIN32)
  message(FATAL_ERROR "Configure ${CMAKE_CURRENT_SOURCE_DIR} with cmake/toolchain-mingw32.cmake or -mingw64.cmake; "
                      "natively it is built as part of the main project.")
endif()
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()
add_compile_options(-Wall -Wextra -ffp-contract=off)
