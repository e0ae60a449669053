# Table trigonometry, Euler conversion, easing and string interning: the per-frame maths and text helpers.
zv_add_bench(maths ${CMAKE_CURRENT_SOURCE_DIR}/maths_bench.cpp DEPS zvlib)
