zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/input_binding.proto MESSAGE zvInputRSF.InputBinding
  TEXT test/fixtures/pad.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION input_bindingc)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/gamepads.proto MESSAGE zvInputRSF.GamepadMaps
  TEXT test/fixtures/pads.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION gamepadsc)
# The map the engine ships, as the engine's content builds it.
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/gamepads.proto MESSAGE zvInputRSF.GamepadMaps
  TEXT ${CMAKE_SOURCE_DIR}/engine/content/builtins/input/default.gamepads
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION gamepadsc)
