# End-to-end tests: games made from text at build time, run by the real executable under Xvfb.
set(ZV_TEST_GAMES_SRC ${CMAKE_CURRENT_SOURCE_DIR}/test/games)
set(ZV_TEST_GAMES_OUT ${CMAKE_CURRENT_BINARY_DIR}/test_games)
# The clear and defaults games release the built-ins and ship the built-in render setup in their own
# content; the defaults game ships the built-in materials too.
set(ZV_TEST_GAMES_SHIPPED_RENDER ${CMAKE_CURRENT_SOURCE_DIR}/content/builtins/render)
set(ZV_TEST_GAMES_SHIPPED_MATERIALS ${CMAKE_CURRENT_SOURCE_DIR}/content/builtins/materials)
# The uastc_sprite game is the defaults game with its block texture made a UASTC image only.
set(ZV_TEST_GAMES_UASTC ${ZV_TEST_GAMES_OUT}/uastc_src)
add_custom_command(
  OUTPUT ${ZV_TEST_GAMES_UASTC}/main/blocks.texture
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/make_uastc_texture.py ${ZV_BASISU}
          ${ZV_TEST_GAMES_UASTC}/main/blocks.texture
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/make_uastc_texture.py
  COMMENT "Making the UASTC block texture"
  VERBATIM)
file(GLOB_RECURSE ZV_TEST_GAME_SOURCES CONFIGURE_DEPENDS ${ZV_TEST_GAMES_SRC}/* ${ZV_TEST_GAMES_SHIPPED_RENDER}/*
     ${ZV_TEST_GAMES_SHIPPED_MATERIALS}/*)
add_custom_command(
  OUTPUT ${ZV_TEST_GAMES_OUT}/stamp
  COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_content.py --src ${ZV_TEST_GAMES_SRC}
          --src ${ZV_TEST_GAMES_SHIPPED_RENDER}@/clear/builtins/render
          --src ${ZV_TEST_GAMES_SHIPPED_RENDER}@/defaults/builtins/render
          --src ${ZV_TEST_GAMES_SHIPPED_MATERIALS}@/defaults/builtins/materials
          --src ${ZV_TEST_GAMES_SRC}/defaults@/uastc_sprite --src ${ZV_TEST_GAMES_UASTC}@/uastc_sprite
          --src ${ZV_TEST_GAMES_SHIPPED_RENDER}@/uastc_sprite/builtins/render
          --src ${ZV_TEST_GAMES_SHIPPED_MATERIALS}@/uastc_sprite/builtins/materials
          --out ${ZV_TEST_GAMES_OUT}/games --protoc ${ZV_PROTOC} --proto-root ${CMAKE_SOURCE_DIR}
          --stamp ${ZV_TEST_GAMES_OUT}/stamp
  DEPENDS ${ZV_TEST_GAME_SOURCES} ${ZV_TEST_GAMES_UASTC}/main/blocks.texture ${CMAKE_SOURCE_DIR}/tools/make_content.py
          ${CMAKE_SOURCE_DIR}/tools/script_properties.py
  COMMENT "Building the test games"
  VERBATIM)
add_custom_target(engine_test_games ALL DEPENDS ${ZV_TEST_GAMES_OUT}/stamp ombrik)

set(ZV_RUN_GAMES ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/run_games.py $<TARGET_FILE:ombrik> ${ZV_TEST_GAMES_OUT}/games)
foreach(check start service crash_dumps builtin clear_color quit_on_esc close_window window_destroyed init_failures keep_builtins settings
        scripts frame_step input particles render_script render_script_reload window_resized render_failures render_target_deletion default_render
        profiler tilemap_cells tilemap_physics tilemap_draw tilemap_orphan mesh gui gui_draw gui_font rigs record render_without_init spawning
        default_materials physics proxies)
  add_test(NAME Engine.${check} COMMAND ${ZV_RUN_GAMES} ${check})
  zv_heavy_gl_tests(Engine.${check})
endforeach()
