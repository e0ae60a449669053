# The HTTP tests start the servers of the HTTP client tests, which live in zvlib/test.
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_ZVLIB_TEST_DIR="${CMAKE_SOURCE_DIR}/zvlib/test")
