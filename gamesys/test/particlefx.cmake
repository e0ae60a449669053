# The particle effect game's content (its texture, tile source, material and effect) with this test's
# own objects, scripts and hostile effects, made from text at build time.
zv_test_content(ZV_PARTICLEFX_CONTENT SOURCES ${CMAKE_SOURCE_DIR}/engine/test/games/particles
  ${CMAKE_CURRENT_SOURCE_DIR}/test/particlefx)
target_link_libraries(${ZV_TEST_TARGET} PRIVATE glfw)
