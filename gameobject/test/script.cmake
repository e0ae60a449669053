# Game object script fixtures: every scripts/*.script becomes <name>.scriptc (its text) and
# for the scripts that compile, <name>_bc.scriptc (bytecode from Debian's luajit -b); every scripts/modules/*.lua a <name>.luac, and
# fixtures/script_goc/*.txt prototypes; all "lua_module" and prototype texts encoded with protoc.
find_program(ZV_LUAJIT_EXECUTABLE luajit REQUIRED)
set(script_out ${CMAKE_CURRENT_BINARY_DIR}/fixtures/scripts)
set(script_fixture ${CMAKE_CURRENT_SOURCE_DIR}/test/script_fixture.py)
file(GLOB script_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/scripts/*.script)
file(GLOB module_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/scripts/modules/*.lua)
set(script_texts)
foreach(source IN LISTS script_sources)
  get_filename_component(name ${source} NAME_WE)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/script_text/${name}.txt)
  set(bc ${CMAKE_CURRENT_BINARY_DIR}/script_text/${name}.bc)
  set(bc_text ${CMAKE_CURRENT_BINARY_DIR}/script_text/${name}_bc.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${ZV_PYTHON} ${script_fixture} ${source} ${text} /${name}.script
    DEPENDS ${source} ${script_fixture} ${CMAKE_SOURCE_DIR}/tools/script_properties.py VERBATIM)
  list(APPEND script_texts ${text})
  if(NOT name MATCHES "^(probe|update_only)$")
    continue()
  endif()
  add_custom_command(OUTPUT ${bc_text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/script_text
    COMMAND ${ZV_LUAJIT_EXECUTABLE} -bg ${source} ${bc}
    COMMAND ${ZV_PYTHON} ${script_fixture} ${source} ${bc_text} /${name}_bc.script ${bc}
    DEPENDS ${source} ${script_fixture} ${CMAKE_SOURCE_DIR}/tools/script_properties.py VERBATIM)
  list(APPEND script_texts ${bc_text})
endforeach()
set(module_texts)
foreach(source IN LISTS module_sources)
  get_filename_component(name ${source} NAME_WE)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/script_text/modules/${name}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${ZV_PYTHON} ${script_fixture} ${source} ${text} /helpers/${name}.luac
    DEPENDS ${source} ${script_fixture} ${CMAKE_SOURCE_DIR}/tools/script_properties.py VERBATIM)
  list(APPEND module_texts ${text})
endforeach()
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/lua.proto MESSAGE zvLuaRSF.LuaModule TEXT ${script_texts}
  OUTPUT_DIR ${script_out} EXTENSION scriptc)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/lua.proto MESSAGE zvLuaRSF.LuaModule TEXT ${module_texts}
  OUTPUT_DIR ${script_out} EXTENSION luac)
file(GLOB goc_texts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/script_goc/*.txt)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/gameobject_desc.proto MESSAGE zvGameObjectRSF.PrototypeDesc
  TEXT ${goc_texts} OUTPUT_DIR ${script_out} EXTENSION goc)
# Easing values of the curves' closed forms, from python3, for the animation test.
set(easing_oracle ${CMAKE_CURRENT_BINARY_DIR}/fixtures/scripts/easing_oracle.txt)
add_custom_command(OUTPUT ${easing_oracle}
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/easing_oracle.py ${easing_oracle}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/easing_oracle.py VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_easing_oracle DEPENDS ${easing_oracle})
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_easing_oracle)
target_compile_options(${ZV_TEST_TARGET} PRIVATE -fno-exceptions)
