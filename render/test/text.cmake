# The DejaVu Sans font map and FreeType bitmaps are made for the font map test.
add_dependencies(${ZV_TEST_TARGET} render_test_font_map) # its font fixtures
