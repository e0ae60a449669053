# End-to-end sprite games, and the game object and content builder games: text sources built with the
# content builder plus pictures, texture sets and sound data made at build time (make_sprite_games.py,
# with the reference Basis tool and sox), run by the real executable under Xvfb.
set(GAMESYS_GAMES_SRC ${CMAKE_CURRENT_SOURCE_DIR}/test/games)
set(GAMESYS_GAMES_OUT ${CMAKE_CURRENT_BINARY_DIR}/test_games)
file(GLOB_RECURSE GAMESYS_GAME_SOURCES CONFIGURE_DEPENDS ${GAMESYS_GAMES_SRC}/*)
add_custom_command(
  OUTPUT ${GAMESYS_GAMES_OUT}/stamp
  COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/make_sprite_games.py ${GAMESYS_GAMES_SRC}
          ${GAMESYS_GAMES_OUT}/games ${ZV_PROTOC} ${CMAKE_SOURCE_DIR} ${ZV_BASISU}
          ${GAMESYS_GAMES_OUT}/stamp
  DEPENDS ${GAMESYS_GAME_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/test/make_sprite_games.py
          ${CMAKE_SOURCE_DIR}/tools/make_content.py ${CMAKE_SOURCE_DIR}/tools/bake_font.py
          ${CMAKE_SOURCE_DIR}/render/proto/font.proto ${CMAKE_CURRENT_SOURCE_DIR}/proto/sprite.proto
          ${CMAKE_CURRENT_SOURCE_DIR}/proto/texture_set.proto ${CMAKE_CURRENT_SOURCE_DIR}/proto/label.proto
  COMMENT "Building the sprite test games"
  VERBATIM)
add_custom_target(gamesys_test_games ALL DEPENDS ${GAMESYS_GAMES_OUT}/stamp)

foreach(check picture etc1s trimmed flipbook playback_rate blend_mode label_metrics label_picture label_reload
        animate_reload nested_spawn content label_cache)
  add_test(NAME Sprite.${check} COMMAND ${ZV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test/run_sprite_games.py
           $<TARGET_FILE:ombrik> ${GAMESYS_GAMES_OUT}/games ${check})
  zv_heavy_gl_tests(Sprite.${check})
endforeach()

# The content builder itself: small source trees built and read back, its suffix table against the
# engine's registration list.
add_test(NAME ContentBuilder.tests COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/test/test_make_content.py ${ZV_PROTOC})
