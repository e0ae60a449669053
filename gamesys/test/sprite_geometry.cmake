# The sprite geometry test's content (a texture, texture sets with and without sprite geometries,
# sprites and a material), made from text at build time.
zv_test_content(ZV_SPRITE_GEOMETRY_CONTENT SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test/sprite_geometry)
