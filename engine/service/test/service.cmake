# Messages of the service tests, encoded from text; the tests find them under ZV_SERVICE_FIXTURES.
set(service_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/service_fixtures)
foreach(fixture IN ITEMS
    "script/proto/system.proto;zvSystemRSF.Exit;exit"
    "script/proto/system.proto;zvSystemRSF.Reboot;reboot"
    "engine/service/test/proto/service_test.proto;zvServiceTestRSF.HandOver;hand_over"
    "engine/service/test/proto/service_test.proto;zvServiceTestRSF.Inflating;inflating"
    "engine/service/test/proto/service_test.proto;zvServiceTestRSF.Note;note")
  list(GET fixture 0 proto)
  list(GET fixture 1 message)
  list(GET fixture 2 name)
  zv_rsf_fixture(${ZV_TEST_TARGET} PROTO ${CMAKE_SOURCE_DIR}/${proto} MESSAGE ${message}
    TEXT ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures/${name}.txt OUTPUT_DIR ${service_fixture_dir})
endforeach()
target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_SERVICE_FIXTURES="${service_fixture_dir}")
target_link_libraries(${ZV_TEST_TARGET} PRIVATE engine_service_test_proto engine_service_test_proto_registry)
