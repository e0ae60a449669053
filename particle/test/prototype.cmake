# Random curves and their float32 sampling from the outside oracle, then every descriptor encoded with
# protoc: the schema's own fixtures and, through the integer view, the hostile one.
set(PARTICLE_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
add_custom_command(
  OUTPUT ${PARTICLE_FIXTURES}/curves.txt ${PARTICLE_FIXTURES}/curves.expected
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARTICLE_FIXTURES}
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/particle_oracle.py curves --seed 33
          --text ${PARTICLE_FIXTURES}/curves.txt --expected ${PARTICLE_FIXTURES}/curves.expected
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/particle_oracle.py
  COMMENT "Making random particle curves"
  VERBATIM)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/particle/proto/particle.proto
  MESSAGE zvParticleRSF.ParticleFX OUTPUT_DIR ${PARTICLE_FIXTURES}
  TEXT ${PARTICLE_FIXTURES}/curves.txt ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/edge_curves.txt)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/particle/test/proto/particle_wire.proto
  MESSAGE zvParticleWire.ParticleFX OUTPUT_DIR ${PARTICLE_FIXTURES}
  TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/hostile.txt ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/too_many_particles.txt)
