# Rig frame: 200 instances of a 64-bone rig, pose plus skinning of 2,000 vertices each.
zv_add_bench(rig ${CMAKE_CURRENT_SOURCE_DIR}/rig_bench.cpp DEPS rig)
