# The table of the built-in easing curves is sampled from their formulas at build time.
set(ZV_EASING_LOOKUP ${CMAKE_CURRENT_BINARY_DIR}/easing_lookup.cpp)
add_custom_command(
  OUTPUT ${ZV_EASING_LOOKUP}
  COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_easing_table.py ${ZV_EASING_LOOKUP}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_easing_table.py
  COMMENT "Sampling the easing curves"
  VERBATIM)
target_sources(zvlib PRIVATE ${ZV_EASING_LOOKUP})
