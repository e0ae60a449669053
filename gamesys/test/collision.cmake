# Collision objects, convex shapes, game objects and the recording script of the physics tests, made at
# build time from the texts of make_physics_fixtures.py; the reference worlds link Box2D and Bullet.
set(physics_out ${CMAKE_CURRENT_BINARY_DIR}/fixtures/components)
add_custom_command(OUTPUT ${physics_out}/physics.scriptc
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/make_physics_fixtures.py ${ZV_PROTOC} ${CMAKE_SOURCE_DIR}
          ${physics_out}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/make_physics_fixtures.py ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/physics.script
          ${CMAKE_CURRENT_SOURCE_DIR}/proto/physics_desc.proto ${CMAKE_SOURCE_DIR}/gameobject/test/script_fixture.py
  COMMENT "Making physics test fixtures" VERBATIM)
add_custom_target(gamesys_physics_fixtures DEPENDS ${physics_out}/physics.scriptc)
add_dependencies(${ZV_TEST_TARGET} gamesys_physics_fixtures)
target_link_libraries(${ZV_TEST_TARGET} PRIVATE box2d::box2d PkgConfig::ZV_BULLET)
