# "reload" messages encoded from text with protoc at build time.
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/resource/proto/resource.proto MESSAGE zvResourceRSF.Reload
  TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/reload_two.txt ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/reload_far.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
