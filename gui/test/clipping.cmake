target_link_libraries(${ZV_TEST_TARGET} PRIVATE graphics glfw)
