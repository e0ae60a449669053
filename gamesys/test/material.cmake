# Materials and programs made from text (GLSL and material descriptions) at build time.
set(ZV_MATERIAL_CONTENT ${CMAKE_CURRENT_BINARY_DIR}/material_content)
file(GLOB ZV_MATERIAL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/content/*/*)
add_custom_command(
  OUTPUT ${ZV_MATERIAL_CONTENT}/stamp
  COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py --src ${CMAKE_CURRENT_SOURCE_DIR}/test/content
          --out ${ZV_MATERIAL_CONTENT}/content --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR}
          --stamp ${ZV_MATERIAL_CONTENT}/stamp
  DEPENDS ${ZV_MATERIAL_SOURCES} ${CMAKE_SOURCE_DIR}/tools/make_content.py
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_content DEPENDS ${ZV_MATERIAL_CONTENT}/stamp)
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_content)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_MATERIAL_CONTENT="${ZV_MATERIAL_CONTENT}/content")
