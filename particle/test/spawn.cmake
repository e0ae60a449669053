# The first spawns of every emitter shape, replayed from the descriptor text by the outside oracle with
# the same clock, frame time and instance transform as the test.
set(PARTICLE_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(SPAWN_ARGS --seed-base 123456789 --dt 0.05 --position 2,-1,0.5 --rotation 0,0,0.6,0.8 --scale 2)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE SPAWN_SEED_BASE=123456789ULL SPAWN_DT=0.05f
  SPAWN_POSITION=2,-1,0.5 SPAWN_ROTATION=0,0,0.6f,0.8f SPAWN_SCALE=2.0f)
get_target_property(PARTICLE_DESCRIPTOR_SET particle_rsf ZV_RSF_DESCRIPTOR_SET)
add_custom_command(
  OUTPUT ${PARTICLE_FIXTURES}/spawn.expected
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARTICLE_FIXTURES}
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/particle_oracle.py spawn
          --descriptor-set ${PARTICLE_DESCRIPTOR_SET} --text ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/spawn.txt
          ${SPAWN_ARGS} --expected ${PARTICLE_FIXTURES}/spawn.expected
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/particle_oracle.py ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/spawn.txt
          ${PARTICLE_DESCRIPTOR_SET}
  COMMENT "Replaying particle spawns"
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_expected DEPENDS ${PARTICLE_FIXTURES}/spawn.expected)
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_expected)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/particle/proto/particle.proto
  MESSAGE zvParticleRSF.ParticleFX OUTPUT_DIR ${PARTICLE_FIXTURES}
  TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/spawn.txt)
