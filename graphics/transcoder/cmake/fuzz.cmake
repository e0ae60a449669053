# Fuzz target of the Basis transcoder (built and run by `make fuzz`). The test fixtures, made by the
# reference tool, seed its corpus.
zv_add_fuzzer(graphics_transcoder_basis ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_basis.cpp DEPS graphics_transcoder)
if(TARGET fuzz_graphics_transcoder_basis)
  add_dependencies(fuzz_graphics_transcoder_basis graphics_transcoder_fixtures graphics_transcoder_uastc_fixtures)
  add_custom_command(TARGET fuzz_graphics_transcoder_basis POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/corpus/fuzz_graphics_transcoder_basis
    COMMAND sh -c "cp ${GRAPHICS_TRANSCODER_FIXTURES}/*.basis ${CMAKE_BINARY_DIR}/corpus/fuzz_graphics_transcoder_basis/"
    COMMAND sh -c "for f in ${GRAPHICS_TRANSCODER_UASTC_FIXTURES}/*.basis; do cp $f ${CMAKE_BINARY_DIR}/corpus/fuzz_graphics_transcoder_basis/uastc_$(basename $f); done"
    VERBATIM)
endif()
