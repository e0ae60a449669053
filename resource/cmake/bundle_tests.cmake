# The bundle and archive tests run the bundler (tools/make_bundle.py), protoc and openssl at test time;
# keys and bundles are made in temporary directories and never kept.
foreach(name archive archive_rewrite bundle manifest)
  if(TARGET resource_test_${name})
    target_compile_definitions(resource_test_${name} PRIVATE
      ZV_PYTHON="${ZV_PYTHON}"
      ZV_BUNDLER="${CMAKE_SOURCE_DIR}/tools/make_bundle.py"
      ZV_PROTOC="${ZV_PROTOC}"
      ZV_INDEX_READER="${CMAKE_CURRENT_SOURCE_DIR}/test/read_index.py")
  endif()
endforeach()
