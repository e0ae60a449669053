# zv_codec_fixtures(<kind>): makes the fixtures of one codec test at build time, with outside tools
# (make_fixtures.py), into <binary dir>/fixtures/<kind>, before ${ZV_TEST_TARGET} is built. The test
# also learns where the zvlib archive is, to look at its exported symbols.
function(zv_codec_fixtures kind)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/fixtures/${kind})
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/test/make_fixtures.py)
  add_custom_command(OUTPUT ${dir}/.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${ZV_PYTHON} ${script} ${kind} ${dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/.stamp
    DEPENDS ${script}
    COMMENT "Making the ${kind} test fixtures"
    VERBATIM)
  add_custom_target(${ZV_TEST_TARGET}_fixtures DEPENDS ${dir}/.stamp)
  add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_fixtures)
  target_compile_definitions(${ZV_TEST_TARGET} PRIVATE
    ZV_FIXTURE_DIR="${dir}" ZV_ZVLIB_ARCHIVE="$<TARGET_FILE:zvlib>")
endfunction()
