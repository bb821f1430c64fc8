# What `cmake --install` puts where, and a version file for scripts.
#
#   <prefix>/lib/vst/Tamberlow.so               the module, where Linux hosts scan (TAMBERLOW_VST_DIR)
#   <prefix>/bin/tamberlow-render               the renderer; finds the module relative to itself
#   <prefix>/share/man/man1/tamberlow-render.1
#   <prefix>/share/doc/tamberlow/               the README and the screenshot it shows
include(GNUInstallDirs)

# Literally lib/vst, not CMAKE_INSTALL_LIBDIR (lib/x86_64-linux-gnu on Debian): hosts scan /usr/lib/vst,
# /usr/local/lib/vst and ~/.vst, whatever the architecture.
set(TAMBERLOW_VST_DIR "lib/vst" CACHE PATH "Folder of the installed plug-in module, relative to the prefix or absolute")
set(TAMBERLOW_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/tamberlow")

# Folders the install makes are 0755 whatever the umask, as a package needs them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(${CMAKE_CURRENT_LIST_DIR}/relative_install_path.cmake)
tamberlow_relative_install_path(TAMBERLOW_MODULE_FROM_TOOL "${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_BINDIR}"
                                "${TAMBERLOW_VST_DIR}")

# Plug-ins are loaded, never run: the module is not executable.
install(TARGETS Tamberlow
        LIBRARY DESTINATION ${TAMBERLOW_VST_DIR} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(TARGET tamberlow-render)
  install(TARGETS tamberlow-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tamberlow-render.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET tamberlow_host)
  # The installed tool looks here, from its own folder, when the module is not beside it (as in the build tree).
  target_compile_definitions(tamberlow_host PRIVATE TAMBERLOW_MODULE_FROM_TOOL="${TAMBERLOW_MODULE_FROM_TOOL}")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TAMBERLOW_DOC_DIR})
# Where the README's picture link expects it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/editor-x11-active.png DESTINATION ${TAMBERLOW_DOC_DIR}/docs)

# For scripts that need the version without parsing CMake (scripts/release.sh names the archive by it).
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/tamberlow-version CONTENT "${PROJECT_VERSION}\n")
