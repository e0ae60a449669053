# 64 emitters of 1,000 live particles: update plus vertex generation per frame, and the allocations made
# after the first frame (counted by wrapping the allocation functions).
zv_add_bench(particle ${CMAKE_CURRENT_SOURCE_DIR}/particle_bench.cpp DEPS particle)
if(TARGET bench_particle)
  set(ZV_TEST_TARGET bench_particle)
  include(${CMAKE_SOURCE_DIR}/zvlib/test/alloc_count.cmake)
  zv_rsf_fixture(bench_particle PROTO ${CMAKE_SOURCE_DIR}/particle/proto/particle.proto
    MESSAGE zvParticleRSF.ParticleFX OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}
    TEXT ${CMAKE_CURRENT_SOURCE_DIR}/particle_bench.txt)
  target_compile_definitions(bench_particle PRIVATE ZV_PARTICLE_BENCH_FX="${CMAKE_CURRENT_BINARY_DIR}/particle_bench.bin")
endif()
