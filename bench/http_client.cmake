# HTTP client throughput against a local nginx: keep-alive GETs of 1 KiB and a streamed download, each
# beside curl doing the same on one reused connection.
zv_add_bench(http_client ${CMAKE_CURRENT_SOURCE_DIR}/http_client_bench.cpp DEPS zvlib)
if(TARGET bench_http_client)
  target_include_directories(bench_http_client PRIVATE ${CMAKE_SOURCE_DIR}/zvlib/test)
  target_compile_definitions(bench_http_client PRIVATE ZV_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/zvlib/test")
endif()
