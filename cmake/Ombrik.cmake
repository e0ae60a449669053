# Helpers every module's CMakeLists.txt uses.

# zv_add_tests(<module> DEPS <libs...>)
# Each <module>/test/test_<name>.cpp becomes the test executable <module>_test_<name>, registered with
# ctest. A test/<name>.cmake beside it, when present, is included afterwards with ZV_TEST_TARGET set,
# so a test can add fixtures or extra links without touching shared files.
function(zv_add_tests module)
  if(NOT ZV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/test_*.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" name ${stem})
    set(target ${module}_test_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
      ZV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/test"
      ZV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "ZV_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/test")
    set(ZV_TEST_TARGET ${target})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/test/${name}.cmake)
      include(${CMAKE_CURRENT_SOURCE_DIR}/test/${name}.cmake)
    endif()
  endforeach()
endfunction()

# zv_test_content(<DEFINE> SOURCES <dirs...>), from a test/<name>.cmake: the test's content made from
# text at build time by tools/make_content.py (later source folders over earlier ones) into
# <binary dir>/<define without ZV_, lower case>/content, built by the target ${ZV_TEST_TARGET}_content;
# the test gets that path as the compile definition <DEFINE>.
function(zv_test_content define)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  string(REGEX REPLACE "^ZV_" "" name ${define})
  string(TOLOWER ${name} name)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(src_args)
  set(globs)
  foreach(dir IN LISTS ARG_SOURCES)
    list(APPEND src_args --src ${dir})
    list(APPEND globs ${dir}/*)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
  add_custom_command(
    OUTPUT ${out}/stamp
    COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py ${src_args} --out ${out}/content
            --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR} --stamp ${out}/stamp
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/tools/make_content.py
    VERBATIM)
  add_custom_target(${ZV_TEST_TARGET}_content DEPENDS ${out}/stamp)
  add_dependencies(${ZV_TEST_TARGET} ${ZV_TEST_TARGET}_content)
  target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ${define}="${out}/content")
endfunction()

# zv_add_bench(<name> <sources...> DEPS <libs...>): a Google Benchmark executable, built by `make bench`.
function(zv_add_bench name)
  if(NOT ZV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# zv_add_fuzzer(<name> <sources...> DEPS <libs...>): a libFuzzer target, built and run by `make fuzz`.
function(zv_add_fuzzer name)
  if(NOT ZV_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZV_FUZZERS fuzz_${name})
endfunction()

# zv_heavy_gl_tests(<tests...>): end-to-end runs of the engine under Xvfb. Under the thread sanitizer
# one such run (the engine and Mesa's rasteriser threads, all watched by the sanitizer) keeps more
# than a core busy, so ctest counts it as two when it decides how many tests run at once.
function(zv_heavy_gl_tests)
  if(ZV_SANITIZE STREQUAL "thread")
    set_tests_properties(${ARGN} PROPERTIES PROCESSORS 2)
  endif()
endfunction()
