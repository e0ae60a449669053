# Sound fixtures, made at build time from signals described here (sox) and encoded with oggenc; the
# references the tests compare against come from sox, soxi and oggdec too.
find_program(ZV_SOX sox REQUIRED)
find_program(ZV_SOXI soxi REQUIRED)
find_program(ZV_OGGENC oggenc REQUIRED)
find_program(ZV_OGGDEC oggdec REQUIRED)
set(SOUND_FIXTURE_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(SOUND_FIXTURES
  ${SOUND_FIXTURE_DIR}/tone_s16.wav ${SOUND_FIXTURE_DIR}/tone_s16.raw
  ${SOUND_FIXTURE_DIR}/tone_u8.wav ${SOUND_FIXTURE_DIR}/tone_u8.raw
  ${SOUND_FIXTURE_DIR}/tone.ogg ${SOUND_FIXTURE_DIR}/tone_ogg.raw ${SOUND_FIXTURE_DIR}/tone_ogg.frames)
add_custom_command(OUTPUT ${SOUND_FIXTURES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SOUND_FIXTURE_DIR}
  # stereo 16-bit: 440 Hz left, 660 Hz right at -6 dB, 0.6 s
  COMMAND ${ZV_SOX} -n -r 44100 -c 2 -b 16 -e signed-integer ${SOUND_FIXTURE_DIR}/tone_s16.wav
          synth 0.6 sine 440 sine 660 gain -6
  COMMAND ${ZV_SOX} ${SOUND_FIXTURE_DIR}/tone_s16.wav -t raw -e signed-integer -b 16 ${SOUND_FIXTURE_DIR}/tone_s16.raw
  # mono unsigned 8-bit: a 300 Hz square wave at -10 dB, 0.4 s
  COMMAND ${ZV_SOX} -n -r 44100 -c 1 -b 8 -e unsigned-integer ${SOUND_FIXTURE_DIR}/tone_u8.wav
          synth 0.4 square 300 gain -10
  COMMAND ${ZV_SOX} ${SOUND_FIXTURE_DIR}/tone_u8.wav -t raw -e unsigned-integer -b 8 ${SOUND_FIXTURE_DIR}/tone_u8.raw
  # Ogg Vorbis copy of the stereo tone, its reference decode and its length in frames
  COMMAND ${ZV_OGGENC} -Q -q 5 -o ${SOUND_FIXTURE_DIR}/tone.ogg ${SOUND_FIXTURE_DIR}/tone_s16.wav
  COMMAND ${ZV_OGGDEC} -Q -R -b 16 -e 0 -s 1 -o ${SOUND_FIXTURE_DIR}/tone_ogg.raw ${SOUND_FIXTURE_DIR}/tone.ogg
  COMMAND sh -c "${ZV_SOXI} -s ${SOUND_FIXTURE_DIR}/tone.ogg > ${SOUND_FIXTURE_DIR}/tone_ogg.frames"
  VERBATIM)
add_custom_target(sound_fixtures DEPENDS ${SOUND_FIXTURES})
