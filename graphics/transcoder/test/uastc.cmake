add_dependencies(${ZV_TEST_TARGET} graphics_transcoder_uastc_fixtures)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_BASIS_FIXTURES="${GRAPHICS_TRANSCODER_UASTC_FIXTURES}")
