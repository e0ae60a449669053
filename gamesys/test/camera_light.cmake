include(${CMAKE_CURRENT_SOURCE_DIR}/test/gamesys_fixtures.cmake)
