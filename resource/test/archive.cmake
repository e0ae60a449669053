# Allocation counting, to see which reads take a temporary block.
include(${CMAKE_SOURCE_DIR}/zvlib/test/alloc_count.cmake)
