zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/graphics.proto MESSAGE zvGraphics.ShaderDesc
  TEXT test/fixtures/empty_shader_desc.txt test/fixtures/two_variants.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION shaderc)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/graphics.proto MESSAGE zvGraphics.TextureImage
  TEXT test/fixtures/texture_image.txt OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION texturec)
zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/graphics.proto MESSAGE zvGraphics.PlatformProfile
  TEXT test/fixtures/platform_profile.txt OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION profilec)
