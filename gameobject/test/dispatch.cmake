zv_rsf_fixture(${ZV_TEST_TARGET} PROTO proto/gameobject.proto MESSAGE zvGameObjectRSF.SetParent
  TEXT test/fixtures/set_parent_keep.txt test/fixtures/set_parent_local.txt test/fixtures/set_parent_root.txt
       test/fixtures/set_parent_missing.txt
  OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures EXTENSION set_parentc)
