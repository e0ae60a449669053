# 2D physics against raw Box2D worlds with the same scenes, and the trigger overlap cache against a
# std::unordered_map set difference.
zv_add_bench(physics ${CMAKE_CURRENT_SOURCE_DIR}/physics_bench.cpp DEPS physics)
