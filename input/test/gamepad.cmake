zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/input_binding.proto MESSAGE zvInputRSF.InputBinding
  TEXT test/fixtures/pad.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION input_bindingc)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/gamepads.proto MESSAGE zvInputRSF.GamepadMaps
  TEXT test/fixtures/pads.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION gamepadsc)
