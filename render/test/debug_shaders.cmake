# The debug shader pairs of the tests, encoded from text; included by each test that needs them.
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/graphics/proto/graphics.proto
  MESSAGE zvGraphics.ShaderDesc OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/${ZV_TEST_TARGET}_fixtures
  TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/debug_vp.txt ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/debug_fp.txt
       ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/broken_fp.txt ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/spirv_only_vp.txt)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE
  ZV_RENDER_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/${ZV_TEST_TARGET}_fixtures")
