// No sound device at all (a server, a machine without a sound card): initialisation fails with the
// device's log lines and the game's sound calls run on as no-ops.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "sound/sound.h"
#include "sound/test/openal_test_util.h"
#include "sound/test/sound_test_util.h"

using namespace zvSoundTest;

namespace
{
    struct NoBackend
    {
        NoBackend()
        {
            unsetenv("ALSOFT_CONF");
            setenv("ALSOFT_DRIVERS", "zv-no-such-backend", 1);
        }
    } g_NoBackend;
}

TEST(NoDevice, InitializeFailsAndSoundCallsRunOn)
{
    LogCapture log;
    zvSound::InitializeParams params;
    EXPECT_EQ(zvSound::RESULT_UNKNOWN_ERROR, zvSound::Initialize(0, &params));
    EXPECT_EQ(1, log.Count("ERROR:SOUND: Failed to create OpenAL device"));
    EXPECT_EQ(1, log.Count("ERROR:SOUND: Failed to Open device 'default'"));
    EXPECT_FALSE(zvSound::IsInitialized());

    // What a game does with its sounds, frame after frame.
    ScopedSound s(MakeWav(1, 16, 44100, std::vector<int>(1000, 5)));
    EXPECT_EQ(zvSound::RESULT_INIT_ERROR, s.m_DataResult);
    EXPECT_EQ(nullptr, s.m_Instance);
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_NE(zvSound::RESULT_OK, zvSound::AddGroup("music"));
        EXPECT_NE(zvSound::RESULT_OK, zvSound::Play(s.m_Instance));
        float value[4] = { 0.5f, 0, 0, 0 };
        EXPECT_NE(zvSound::RESULT_OK, zvSound::SetParameter(s.m_Instance, zvSound::PARAMETER_GAIN, value));
        EXPECT_FALSE(zvSound::IsPlaying(s.m_Instance));
        EXPECT_NE(zvSound::RESULT_OK, zvSound::SetGroupGain(zvSound::MASTER_GROUP_HASH, 0.5f));
        EXPECT_NE(zvSound::RESULT_OK, zvSound::Update());
        zvSound::Pause(true);
        zvSound::OnWindowFocus(true);
    }
    EXPECT_EQ(zvSound::RESULT_OK, zvSound::Finalize());
}
