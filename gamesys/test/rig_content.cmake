# Content of the rig resource, model and spine model tests, made at build time from the text of the
# rigs game (engine/test/games/rigs) and of test/rig, and the numpy reference values computed from the
# compiled skeleton. Included by each test of these types; the content is built once.
if(NOT TARGET gamesys_rig_content)
  set(ZV_RIG_CONTENT ${CMAKE_CURRENT_BINARY_DIR}/rig_content)
  file(GLOB_RECURSE rig_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/rig/*
    ${CMAKE_SOURCE_DIR}/engine/test/games/rigs/*)
  add_custom_command(
    OUTPUT ${ZV_RIG_CONTENT}/stamp
    COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py --src ${CMAKE_SOURCE_DIR}/engine/test/games/rigs
            --src ${CMAKE_CURRENT_SOURCE_DIR}/test/rig
            --out ${ZV_RIG_CONTENT}/content --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR}
            --stamp ${ZV_RIG_CONTENT}/stamp
    COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/rig_oracle.py
            $<TARGET_PROPERTY:rig_rsf,ZV_RSF_DESCRIPTOR_SET> ${ZV_RIG_CONTENT}/content ${ZV_RIG_CONTENT}/oracle.txt
    DEPENDS ${rig_sources} ${CMAKE_SOURCE_DIR}/tools/make_content.py ${CMAKE_CURRENT_SOURCE_DIR}/test/rig_oracle.py
            ${CMAKE_SOURCE_DIR}/rig/test/rig_oracle.py rig_rsf
    COMMENT "Building the rig test content"
    VERBATIM)
  add_custom_target(gamesys_rig_content DEPENDS ${ZV_RIG_CONTENT}/stamp)
endif()
add_dependencies(${ZV_TEST_TARGET} gamesys_rig_content)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_RIG_CONTENT="${CMAKE_CURRENT_BINARY_DIR}/rig_content")
target_link_libraries(${ZV_TEST_TARGET} PRIVATE glfw)
