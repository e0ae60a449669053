# The tile map game's content (tile source, material, map, collision objects) with this test's own objects,
# script and hostile maps, made from text at build time.
zv_test_content(ZV_TILEMAP_CONTENT SOURCES ${CMAKE_SOURCE_DIR}/engine/test/games/tilemap
  ${CMAKE_CURRENT_SOURCE_DIR}/test/tilemap)
target_link_libraries(${ZV_TEST_TARGET} PRIVATE glfw)
