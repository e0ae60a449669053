# Start-up time of the engine against a raw GLX program and LÖVE, side by side under one Xvfb (see
# startup_bench.cpp). The engine's game is made from text; `make bench` installs `love`.
zv_add_bench(startup ${CMAKE_CURRENT_SOURCE_DIR}/startup_bench.cpp DEPS zvlib)
if(TARGET bench_startup)
  add_executable(bench_startup_glx_frames ${CMAKE_CURRENT_SOURCE_DIR}/startup/glx_frames.c)
  target_link_libraries(bench_startup_glx_frames PRIVATE X11::X11 OpenGL::GL OpenGL::GLX)
  set(startup_game ${CMAKE_CURRENT_BINARY_DIR}/startup_game)
  file(GLOB_RECURSE startup_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/startup/ombrik/*)
  add_custom_command(
    OUTPUT ${startup_game}/stamp
    COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py --src ${CMAKE_CURRENT_SOURCE_DIR}/startup/ombrik
            --out ${startup_game}/content --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR}
            --stamp ${startup_game}/stamp
    DEPENDS ${startup_sources} ${CMAKE_SOURCE_DIR}/tools/make_content.py
    VERBATIM)
  add_custom_target(bench_startup_game DEPENDS ${startup_game}/stamp)
  add_dependencies(bench_startup bench_startup_game bench_startup_glx_frames ombrik)
  target_compile_definitions(bench_startup PRIVATE ZV_OMBRIK="$<TARGET_FILE:ombrik>"
    ZV_STARTUP_GAME="${startup_game}/content" ZV_GLX_FRAMES="$<TARGET_FILE:bench_startup_glx_frames>"
    ZV_STARTUP_LOVE="${CMAKE_CURRENT_SOURCE_DIR}/startup/love" ZV_LOVE="/usr/bin/love")
endif()
