# UASTC test pictures and the reference tool's transcodes of them, made at build time like the ETC1S
# fixtures (fixtures.cmake defines the tool's path).
set(GRAPHICS_TRANSCODER_UASTC_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/uastc_fixtures)
if(ZV_BUILD_TESTS OR ZV_BUILD_BENCH OR ZV_BUILD_FUZZ)
  add_custom_command(OUTPUT ${GRAPHICS_TRANSCODER_UASTC_FIXTURES}/stamp
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test/make_uastc_fixtures.sh ${ZV_BASISU} ${GRAPHICS_TRANSCODER_UASTC_FIXTURES}
    COMMAND ${CMAKE_COMMAND} -E touch ${GRAPHICS_TRANSCODER_UASTC_FIXTURES}/stamp
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/make_uastc_fixtures.sh
    COMMENT "Making UASTC test fixtures" VERBATIM)
  add_custom_target(graphics_transcoder_uastc_fixtures DEPENDS ${GRAPHICS_TRANSCODER_UASTC_FIXTURES}/stamp)
endif()
