# The resource factory: lookups of loaded resources, the block allocator against the heap, and a
# preloader over a tree of files.
zv_add_bench(resource ${CMAKE_CURRENT_SOURCE_DIR}/resource_bench.cpp DEPS resource)
