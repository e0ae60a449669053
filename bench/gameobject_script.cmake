# Game object scripts and property animation: 5000 script instances with an empty update against a bare
# lua_pcall loop, 65000 running property animations (steady, and with 1000 finishing each frame), and
# 65000 animations started on one instance against the same spread over 1000, and one property cancelled
# on an instance with up to 60000 animations of another.
zv_add_bench(gameobject_script ${CMAKE_CURRENT_SOURCE_DIR}/gameobject_script_bench.cpp DEPS gameobject rsf_registry)
if(TARGET bench_gameobject_script)
  target_compile_options(bench_gameobject_script PRIVATE -fno-exceptions)
endif()
