# The particle effect game's content (its texture, tile source, material and effect) with this test's
# own objects, scripts and hostile effects, made from text at build time.
set(ZV_PARTICLEFX_CONTENT ${CMAKE_CURRENT_BINARY_DIR}/particlefx_content)
file(GLOB_RECURSE ZV_PARTICLEFX_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/particlefx/*
  ${CMAKE_SOURCE_DIR}/engine/test/games/particles/*)
add_custom_command(
  OUTPUT ${ZV_PARTICLEFX_CONTENT}/stamp
  COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py --src ${CMAKE_SOURCE_DIR}/engine/test/games/particles
          --src ${CMAKE_CURRENT_SOURCE_DIR}/test/particlefx --out ${ZV_PARTICLEFX_CONTENT}/content
          --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR} --stamp ${ZV_PARTICLEFX_CONTENT}/stamp
  DEPENDS ${ZV_PARTICLEFX_SOURCES} ${CMAKE_SOURCE_DIR}/tools/make_content.py
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_content DEPENDS ${ZV_PARTICLEFX_CONTENT}/stamp)
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_content)
target_link_libraries(${ZV_TEST_TARGET} PRIVATE glfw)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_PARTICLEFX_CONTENT="${ZV_PARTICLEFX_CONTENT}/content")
