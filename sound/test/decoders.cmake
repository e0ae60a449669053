add_dependencies(${ZV_TEST_TARGET} sound_fixtures)
