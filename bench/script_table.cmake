# Serialised Lua tables: save and load of a 10,000-entry mixed table against LuaJIT's string.buffer and
# lua-cjson (Debian's lua-cjson, loaded as a Lua C module) on the same data.
zv_add_bench(script_table ${CMAKE_CURRENT_SOURCE_DIR}/script_table_bench.cpp DEPS script)
if(TARGET bench_script_table)
  target_compile_options(bench_script_table PRIVATE -fno-exceptions)
endif()
