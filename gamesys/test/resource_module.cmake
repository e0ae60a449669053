# The resource module's tests use the texture pictures made at build time (texture.cmake), the bundler, protoc,
# openssl and python3 (bundles and keys are made at test time in temporary directories).
add_dependencies(${ZV_TEST_TARGET} gamesys_texture_fixtures)
target_link_libraries(${ZV_TEST_TARGET} PRIVATE glfw liveupdate)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_TEXTURE_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/texture_fixtures"
  ZV_PYTHON="${ZV_PYTHON}" ZV_BUNDLER="${CMAKE_SOURCE_DIR}/tools/make_bundle.py" ZV_PROTOC="${ZV_PROTOC}")
