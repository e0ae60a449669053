file(GLOB GUI_SCENE_TEXTS ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/*.txt)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_CURRENT_SOURCE_DIR}/proto/gui.proto MESSAGE zvGuiRSF.SceneDesc
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION guic TEXT ${GUI_SCENE_TEXTS})
# Damaged scenes: enumeration values the real schema has no name for, written through an integer schema.
file(GLOB GUI_LOOSE_TEXTS ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/loose/*.txt)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_CURRENT_SOURCE_DIR}/test/loose_scene.proto MESSAGE zvGuiTest.SceneDesc
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION guic TEXT ${GUI_LOOSE_TEXTS})
