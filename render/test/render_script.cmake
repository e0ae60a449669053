# Two versions of one compiled render script, encoded from text, for the hot reload test.
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/script/proto/lua_source.proto MESSAGE zvLuaRSF.LuaSource
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/${ZV_TEST_TARGET}_fixtures
  TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/script_first.txt ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/script_second.txt)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE
  ZV_RENDER_SCRIPT_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/${ZV_TEST_TARGET}_fixtures")
target_link_libraries(${ZV_TEST_TARGET} PRIVATE resource)
