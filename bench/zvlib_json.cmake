# Parse time of the JSON reader against text size (flat arrays, wide objects) and nesting depth (to 65,536).
zv_add_bench(zvlib_json ${CMAKE_CURRENT_SOURCE_DIR}/zvlib_json.cpp DEPS zvlib)
