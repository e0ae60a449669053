# Fuzz target of the serialised-table reader (built and run by `make fuzz`). After each build the
# independent test codec writes seed tables of every version into the corpus directory.
zv_add_fuzzer(script_table_reader ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_table_reader.cpp DEPS script)
if(TARGET fuzz_script_table_reader)
  target_compile_options(fuzz_script_table_reader PRIVATE -fno-exceptions)
  add_custom_command(TARGET fuzz_script_table_reader POST_BUILD
    COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/table/table_codec.py seeds --seed 3 --count 24
            --out ${CMAKE_BINARY_DIR}/corpus/fuzz_script_table_reader
    VERBATIM)
endif()
