# Compiler launcher, linker and sanitizer flags shared by every module.
find_program(ZV_CCACHE ccache)
if(ZV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZV_CCACHE})
endif()

find_program(ZV_MOLD mold)
if(ZV_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-omit-frame-pointer)

if(ZV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(NOT ZV_SANITIZE STREQUAL "none")
  message(FATAL_ERROR "ZV_SANITIZE must be none, address or thread, not '${ZV_SANITIZE}'")
endif()

if(ZV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "fuzz targets need clang (configure with CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The engine runs with its assertions on: misuse checks (container bounds, payload limits) guard
# memory, so the optimised build that `make run` uses keeps them. Only Release (benchmarks) drops them.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g" CACHE STRING "" FORCE)
