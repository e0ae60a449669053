# The stand-in memory-profiling library that the memprofile test loads into its own process.
add_library(zv_test_memprofile_library MODULE ${CMAKE_CURRENT_SOURCE_DIR}/test/memprofile_library.cpp)
target_include_directories(zv_test_memprofile_library PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(${ZV_TEST_TARGET} zv_test_memprofile_library)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE
  ZV_TEST_MEMPROFILE_LIBRARY="$<TARGET_FILE:zv_test_memprofile_library>")
