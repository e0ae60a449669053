// Real output through OpenAL Soft's wave writer (int16, no dither, no limiter): what the mixer sends
// to OpenAL is captured in a WAV file and compared with the samples sox extracted from the sources.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sound/sound.h"
#include "sound/test/sound_test_util.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/time.h"

using namespace zvSoundTest;

namespace
{
    const std::string kFixtures = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/";

    // The configuration and the capture live under /tmp per process, so parallel runs do not meet.
    struct WaveBackend
    {
        WaveBackend()
        {
            char prefix[64];
            snprintf(prefix, sizeof(prefix), "/tmp/zv_sound_wave_%d", (int)getpid());
            m_Config = std::string(prefix) + ".conf";
            m_Capture = std::string(prefix) + ".wav";
            std::string config = "[general]\ndrivers = wave\nfrequency = 44100\nsample-type = int16\n"
                                 "dither = false\noutput-limiter = false\n[wave]\nfile = " + m_Capture + "\n";
            zvTest::WriteFile(m_Config, config);
            unsetenv("ALSOFT_DRIVERS");
            setenv("ALSOFT_CONF", m_Config.c_str(), 1);
        }
        ~WaveBackend()
        {
            remove(m_Config.c_str());
            remove(m_Capture.c_str());
        }
        std::string m_Config;
        std::string m_Capture;
    } g_Wave;

    // The left channel of the captured WAV file (the writer uses the extensible format header).
    std::vector<int16_t> CapturedLeft()
    {
        std::string wav = zvTest::ReadFile(g_Wave.m_Capture);
        std::vector<int16_t> left;
        size_t at = wav.find("data");
        if (at == std::string::npos)
            return left;
        const int16_t* s = (const int16_t*)(wav.data() + at + 8);
        size_t frames = (wav.size() - at - 8) / 4;
        for (size_t i = 0; i < frames; ++i)
            left.push_back(s[2 * i]);
        return left;
    }

    // Plays the file through the default (OpenAL) device at pan -1 and returns the captured left channel.
    std::vector<int16_t> PlayThroughOpenAL(const std::string& wav_path, bool use_thread)
    {
        zvSound::InitializeParams params;
        params.m_UseThread = use_thread;
        EXPECT_EQ(zvSound::RESULT_OK, zvSound::Initialize(0, &params));
        {
            ScopedSound s(zvTest::ReadFile(wav_path));
            EXPECT_EQ(zvSound::RESULT_OK, s.m_InstanceResult);
            s.Set(zvSound::PARAMETER_PAN, -1.0f);
            zvSound::Play(s.m_Instance);
            for (int i = 0; i < 1000 && zvSound::IsPlaying(s.m_Instance); ++i)
            {
                zvSound::Update();
                zvTime::Sleep(4000);
            }
            EXPECT_FALSE(zvSound::IsPlaying(s.m_Instance));
        }
        // Closing waits until OpenAL has played every queued buffer.
        EXPECT_EQ(zvSound::RESULT_OK, zvSound::Finalize());
        return CapturedLeft();
    }

    // Plays the file until its samples appear whole in the capture, at most three times: the wave writer
    // pulls in real time, so on a heavily loaded machine the source can starve and the capture gets a gap
    // of silence; the bytes that do reach OpenAL must still be exact. Returns the offset, or -1.
    long Align(const std::vector<int16_t>& got, const std::vector<int>& expect);
    long PlayAndAlign(const std::string& wav_path, bool use_thread, const std::vector<int>& expect, size_t* frames)
    {
        long offset = -1;
        for (int attempt = 0; attempt < 3 && offset < 0; ++attempt)
        {
            std::vector<int16_t> left = PlayThroughOpenAL(wav_path, use_thread);
            *frames = left.size();
            offset = Align(left, expect);
        }
        return offset;
    }

    // The offset at which `expect` appears whole in `got`, or -1.
    long Align(const std::vector<int16_t>& got, const std::vector<int>& expect)
    {
        for (size_t offset = 0; offset + expect.size() <= got.size(); ++offset)
        {
            size_t i = 0;
            while (i < expect.size() && got[offset + i] == expect[i])
                ++i;
            if (i == expect.size())
                return (long)offset;
        }
        return -1;
    }
}

TEST(OpenALWave, Signed16StereoLeftBitExact)
{
    std::string raw = zvTest::ReadFile(kFixtures + "tone_s16.raw");
    ASSERT_FALSE(raw.empty());
    std::vector<int> expect;
    for (size_t i = 0; i + 3 < raw.size(); i += 4)
        expect.push_back(*(const int16_t*)(raw.data() + i));
    size_t frames = 0;
    EXPECT_GE(PlayAndAlign(kFixtures + "tone_s16.wav", true, expect, &frames), 0) << "captured " << frames << " frames";
}

TEST(OpenALWave, Unsigned8MonoMapsOnLeft)
{
    std::string raw = zvTest::ReadFile(kFixtures + "tone_u8.raw");
    ASSERT_FALSE(raw.empty());
    std::vector<int> expect;
    for (unsigned char b : raw)
        expect.push_back(((int)b - 128) * 255);
    size_t frames = 0;
    EXPECT_GE(PlayAndAlign(kFixtures + "tone_u8.wav", false, expect, &frames), 0) << "captured " << frames << " frames";
}
