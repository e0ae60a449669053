# Fixtures of the component tests, made at build time: sound data from sox, descriptions, prototypes
# and scripts from text (protoc, the script fixture tool). Everything lands in fixtures/components.
find_program(ZV_SOX sox REQUIRED)
set(comp_out ${CMAKE_CURRENT_BINARY_DIR}/fixtures/components)
set(comp_src ${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures)
if(NOT TARGET gamesys_component_fixtures)
  add_custom_command(OUTPUT ${comp_out}/tone.wavc ${comp_out}/click.wavc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${comp_out}
    # mono 16-bit 440 Hz at -6 dB: 0.3 s for levels and pan, 0.1 s for onsets
    COMMAND ${ZV_SOX} -n -r 44100 -c 1 -b 16 -e signed-integer -t wav ${comp_out}/tone.wavc synth 0.3 sine 440 gain -6
    COMMAND ${ZV_SOX} -n -r 44100 -c 1 -b 16 -e signed-integer -t wav ${comp_out}/click.wavc synth 0.1 sine 440 gain -6
    VERBATIM)
  add_custom_command(OUTPUT ${comp_out}/old.emitterc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${comp_out}
    COMMAND ${CMAKE_COMMAND} -E touch ${comp_out}/old.emitterc
    VERBATIM)
  set(script_text ${CMAKE_CURRENT_BINARY_DIR}/fixtures/component_text/player.txt)
  add_custom_command(OUTPUT ${script_text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fixtures/component_text
    COMMAND ${ZV_PYTHON} ${CMAKE_SOURCE_DIR}/gameobject/test/script_fixture.py ${comp_src}/player.script
            ${script_text} /player.script
    DEPENDS ${comp_src}/player.script VERBATIM)
  add_custom_target(gamesys_component_fixtures DEPENDS ${comp_out}/tone.wavc ${comp_out}/click.wavc
    ${comp_out}/old.emitterc)
  zv_rsf_fixture(gamesys_component_fixtures PROTO ${CMAKE_SOURCE_DIR}/gameobject/proto/lua.proto MESSAGE zvLuaRSF.LuaModule
    TEXT ${script_text} OUTPUT_DIR ${comp_out} EXTENSION scriptc)
  zv_rsf_fixture(gamesys_component_fixtures PROTO proto/sound_desc.proto MESSAGE zvSoundRSF.SoundDesc
    TEXT ${comp_src}/tone.sound ${comp_src}/click.sound ${comp_src}/silence.sound OUTPUT_DIR ${comp_out} EXTENSION soundc)
  zv_rsf_fixture(gamesys_component_fixtures PROTO ${CMAKE_SOURCE_DIR}/gameobject/proto/gameobject_desc.proto
    MESSAGE zvGameObjectRSF.PrototypeDesc
    TEXT ${comp_src}/player.go ${comp_src}/clicker.go ${comp_src}/camera.go ${comp_src}/lamp.go
    OUTPUT_DIR ${comp_out} EXTENSION goc)
  zv_rsf_fixture(gamesys_component_fixtures PROTO proto/camera_desc.proto MESSAGE zvGamesysRSF.CameraDesc
    TEXT ${comp_src}/camera.camera OUTPUT_DIR ${comp_out} EXTENSION camerac)
  zv_rsf_fixture(gamesys_component_fixtures PROTO proto/gamesys.proto MESSAGE zvGameSystemRSF.LightDesc
    TEXT ${comp_src}/lamp.light OUTPUT_DIR ${comp_out} EXTENSION lightc)
endif()
add_dependencies(${ZV_TEST_TARGET} gamesys_component_fixtures)
