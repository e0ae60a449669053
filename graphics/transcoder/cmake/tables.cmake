# The ETC1S target tables (etc1s_tables.h) are made at build time by their generator, a host tool that
# runs once per build directory. It is built optimised and without sanitizers whatever the build type:
# it searches several million endpoint pairs.
add_executable(make_etc1s_tables ${CMAKE_CURRENT_SOURCE_DIR}/tables/make_etc1s_tables.cpp)
target_compile_options(make_etc1s_tables PRIVATE -O2 -fno-sanitize=all)
target_link_options(make_etc1s_tables PRIVATE -fno-sanitize=all)
set(GRAPHICS_TRANSCODER_TABLES ${CMAKE_CURRENT_BINARY_DIR}/etc1s_tables_data.cpp)
add_custom_command(OUTPUT ${GRAPHICS_TRANSCODER_TABLES}
  COMMAND make_etc1s_tables ${GRAPHICS_TRANSCODER_TABLES}
  DEPENDS make_etc1s_tables
  COMMENT "Making the ETC1S target tables" VERBATIM)
target_sources(graphics_transcoder PRIVATE ${GRAPHICS_TRANSCODER_TABLES})
