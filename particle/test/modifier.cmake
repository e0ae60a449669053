# Particles planted around every modifier case, and their velocities and positions after one simulation
# step, from the outside oracle with the same frame time, timer and instance transform as the test.
set(PARTICLE_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(MODIFIER_ARGS --seed 104 --dt 0.1 --timer 0.5 --position 2,-1,0.5 --rotation 0,0.6,0,0.8 --scale 2)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE MODIFIER_DT=0.1f MODIFIER_TIMER=0.5f
  MODIFIER_POSITION=2,-1,0.5 MODIFIER_ROTATION=0,0.6f,0,0.8f MODIFIER_SCALE=2.0f)
get_target_property(PARTICLE_DESCRIPTOR_SET particle_rsf ZV_RSF_DESCRIPTOR_SET)
add_custom_command(
  OUTPUT ${PARTICLE_FIXTURES}/modifiers.expected
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARTICLE_FIXTURES}
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/particle_oracle.py modifiers
          --descriptor-set ${PARTICLE_DESCRIPTOR_SET} --text ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/modifiers.txt
          ${MODIFIER_ARGS} --expected ${PARTICLE_FIXTURES}/modifiers.expected
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/particle_oracle.py ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/modifiers.txt
          ${PARTICLE_DESCRIPTOR_SET}
  COMMENT "Replaying particle modifiers"
  VERBATIM)
add_custom_target(${ZV_TEST_TARGET}_expected DEPENDS ${PARTICLE_FIXTURES}/modifiers.expected)
add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_expected)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/particle/proto/particle.proto
  MESSAGE zvParticleRSF.ParticleFX OUTPUT_DIR ${PARTICLE_FIXTURES}
  TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/modifiers.txt)
