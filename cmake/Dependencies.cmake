# Every outside library, found once here as an imported target that modules link by name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(ZV_LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(ZV_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ZV_LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(ZV_CARES REQUIRED IMPORTED_TARGET libcares)
pkg_check_modules(ZV_VORBIS REQUIRED IMPORTED_TARGET vorbisidec)
pkg_check_modules(ZV_OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(ZV_BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(ZV_STB REQUIRED IMPORTED_TARGET stb)
find_package(box2d 2.4 CONFIG REQUIRED)
find_package(X11 REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)

find_library(ZV_MBEDTLS_LIB mbedtls REQUIRED)
find_library(ZV_MBEDX509_LIB mbedx509 REQUIRED)
find_library(ZV_MBEDCRYPTO_LIB mbedcrypto REQUIRED)
add_library(zv_mbedtls INTERFACE)
target_link_libraries(zv_mbedtls INTERFACE ${ZV_MBEDTLS_LIB} ${ZV_MBEDX509_LIB} ${ZV_MBEDCRYPTO_LIB})

# minizip is included as <minizip/unzip.h>; its pkg-config include dir would bring a clashing zip.h.
find_library(ZV_MINIZIP_LIB minizip REQUIRED)
add_library(zv_minizip INTERFACE)
target_link_libraries(zv_minizip INTERFACE ${ZV_MINIZIP_LIB} PkgConfig::ZV_ZLIB)

# LuaSocket's C core, linked statically ahead of LuaJIT.
find_library(ZV_LUASOCKET_LIB NAMES liblua5.1-socket.a REQUIRED)
add_library(zv_luasocket INTERFACE)
target_link_libraries(zv_luasocket INTERFACE ${ZV_LUASOCKET_LIB} PkgConfig::ZV_LUAJIT)

if(ZV_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
  include(GoogleTest)
endif()
if(ZV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Host tools the build runs. python3 on PATH may not be Debian's; the schema tools need its protobuf.
set(ZV_PYTHON /usr/bin/python3)
find_program(ZV_PROTOC protoc REQUIRED)
