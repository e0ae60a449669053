# Basis transcoding: an ETC1S 1024x1024 texture with mipmaps to every block target, per texture and per
# level, beside the reference tool's own transcode times of the same file and targets (its -unpack,
# summed over levels); the alpha targets of the same texture with alpha; and a UASTC one to every target.
set(ZV_BASIS_BENCH_FILE ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big.basis)
add_custom_command(OUTPUT ${ZV_BASIS_BENCH_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/basis_bench
  COMMAND convert -size 1024x1024 -seed 21 plasma:fractal ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big.png
  COMMAND ${ZV_BASISU} -mipmap -output_file ${ZV_BASIS_BENCH_FILE} ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big.png
  COMMENT "Making the Basis benchmark texture" VERBATIM)
# The same picture as UASTC (encoder level 1: level 2 takes minutes at this size), for every target.
set(ZV_BASIS_BENCH_UASTC_FILE ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big_uastc.basis)
add_custom_command(OUTPUT ${ZV_BASIS_BENCH_UASTC_FILE}
  COMMAND ${ZV_BASISU} -uastc -uastc_level 1 -mipmap -output_file ${ZV_BASIS_BENCH_UASTC_FILE} ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big.png
  DEPENDS ${ZV_BASIS_BENCH_FILE}
  COMMENT "Making the UASTC benchmark texture" VERBATIM)
# The same picture with an alpha gradient, for the targets that carry alpha.
set(ZV_BASIS_BENCH_ALPHA_FILE ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big_alpha.basis)
add_custom_command(OUTPUT ${ZV_BASIS_BENCH_ALPHA_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/basis_bench
  COMMAND convert -size 1024x1024 -seed 21 plasma:fractal "(" -size 1024x1024 radial-gradient:white-black ")"
          -alpha off -compose copy_opacity -composite ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big_alpha.png
  COMMAND ${ZV_BASISU} -mipmap -output_file ${ZV_BASIS_BENCH_ALPHA_FILE} ${CMAKE_CURRENT_BINARY_DIR}/basis_bench/big_alpha.png
  COMMENT "Making the Basis benchmark texture with alpha" VERBATIM)
add_custom_target(basis_bench_texture DEPENDS ${ZV_BASIS_BENCH_FILE} ${ZV_BASIS_BENCH_ALPHA_FILE}
  ${ZV_BASIS_BENCH_UASTC_FILE})
zv_add_bench(basis ${CMAKE_CURRENT_SOURCE_DIR}/basis_bench.cpp DEPS graphics_transcoder)
if(TARGET bench_basis)
  add_dependencies(bench_basis basis_bench_texture)
  target_compile_definitions(bench_basis PRIVATE ZV_BASIS_BENCH_FILE="${ZV_BASIS_BENCH_FILE}"
    ZV_BASIS_BENCH_ALPHA_FILE="${ZV_BASIS_BENCH_ALPHA_FILE}" ZV_BASIS_BENCH_UASTC_FILE="${ZV_BASIS_BENCH_UASTC_FILE}"
    ZV_BASISU="${ZV_BASISU}")
endif()
