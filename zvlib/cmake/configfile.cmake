# Fuzzer of the project-file parser and the URI functions (built by `make fuzz`).
zv_add_fuzzer(configfile ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_configfile.cpp DEPS zvlib)
