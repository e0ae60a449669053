# Texture and texture set files made at build time from ImageMagick pictures, the reference Basis tool
# and protobuf text (make_texture_fixtures.py).
set(GAMESYS_TEXTURE_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/texture_fixtures)
add_custom_command(OUTPUT ${GAMESYS_TEXTURE_FIXTURES}/rgba.texturec
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/make_texture_fixtures.py ${ZV_PROTOC} ${CMAKE_SOURCE_DIR}
          ${ZV_BASISU} ${GAMESYS_TEXTURE_FIXTURES}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/make_texture_fixtures.py ${CMAKE_CURRENT_SOURCE_DIR}/proto/texture_set.proto
          ${CMAKE_SOURCE_DIR}/graphics/proto/graphics.proto
  COMMENT "Making texture test fixtures" VERBATIM)
add_custom_target(gamesys_texture_fixtures DEPENDS ${GAMESYS_TEXTURE_FIXTURES}/rgba.texturec)
add_dependencies(${ZV_TEST_TARGET} gamesys_texture_fixtures)
target_link_libraries(${ZV_TEST_TARGET} PRIVATE glfw)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_TEXTURE_FIXTURES="${GAMESYS_TEXTURE_FIXTURES}")
