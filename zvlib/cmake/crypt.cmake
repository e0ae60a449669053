# The key that resource archives are enciphered with. It lives in the program and in the bundling tool,
# which must be built with the same value; set it per game with -DZV_ARCHIVE_KEY=... and never print it.
set(ZV_ARCHIVE_KEY "OmbrikBundleKey1" CACHE STRING "Archive cipher key: 16 letters and digits")
string(LENGTH "${ZV_ARCHIVE_KEY}" zv_archive_key_length)
if(NOT zv_archive_key_length EQUAL 16 OR NOT ZV_ARCHIVE_KEY MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "ZV_ARCHIVE_KEY must be exactly 16 letters and digits")
endif()
# Public, so the archive reader and the host tools see the same text.
target_compile_definitions(zvlib PUBLIC ZV_ARCHIVE_KEY="${ZV_ARCHIVE_KEY}")
