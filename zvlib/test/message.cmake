include(${CMAKE_CURRENT_LIST_DIR}/alloc_count.cmake)
