include(${CMAKE_CURRENT_LIST_DIR}/codec_fixtures.cmake)
zv_codec_fixtures(zip)
