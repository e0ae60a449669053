include(${CMAKE_CURRENT_SOURCE_DIR}/test/debug_shaders.cmake)
