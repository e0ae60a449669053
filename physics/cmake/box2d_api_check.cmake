# Box2D is used through its published interface only: no source may define B2_USER_SETTINGS (which
# changes the library's records behind its back), open its classes up, or name its internal classes.
# The check runs as part of the build (the physics library depends on it) and as a test.
set(PHYSICS_API_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/scripts/check_box2d_api.cmake)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/box2d_api_check.stamp
  COMMAND ${CMAKE_COMMAND} -DPHYSICS_DIR=${CMAKE_CURRENT_SOURCE_DIR} -P ${PHYSICS_API_CHECK_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/box2d_api_check.stamp
  DEPENDS ${PHYSICS_SOURCES} ${PHYSICS_API_CHECK_SCRIPT}
  COMMENT "Checking that physics uses Box2D's public interface only")
add_custom_target(physics_box2d_api_check DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/box2d_api_check.stamp)
add_dependencies(physics physics_box2d_api_check)
if(ZV_BUILD_TESTS)
  add_test(NAME physics_box2d_api_check
    COMMAND ${CMAKE_COMMAND} -DPHYSICS_DIR=${CMAKE_CURRENT_SOURCE_DIR} -P ${PHYSICS_API_CHECK_SCRIPT})
endif()
