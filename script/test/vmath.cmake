# The numpy oracle of the vmath test: a Lua test file written by make_oracle.py at build time.
set(vmath_oracle ${CMAKE_CURRENT_BINARY_DIR}/vmath_oracle.lua)
add_custom_command(
  OUTPUT ${vmath_oracle}
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/vmath/make_oracle.py --seed 11 --count 40 --out ${vmath_oracle}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/vmath/make_oracle.py
  COMMENT "Computing the vmath oracle with numpy"
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_oracle DEPENDS ${vmath_oracle})
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_oracle)
