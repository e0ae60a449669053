include(${CMAKE_CURRENT_SOURCE_DIR}/test/resources.cmake)
