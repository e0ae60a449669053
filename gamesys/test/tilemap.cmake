# The tile map game's content (tile source, material, map, collision objects) with this test's own objects,
# script and hostile maps, made from text at build time.
set(ZV_TILEMAP_CONTENT ${CMAKE_CURRENT_BINARY_DIR}/tilemap_content)
file(GLOB_RECURSE ZV_TILEMAP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/tilemap/*
  ${CMAKE_SOURCE_DIR}/engine/test/games/tilemap/*)
add_custom_command(
  OUTPUT ${ZV_TILEMAP_CONTENT}/stamp
  COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py --src ${CMAKE_SOURCE_DIR}/engine/test/games/tilemap
          --src ${CMAKE_CURRENT_SOURCE_DIR}/test/tilemap --out ${ZV_TILEMAP_CONTENT}/content
          --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR} --stamp ${ZV_TILEMAP_CONTENT}/stamp
  DEPENDS ${ZV_TILEMAP_SOURCES} ${CMAKE_SOURCE_DIR}/tools/make_content.py
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_content DEPENDS ${ZV_TILEMAP_CONTENT}/stamp)
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_content)
target_link_libraries(${ZV_TEST_TARGET} PRIVATE glfw)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_TILEMAP_CONTENT="${ZV_TILEMAP_CONTENT}/content")
