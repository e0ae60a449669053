# Basis transcoding: an ETC1S 1024x1024 texture with mipmaps to every block target, per texture, beside the
# reference tool's own transcode times of the same file and targets (its -unpack, summed over levels).
set(ZV_BASIS_BENCH_FILE ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big.basis)
add_custom_command(OUTPUT ${ZV_BASIS_BENCH_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/basis_bench
  COMMAND convert -size 1024x1024 -seed 21 plasma:fractal ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big.png
  COMMAND ${ZV_BASISU} -mipmap -output_file ${ZV_BASIS_BENCH_FILE} ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big.png
  COMMENT "Making the Basis benchmark texture" VERBATIM)
add_custom_target(basis_bench_texture DEPENDS ${ZV_BASIS_BENCH_FILE})
zv_add_bench(basis ${CMAKE_CURRENT_SOURCE_DIR}/basis_bench.cpp DEPS graphics_transcoder)
if(TARGET bench_basis)
  add_dependencies(bench_basis basis_bench_texture)
  target_compile_definitions(bench_basis PRIVATE ZV_BASIS_BENCH_FILE="${ZV_BASIS_BENCH_FILE}" ZV_BASISU="${ZV_BASISU}")
endif()
