# GUI scenes, scripts, materials and textures made from text at build time (protoc --encode through
# make_content.py), drawn on the recording graphics device; spine nodes use the rig tests' rig scenes.
set(ZV_GUI_CONTENT ${CMAKE_CURRENT_BINARY_DIR}/gui_content)
file(GLOB ZV_GUI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/gui/*/* ${CMAKE_CURRENT_SOURCE_DIR}/test/rig/*/*)
add_custom_command(
  OUTPUT ${ZV_GUI_CONTENT}/stamp
  COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py --src ${CMAKE_CURRENT_SOURCE_DIR}/test/gui
          --src ${CMAKE_CURRENT_SOURCE_DIR}/test/rig
          --out ${ZV_GUI_CONTENT}/content --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR}
          --stamp ${ZV_GUI_CONTENT}/stamp
  DEPENDS ${ZV_GUI_SOURCES} ${CMAKE_SOURCE_DIR}/tools/make_content.py
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_content DEPENDS ${ZV_GUI_CONTENT}/stamp)
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_content)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_GUI_CONTENT="${ZV_GUI_CONTENT}/content")
