# Rig data from the rig module's fixture texts and a particle effect of our own, encoded with protoc.
set(GUI_SCRIPT_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/script_fixtures)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/rig/proto/rig.proto MESSAGE zvRigRSF.Skeleton
  OUTPUT_DIR ${GUI_SCRIPT_FIXTURES} TEXT ${CMAKE_SOURCE_DIR}/rig/test/fixtures/chain3_skeleton.txt)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/rig/proto/rig.proto MESSAGE zvRigRSF.AnimationSet
  OUTPUT_DIR ${GUI_SCRIPT_FIXTURES} TEXT ${CMAKE_SOURCE_DIR}/rig/test/fixtures/chain3_animations.txt)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/rig/proto/rig.proto MESSAGE zvRigRSF.MeshSet
  OUTPUT_DIR ${GUI_SCRIPT_FIXTURES} TEXT ${CMAKE_SOURCE_DIR}/rig/test/fixtures/skin_mesh_set.txt)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/particle/proto/particle.proto
  MESSAGE zvParticleRSF.ParticleFX OUTPUT_DIR ${GUI_SCRIPT_FIXTURES}
  TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/particlefx/spark.txt)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE GUI_SCRIPT_FIXTURES="${GUI_SCRIPT_FIXTURES}")
