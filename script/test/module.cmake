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
# The module resources of the release test: LuaSource messages encoded from text.
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/script/proto/lua_source.proto MESSAGE zvLuaRSF.LuaSource
  TEXT test/fixtures/modules/helpers_v1.txt test/fixtures/modules/helpers_v2.txt test/fixtures/modules/shared.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/module_resources EXTENSION modulec)
