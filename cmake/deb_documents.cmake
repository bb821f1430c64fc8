# Run by CPack on its staging tree before it packs the .deb: what Debian asks of a package's documents. The manual
# page and the changelog compressed with gzip -9n (no name or time stamp in the header, so two builds give the same
# bytes), the copyright file beside them.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_TAMBERLOW_SOURCE_DIR}/packaging/debian")
set(doc "${root}/${CPACK_TAMBERLOW_DOC_DIR}")

# The newest changelog entry must be the version being packed.
file(STRINGS "${source}/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^tamberlow \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog begins with '${top}': add an entry for ${CPACK_PACKAGE_VERSION}")
endif()

function(gzip_into source_file target_file)
  execute_process(COMMAND gzip -9n --stdout "${source_file}" OUTPUT_FILE "${target_file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${source_file}: ${status}")
  endif()
endfunction()

file(GLOB pages "${root}/${CPACK_TAMBERLOW_MAN_DIR}/man1/*.1")
foreach(page IN LISTS pages)
  gzip_into("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()
gzip_into("${source}/changelog" "${doc}/changelog.gz")
file(COPY "${source}/copyright" DESTINATION "${doc}")
