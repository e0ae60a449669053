# Meshes, buffers and a material made from text with the material test's content (test/content/meshes);
# the stream transform is checked against numpy through python3.
add_dependencies(${ZV_TEST_TARGET} gamesys_test_material_content)
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_MESH_CONTENT="${CMAKE_CURRENT_BINARY_DIR}/material_content/content"
  ZV_PYTHON="${ZV_PYTHON}")
