# Game objects: the world transform pass against a plain glm loop, and native message delivery.
zv_add_bench(gameobject ${CMAKE_CURRENT_SOURCE_DIR}/gameobject_bench.cpp DEPS gameobject rsf_registry)
