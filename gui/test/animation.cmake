target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_PYTHON="${ZV_PYTHON}")
