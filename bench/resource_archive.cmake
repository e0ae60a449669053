# Archive lookups and entry reads (resource/resource_archive.h).
zv_add_bench(resource_archive ${CMAKE_CURRENT_SOURCE_DIR}/resource_archive_bench.cpp DEPS resource)
