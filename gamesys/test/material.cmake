# Materials and programs made from text (GLSL and material descriptions) at build time.
zv_test_content(ZV_MATERIAL_CONTENT SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test/content)
