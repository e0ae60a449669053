include(${CMAKE_CURRENT_SOURCE_DIR}/test/rsf_proto.cmake)
