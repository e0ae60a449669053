# GUI scenes, scripts, materials and textures made from text at build time (protoc --encode through
# make_content.py), drawn on the recording graphics device; spine nodes use the rig tests' rig scenes.
zv_test_content(ZV_GUI_CONTENT SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test/gui ${CMAKE_CURRENT_SOURCE_DIR}/test/rig)
