# Buffer descriptions encoded from protobuf text at build time, and the Lua test files.
set(buffer_out ${CMAKE_CURRENT_BINARY_DIR}/fixtures/buffers)
set(buffer_src ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/buffers)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/buffer_desc.proto MESSAGE zvBufferRSF.BufferDesc
  TEXT ${buffer_src}/two_streams.buffer ${buffer_src}/narrow.buffer ${buffer_src}/replacement.buffer
       ${buffer_src}/count_zero.buffer ${buffer_src}/count_256.buffer ${buffer_src}/no_streams.buffer
  OUTPUT_DIR ${buffer_out} EXTENSION bufferc)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_BUFFER_FIXTURES="${buffer_out}"
  ZV_PYTHON="${ZV_PYTHON}")
# A description cut in the middle of its float values.
add_custom_command(OUTPUT ${buffer_out}/truncated.bufferc
  COMMAND sh -c "head -c -7 \"$0\" > \"$1\"" ${buffer_out}/two_streams.bufferc ${buffer_out}/truncated.bufferc
  DEPENDS ${buffer_out}/two_streams.bufferc VERBATIM)
add_custom_target(gamesys_truncated_buffer DEPENDS ${buffer_out}/truncated.bufferc)
add_dependencies(${ZV_TEST_TARGET} gamesys_truncated_buffer)
