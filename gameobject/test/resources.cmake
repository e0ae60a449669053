# Prototype and collection fixtures: text with HASH(name) placeholders for property ids, made into
# "goc" and "collectionc" files with protoc at build time. Made once for every test that loads them.
if(NOT TARGET gameobject_resource_fixtures)
add_custom_target(gameobject_resource_fixtures)
foreach(kind goc collection)
  if(kind STREQUAL "goc")
    set(message zvGameObjectRSF.PrototypeDesc)
    set(extension goc)
  else()
    set(message zvGameObjectRSF.CollectionDesc)
    set(extension collectionc)
  endif()
  file(GLOB templates CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/${kind}/*.txt)
  set(texts)
  foreach(template IN LISTS templates)
    get_filename_component(name ${template} NAME)
    set(text ${CMAKE_CURRENT_BINARY_DIR}/fixture_text/${kind}/${name})
    add_custom_command(OUTPUT ${text}
      COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/fixture_text.py ${template} ${text}
      DEPENDS ${template} ${CMAKE_CURRENT_SOURCE_DIR}/test/fixture_text.py
      VERBATIM)
    list(APPEND texts ${text})
  endforeach()
  zv_rsf_fixture(gameobject_resource_fixtures PROTO proto/gameobject_desc.proto MESSAGE ${message} TEXT ${texts}
    OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures/${kind} EXTENSION ${extension})
endforeach()
endif()
add_dependencies(${ZV_TEST_TARGET} gameobject_resource_fixtures)
