# Hashing and hash-table benchmarks, with std::hash, xxHash64 (when libxxhash-dev is installed) and
# std::unordered_map as the yardsticks.
zv_add_bench(hash ${CMAKE_CURRENT_SOURCE_DIR}/hash_bench.cpp DEPS zvlib)
if(TARGET bench_hash)
  find_library(ZV_XXHASH_LIBRARY xxhash)
  find_path(ZV_XXHASH_INCLUDE_DIR xxhash.h)
  if(ZV_XXHASH_LIBRARY AND ZV_XXHASH_INCLUDE_DIR)
    target_include_directories(bench_hash PRIVATE ${ZV_XXHASH_INCLUDE_DIR})
    target_link_libraries(bench_hash PRIVATE ${ZV_XXHASH_LIBRARY})
    target_compile_definitions(bench_hash PRIVATE ZV_HAVE_XXHASH=1)
  endif()
endif()
