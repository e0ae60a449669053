# Text batching: 500 labels of one font, 8192 glyphs a frame, queued, flushed and turned into glyph
# vertices on the recording graphics device (the CPU cost alone); DejaVu Sans is made into a font map
# with FreeType here.
zv_add_bench(text ${CMAKE_CURRENT_SOURCE_DIR}/text_bench.cpp DEPS render rsf_registry)
if(TARGET bench_text)
  set(ZV_TEXT_BENCH_DIR ${CMAKE_CURRENT_BINARY_DIR}/text_bench)
  add_custom_command(
    OUTPUT ${ZV_TEXT_BENCH_DIR}/font.txt
    COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/render/test/make_font_fixtures.py
            --font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --out-dir ${ZV_TEXT_BENCH_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/render/test/make_font_fixtures.py
    COMMENT "Rendering the benchmark font with FreeType"
    VERBATIM)
  zv_rsf_fixture(bench_text PROTO ${CMAKE_SOURCE_DIR}/render/proto/font.proto MESSAGE zvRenderRSF.FontMap
    OUTPUT_DIR ${ZV_TEXT_BENCH_DIR} TEXT ${ZV_TEXT_BENCH_DIR}/font.txt)
  target_compile_definitions(bench_text PRIVATE ZV_TEXT_BENCH_FONT="${ZV_TEXT_BENCH_DIR}/font.bin")
endif()
