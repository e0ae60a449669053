# Mixing cost of the sound system: CPU time per second of 44.1 kHz output for 32 and 256 instances.
zv_add_bench(sound ${CMAKE_CURRENT_SOURCE_DIR}/sound_bench.cpp DEPS sound)
