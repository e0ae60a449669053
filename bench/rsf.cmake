# rsf loading against libprotobuf's generated parser on the same bytes (libprotobuf-dev).
if(ZV_BUILD_BENCH)
  find_package(Protobuf REQUIRED)
  zv_rsf_library(rsf_bench_proto PROTOS ${CMAKE_CURRENT_SOURCE_DIR}/rsf_bench.proto REGISTRY rsf_bench_registry)

  # libprotobuf's classes for the same schema, in a package of their own so that both sets of types
  # live in one program.
  set(RSF_BENCH_PB_DIR ${CMAKE_CURRENT_BINARY_DIR}/rsf_bench_pb)
  add_custom_command(
    OUTPUT ${RSF_BENCH_PB_DIR}/rsf_bench_pb.pb.h ${RSF_BENCH_PB_DIR}/rsf_bench_pb.pb.cc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RSF_BENCH_PB_DIR}
    COMMAND sh -c "sed 's/^package zvRsfBench;/package zvRsfBenchPb;/' \"$0\" > \"$1\"/rsf_bench_pb.proto"
            ${CMAKE_CURRENT_SOURCE_DIR}/rsf_bench.proto ${RSF_BENCH_PB_DIR}
    COMMAND ${ZV_PROTOC} --cpp_out=${RSF_BENCH_PB_DIR} -I${RSF_BENCH_PB_DIR} ${RSF_BENCH_PB_DIR}/rsf_bench_pb.proto
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/rsf_bench.proto
    COMMENT "Generating libprotobuf classes of the rsf benchmark"
    VERBATIM)

  zv_add_bench(rsf ${CMAKE_CURRENT_SOURCE_DIR}/rsf_bench.cpp ${RSF_BENCH_PB_DIR}/rsf_bench_pb.pb.cc
    DEPS rsf_bench_proto protobuf::libprotobuf)
  target_include_directories(bench_rsf PRIVATE ${RSF_BENCH_PB_DIR})
endif()
