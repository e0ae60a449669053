# The sprite geometry test's content (a texture, texture sets with and without sprite geometries,
# sprites and a material), made from text at build time.
set(ZV_SPRITE_GEOMETRY_CONTENT ${CMAKE_CURRENT_BINARY_DIR}/sprite_geometry_content)
file(GLOB_RECURSE ZV_SPRITE_GEOMETRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/sprite_geometry/*)
add_custom_command(
  OUTPUT ${ZV_SPRITE_GEOMETRY_CONTENT}/stamp
  COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py --src ${CMAKE_CURRENT_SOURCE_DIR}/test/sprite_geometry
          --out ${ZV_SPRITE_GEOMETRY_CONTENT}/content --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR}
          --stamp ${ZV_SPRITE_GEOMETRY_CONTENT}/stamp
  DEPENDS ${ZV_SPRITE_GEOMETRY_SOURCES} ${CMAKE_SOURCE_DIR}/tools/make_content.py
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_content DEPENDS ${ZV_SPRITE_GEOMETRY_CONTENT}/stamp)
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_content)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_SPRITE_GEOMETRY_CONTENT="${ZV_SPRITE_GEOMETRY_CONTENT}/content")
