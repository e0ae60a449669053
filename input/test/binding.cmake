zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/input_binding.proto MESSAGE zvInputRSF.InputBinding
  TEXT test/fixtures/desktop.txt test/fixtures/unknown_key.txt test/fixtures/unknown_gamepad_input.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION input_bindingc)
