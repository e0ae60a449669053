# Fuzz targets of the zip reader, the LZ4 decoder and the JSON reader (built and run by `make fuzz`).
# After each build a few seed inputs, made by outside tools, go into the corpus directory the target
# is run on.
foreach(name zip lz4 json)
  zv_add_fuzzer(zvlib_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_${name}.cpp DEPS zvlib)
  if(TARGET fuzz_zvlib_${name})
    add_custom_command(TARGET fuzz_zvlib_${name} POST_BUILD
      COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/make_seeds.py ${name} ${CMAKE_BINARY_DIR}/corpus/fuzz_zvlib_${name}
      VERBATIM)
  endif()
endforeach()
