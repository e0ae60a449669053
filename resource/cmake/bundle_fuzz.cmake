# Fuzz targets of the archive index reader and the manifest loader (built and run by `make fuzz`). After
# each build a bundle made by the bundler seeds both corpus directories.
zv_add_fuzzer(resource_archive_index ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_archive_index.cpp DEPS resource)
zv_add_fuzzer(resource_manifest ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_manifest.cpp DEPS resource)
if(TARGET fuzz_resource_archive_index AND TARGET fuzz_resource_manifest)
  add_custom_command(TARGET fuzz_resource_manifest POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ZV_ARCHIVE_KEY=${ZV_ARCHIVE_KEY}
            ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/make_seeds.py ${CMAKE_SOURCE_DIR}/tools/make_bundle.py
            ${CMAKE_BINARY_DIR}/corpus/fuzz_resource_archive_index ${CMAKE_BINARY_DIR}/corpus/fuzz_resource_manifest
    VERBATIM)
endif()
