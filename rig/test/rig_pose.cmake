# The steady-state frame is checked for allocations.
include(${CMAKE_SOURCE_DIR}/zvlib/test/alloc_count.cmake)
