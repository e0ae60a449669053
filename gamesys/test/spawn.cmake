# A small game for the spawning and sub-world tests, made from text at build time: scripts compiled
# with the game object script fixture tool, prototypes, factories, collection factories, proxies and
# collections encoded with protoc, all into one directory the test's resource factory reads.
set(spawn_out ${CMAKE_CURRENT_BINARY_DIR}/fixtures/spawn)
set(spawn_src ${CMAKE_CURRENT_SOURCE_DIR}/test/spawn)
set(script_fixture ${CMAKE_SOURCE_DIR}/gameobject/test/script_fixture.py)
file(GLOB spawn_scripts CONFIGURE_DEPENDS ${spawn_src}/scripts/*.script)
set(spawn_script_texts)
foreach(source IN LISTS spawn_scripts)
  get_filename_component(name ${source} NAME_WE)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/spawn_text/${name}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/spawn_text
    COMMAND ${ZV_PYTHON} ${script_fixture} ${source} ${text} /${name}.script
    DEPENDS ${source} ${script_fixture} ${CMAKE_SOURCE_DIR}/tools/script_properties.py VERBATIM)
  list(APPEND spawn_script_texts ${text})
endforeach()
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/gameobject/proto/lua.proto MESSAGE zvLuaRSF.LuaModule
  TEXT ${spawn_script_texts} OUTPUT_DIR ${spawn_out} EXTENSION scriptc)
foreach(kind IN ITEMS goc:zvGameObjectRSF.PrototypeDesc:${CMAKE_SOURCE_DIR}/gameobject/proto/gameobject_desc.proto
                      collectionc:zvGameObjectRSF.CollectionDesc:${CMAKE_SOURCE_DIR}/gameobject/proto/gameobject_desc.proto
                      factoryc:zvGameSystemRSF.FactoryDesc:${CMAKE_SOURCE_DIR}/gamesys/proto/gamesys_spawn.proto
                      collectionfactoryc:zvGameSystemRSF.CollectionFactoryDesc:${CMAKE_SOURCE_DIR}/gamesys/proto/gamesys_spawn.proto
                      collectionproxyc:zvGameSystemRSF.CollectionProxyDesc:${CMAKE_SOURCE_DIR}/gamesys/proto/gamesys_spawn.proto)
  string(REPLACE ":" ";" parts ${kind})
  list(GET parts 0 ext)
  list(GET parts 1 message)
  list(GET parts 2 proto)
  file(GLOB texts CONFIGURE_DEPENDS ${spawn_src}/${ext}/*.txt)
  zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${proto} MESSAGE ${message} TEXT ${texts} OUTPUT_DIR ${spawn_out}
    EXTENSION ${ext})
endforeach()
# The bundle test runs the bundler over the same directory.
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_PYTHON="${ZV_PYTHON}"
  ZV_BUNDLER="${CMAKE_SOURCE_DIR}/tools/make_bundle.py" ZV_PROTOC="${ZV_PROTOC}")
