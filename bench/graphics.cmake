# Graphics device costs on llvmpipe under a private Xvfb (LP_NUM_THREADS=4): 10k DrawElements calls
# on a 1x1 viewport with verification off and on against the raw GL calls, and main-thread time of
# SetTextureAsync for 256x256 RGBA uploads.
zv_add_bench(graphics ${CMAKE_CURRENT_SOURCE_DIR}/graphics_bench.cpp DEPS graphics)
