file(GLOB RENDER_PROFILE_TEXTS ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/profiles_*.txt)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_CURRENT_SOURCE_DIR}/proto/display_profiles.proto
  MESSAGE zvRenderRSF.DisplayProfiles OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures TEXT ${RENDER_PROFILE_TEXTS})
