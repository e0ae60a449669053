# The font fixtures: DejaVu Sans rendered by FreeType into a font map, the bitmaps FreeType gave, and
# hostile font maps, all written as text by the script and encoded with protoc.
set(RENDER_FONT_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(RENDER_HOSTILE_FONTS offset_past_block size_past_block size_wraps wider_than_cell taller_than_cell
  ascent_above_cell raw_too_short bitmap_without_data corrupt_stream stream_past_cell stream_too_short
  two_channels no_cells no_glyphs)
set(RENDER_FONT_TEXTS ${RENDER_FONT_FIXTURES}/font.txt)
foreach(name IN LISTS RENDER_HOSTILE_FONTS)
  list(APPEND RENDER_FONT_TEXTS ${RENDER_FONT_FIXTURES}/hostile_${name}.txt)
endforeach()
add_custom_command(
  OUTPUT ${RENDER_FONT_TEXTS} ${RENDER_FONT_FIXTURES}/font.expected
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/make_font_fixtures.py
          --font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --out-dir ${RENDER_FONT_FIXTURES}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/make_font_fixtures.py
  COMMENT "Rendering the font fixtures with FreeType"
  VERBATIM)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_CURRENT_SOURCE_DIR}/proto/font.proto MESSAGE zvRenderRSF.FontMap
  OUTPUT_DIR ${RENDER_FONT_FIXTURES} TEXT ${RENDER_FONT_TEXTS})
