foreach(fixture shortcuts_a shortcuts_b)
  zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/particle/proto/particle.proto
    MESSAGE zvParticleRSF.ParticleFX OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures
    TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/${fixture}.txt)
endforeach()
