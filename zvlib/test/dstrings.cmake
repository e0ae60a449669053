# libbsd's strlcpy and strlcat are the outside reference for the bounded copies (libbsd-dev).
find_path(ZV_BSD_INCLUDE bsd/string.h)
find_library(ZV_BSD_LIB bsd)
if(ZV_BSD_INCLUDE AND ZV_BSD_LIB)
  target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_HAVE_LIBBSD=1)
  target_link_libraries(${ZV_TEST_TARGET} PRIVATE ${ZV_BSD_LIB})
endif()
