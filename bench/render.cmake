# DrawRenderList of 10k and 50k entries over 20 tag lists with 3 predicates on the recording graphics
# device, beside std::stable_sort of bare 64-bit keys; allocations after warm-up are counted by
# wrapping the allocation functions.
zv_add_bench(render ${CMAKE_CURRENT_SOURCE_DIR}/render_bench.cpp DEPS render rsf_registry)
if(TARGET bench_render)
  set(ZV_TEST_TARGET bench_render)
  include(${CMAKE_SOURCE_DIR}/zvlib/test/alloc_count.cmake)
endif()
