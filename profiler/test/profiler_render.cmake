# The debug shader pair of the rendering tests, encoded from its text.
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/graphics/proto/graphics.proto
  MESSAGE zvGraphics.ShaderDesc OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/${ZV_TEST_TARGET}_fixtures
  TEXT ${CMAKE_SOURCE_DIR}/render/test/fixtures/debug_vp.txt ${CMAKE_SOURCE_DIR}/render/test/fixtures/debug_fp.txt)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE
  ZV_PROFILER_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/${ZV_TEST_TARGET}_fixtures")
