# The test schemas of the script runtime's tests, in a registry of their own, and the binary fixtures
# encoded from text with protoc. Included by every test that uses them; made once.
if(NOT TARGET script_test_proto)
  zv_rsf_library(script_test_proto PROTOS test/proto/script_test.proto DEPS rsf_proto script_lua_ref_rsf
    REGISTRY script_test_proto_registry)
  add_custom_target(script_test_fixtures)
  zv_rsf_fixture(script_test_fixtures PROTO ${CMAKE_SOURCE_DIR}/script/test/proto/script_test.proto
    MESSAGE zvScriptTest.TestScalars TEXT test/fixtures/scalars.txt OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
  zv_rsf_fixture(script_test_fixtures PROTO ${CMAKE_SOURCE_DIR}/script/test/proto/script_test.proto
    MESSAGE zvScriptTest.TestRepeated TEXT test/fixtures/repeated.txt OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
endif()
target_link_libraries(${ZV_TEST_TARGET} PRIVATE script_test_proto script_test_proto_registry)
add_dependencies(${ZV_TEST_TARGET} script_test_fixtures)
