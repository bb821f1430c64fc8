# The Debian package, tamberlow_<version>_<arch>.deb: `cpack -G DEB` in a configured and built tree. It holds what
# the install rules put under /usr, stripped, with the Debian documents that cmake/deb_documents.cmake adds.
set(TAMBERLOW_PACKAGE_MAINTAINER "Orvane Ltd. <packages@orvane.example>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamberlow)
set(CPACK_PACKAGE_VENDOR "Orvane Ltd.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo compressor plug-in for VST 2 and LV2 hosts")
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tamberlow band-limits the signal (340 Hz high-pass, 4 kHz low-pass) and
squeezes it with a feedback RMS compressor. It has four automatable
parameters and its own bitmap editor with level meters. The VST 2 module
is installed in /usr/lib/vst and the LV2 bundle, the same sound and panel,
in /usr/lib/lv2, where Linux hosts look for plug-ins.
.
tamberlow-render runs audio files, or a generated demo signal, through the
plug-in from a shell.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAMBERLOW_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Depends from what the binaries link (dpkg-shlibdeps, package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_documents.cmake)
set(CPACK_TAMBERLOW_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TAMBERLOW_MAN_DIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_TAMBERLOW_DOC_DIR ${TAMBERLOW_DOC_DIR})
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
