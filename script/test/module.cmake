# The bytecode fixture of the module loader test, compiled by Debian's luajit at build time.
find_program(ZV_LUAJIT_EXECUTABLE luajit REQUIRED)
set(bytecode_source ${CMAKE_CURRENT_SOURCE_DIR}/test/lua/modules/bytecode_module.lua)
set(bytecode_output ${CMAKE_CURRENT_BINARY_DIR}/bytecode_module.bc)
add_custom_command(
  OUTPUT ${bytecode_output}
  COMMAND ${ZV_LUAJIT_EXECUTABLE} -b ${bytecode_source} ${bytecode_output}
  DEPENDS ${bytecode_source}
  COMMENT "Compiling Lua bytecode fixture bytecode_module.bc"
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_bytecode DEPENDS ${bytecode_output})
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_bytecode)
