# The process that the crash tests kill, and the independent dump reader they run.
add_executable(crash_test_child ${CMAKE_CURRENT_SOURCE_DIR}/test/crash_child.cpp)
target_link_libraries(crash_test_child PRIVATE crash crash_extension script rsf_registry)
add_dependencies(${ZV_TEST_TARGET} crash_test_child)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE
  ZV_CRASH_CHILD="$<TARGET_FILE:crash_test_child>" ZV_PYTHON="${ZV_PYTHON}")
