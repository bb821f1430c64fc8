# The installed tool's path to the module folder, for the layouts a packager may choose (cmake -P).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/relative_install_path.cmake)

# prefix | tool folder | module folder | expected
set(cases
  "/usr|bin|lib/vst|../lib/vst"
  "/usr/local|bin|lib/vst|../lib/vst"
  "/usr/local/|bin/|lib/vst/|../lib/vst"
  "/opt/tamberlow|bin|vst|../vst"
  "/usr/local|bin|/usr/lib/vst|../../lib/vst"
  "/usr|/usr/bin|/usr/lib/vst|../lib/vst"
  "/usr|bin|bin|."
  "/usr|bin|bin/plugins|plugins"
  "/usr|libexec/tamberlow|lib/../lib/vst|../../lib/vst")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 prefix)
  list(GET fields 1 from)
  list(GET fields 2 to)
  list(GET fields 3 expected)
  tamberlow_relative_install_path(result "${prefix}" "${from}" "${to}")
  if(NOT result STREQUAL expected)
    message(SEND_ERROR "prefix ${prefix}, tool in ${from}, module in ${to}: got '${result}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH cases count)
message(STATUS "relative install paths: ${count} cases, ${failures} wrong")
