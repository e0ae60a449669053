add_dependencies(${ZV_TEST_TARGET} graphics_transcoder_uastc_fixtures)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_BASIS_FIXTURES="${GRAPHICS_TRANSCODER_UASTC_FIXTURES}")
# Block outputs are decoded by the GL driver (Mesa llvmpipe under Xvfb), an outside decoder.
target_link_libraries(${ZV_TEST_TARGET} PRIVATE OpenGL::GL OpenGL::GLX X11::X11)
