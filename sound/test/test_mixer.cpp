// The mixer seen through the recording device: every buffer it queues is compared with values
// computed here from the source samples.
#include <math.h>

#include <thread>

#include <gtest/gtest.h>

#include "sound/sound_private.h"
#include "sound/test/sound_test_util.h"

using namespace zvSound;
using namespace zvSoundTest;

namespace
{
    class Mixer : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_EQ(RESULT_OK, InitializeRecording(false, m_FreeSlots)); }
        void TearDown() override { EXPECT_EQ(RESULT_OK, Finalize()); }
        // Mix passes until the instance has stopped (bounded).
        static int PlayOut(HSoundInstance instance, int max_passes = 400)
        {
            int passes = 0;
            while (IsPlaying(instance) && passes < max_passes)
            {
                Update();
                ++passes;
            }
            return passes;
        }
        uint32_t m_FreeSlots = 1;
    };

    std::vector<int> Pattern(int n, int channels = 1)
    {
        std::vector<int> v;
        for (int i = 0; i < n * channels; ++i)
            v.push_back((int)((i * 7919L) % 60001) - 30000);
        return v;
    }

    std::vector<int> Constant(int n, int value)
    {
        return std::vector<int>(n, value);
    }
}

// A mono 44.1 kHz source at pan -1 with every gain 1 passes through unchanged on the left.
TEST_F(Mixer, PassthroughLeftExact)
{
    const int n = 768 * 4 + 100;
    std::vector<int> source = Pattern(n);
    ScopedSound s(MakeWav(1, 16, 44100, source));
    ASSERT_EQ(RESULT_OK, s.m_InstanceResult);
    s.Set(PARAMETER_PAN, -1.0f);
    ASSERT_EQ(RESULT_OK, Play(s.m_Instance));
    PlayOut(s.m_Instance);
    EXPECT_FALSE(IsPlaying(s.m_Instance));
    std::vector<int16_t> left = GetRecorder().Channel(0), right = GetRecorder().Channel(1);
    ASSERT_GE(left.size(), (size_t)n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(source[i], left[i]) << "frame " << i;
    for (size_t i = n; i < left.size(); ++i)
        ASSERT_EQ(0, left[i]) << "frame " << i;
    for (int16_t v : right)
        ASSERT_EQ(0, v);
}

// 8-bit bytes map to (b - 128) * 255 on the identity path (44.1 kHz) and the resampling path.
TEST_F(Mixer, EightBitMapping)
{
    struct Case { uint32_t rate; int byte; int expect; };
    const Case cases[] = {
        { 44100, 128, 0 }, { 44100, 0, -32640 }, { 44100, 255, 32385 }, { 44100, 129, 255 },
        { 22050, 128, 0 }, { 22050, 0, -32640 }, { 22050, 255, 32385 }, { 22050, 127, -255 },
    };
    for (const Case& c : cases)
    {
        GetRecorder().Clear();
        ScopedSound s(MakeWav(1, 8, c.rate, Constant(2000, c.byte)));
        ASSERT_EQ(RESULT_OK, s.m_InstanceResult);
        s.Set(PARAMETER_PAN, -1.0f);
        Play(s.m_Instance);
        Update();
        std::vector<int16_t> left = GetRecorder().Channel(0);
        ASSERT_EQ(768u, left.size());
        for (int16_t v : left)
            ASSERT_EQ(c.expect, v) << "rate " << c.rate << " byte " << c.byte;
    }
}

// Centre pan: each side gets the sample times cos(pi/4), about 0.7071.
TEST_F(Mixer, CentrePanGain)
{
    const int values[] = { 10000, -10000, 32767, -32768, 1, 3 };
    for (int value : values)
    {
        GetRecorder().Clear();
        ScopedSound s(MakeWav(1, 16, 44100, Constant(768, value)));
        Play(s.m_Instance);
        Update();
        int expect = (int)(value * cos(M_PI / 4)); // truncation toward zero
        std::vector<int16_t> left = GetRecorder().Channel(0), right = GetRecorder().Channel(1);
        ASSERT_EQ(768u, left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ(expect, left[i]) << value;
            ASSERT_EQ(expect, right[i]) << value;
        }
    }
}

// A gain set from 1 to 0 while playing ramps across the next pass of two buffers, then holds 0.
TEST_F(Mixer, GainRampShape)
{
    GetRecorder().m_FreeSlots = 2;
    ScopedSound s(MakeWav(1, 16, 44100, Constant(768 * 10, 16000)));
    s.Set(PARAMETER_PAN, -1.0f);
    Play(s.m_Instance);
    Update();
    GetRecorder().Clear();
    s.Set(PARAMETER_GAIN, 0.0f);
    Update();
    Update();
    std::vector<int16_t> left = GetRecorder().Channel(0);
    ASSERT_EQ(768u * 4, left.size());
    for (int j = 0; j < 768 * 2; ++j)
    {
        // 1 -> 0.5 over the first buffer, 0.5 -> 0 over the second
        double gain = 1.0 - 0.5 * j / 768.0;
        EXPECT_NEAR(16000 * gain, left[j], 1.0) << "frame " << j;
    }
    for (int j = 768 * 2; j < 768 * 4; ++j)
        ASSERT_EQ(0, left[j]) << "frame " << j;
}

// Output frames per source frame and frames held between buffers, by rate and speed.
TEST_F(Mixer, FramesPerBuffer)
{
    struct Case { uint32_t rate; float speed; int source_frames; int expect_output; uint32_t held_after_first; };
    const Case cases[] = {
        { 22050, 1.0f, 3840, 7680, 384 },  // half a source frame per output frame
        { 44100, 2.0f, 7680, 3840, 0 },    // 1536 decoded and consumed per buffer
        { 44100, 0.5f, 1536, 3072, 384 },
        { 44100, 1.0f, 3000, 3000, 0 },
    };
    for (const Case& c : cases)
    {
        GetRecorder().Clear();
        ScopedSound s(MakeWav(1, 16, c.rate, Constant(c.source_frames, 20000)));
        s.Set(PARAMETER_PAN, -1.0f);
        s.Set(PARAMETER_SPEED, c.speed);
        Play(s.m_Instance);
        Update();
        EXPECT_EQ(c.held_after_first, s.m_Instance->m_FrameCount) << c.rate << " x" << c.speed;
        PlayOut(s.m_Instance);
        std::vector<int16_t> left = GetRecorder().Channel(0);
        int audible = 0;
        for (int16_t v : left)
            audible += v != 0;
        EXPECT_NEAR(c.expect_output, audible, 2) << c.rate << " x" << c.speed;
        // audible frames come first and without a gap
        for (int i = 0; i < audible; ++i)
            ASSERT_NE(0, left[i]) << c.rate << " x" << c.speed << " frame " << i;
    }
}

// A 22,050 Hz source interpolates the halfway samples: output 2k is source k, 2k + 1 their mean.
TEST_F(Mixer, HalfRateInterpolatesHalfway)
{
    std::vector<int> source;
    for (int i = 0; i < 1000; ++i)
        source.push_back((i % 50) * 600 - 15000 + 2 * i);
    ScopedSound s(MakeWav(1, 16, 22050, source));
    s.Set(PARAMETER_PAN, -1.0f);
    Play(s.m_Instance);
    PlayOut(s.m_Instance);
    std::vector<int16_t> left = GetRecorder().Channel(0);
    ASSERT_GE(left.size(), 1998u);
    for (int k = 0; k < 999; ++k)
    {
        ASSERT_EQ(source[k], left[2 * k]) << k;
        ASSERT_EQ((int)(0.5f * source[k] + 0.5f * source[k + 1]), left[2 * k + 1]) << k;
    }
}

// Loop counter 2: the data plays three times back to back, then the instance ends.
TEST_F(Mixer, LoopCountTwoPlaysThreeTimes)
{
    std::vector<int> source = Pattern(1000);
    ScopedSound s(MakeWav(1, 16, 44100, source));
    s.Set(PARAMETER_PAN, -1.0f);
    SetLooping(s.m_Instance, true, 2);
    Play(s.m_Instance);
    PlayOut(s.m_Instance);
    EXPECT_FALSE(IsPlaying(s.m_Instance));
    std::vector<int16_t> left = GetRecorder().Channel(0);
    ASSERT_GE(left.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(source[i % 1000], left[i]) << "frame " << i;
    for (size_t i = 3000; i < left.size(); ++i)
        ASSERT_EQ(0, left[i]) << "frame " << i;
}

// A muted instance skips instead of decoding, and still ends in the same pass as an audible one.
TEST_F(Mixer, MutedEndsWithAudible)
{
    struct Case { uint32_t rate; float speed; };
    const Case cases[] = { { 44100, 1.0f }, { 22050, 1.0f }, { 44100, 2.0f } };
    for (const Case& c : cases)
    {
        std::string wav = MakeWav(1, 16, c.rate, Pattern(5000));
        ScopedSound audible(wav), muted(wav);
        muted.Set(PARAMETER_GAIN, 0.0f);
        audible.Set(PARAMETER_SPEED, c.speed);
        muted.Set(PARAMETER_SPEED, c.speed);
        Play(audible.m_Instance);
        Play(muted.m_Instance);
        int pass = 0, audible_end = -1, muted_end = -1;
        while ((audible_end < 0 || muted_end < 0) && pass < 100)
        {
            Update();
            ++pass;
            if (audible_end < 0 && !IsPlaying(audible.m_Instance))
                audible_end = pass;
            if (muted_end < 0 && !IsPlaying(muted.m_Instance))
                muted_end = pass;
        }
        EXPECT_GT(audible_end, 1) << c.rate;
        EXPECT_EQ(audible_end, muted_end) << c.rate << " x" << c.speed;
    }
}

// Group and master gains: a group gain above 1 counts as 1, the master's is not clamped.
TEST_F(Mixer, GroupAndMasterGains)
{
    struct Case { float group_gain; float master_gain; int expect; };
    const Case cases[] = {
        { 0.5f, 1.0f, 5000 }, { 2.0f, 1.0f, 10000 }, { 1.0f, 2.0f, 20000 }, { 1.0f, 4.0f, 32767 }, { 1.0f, 0.0f, 0 },
        { 0.0f, 1.0f, 0 },
    };
    ASSERT_EQ(RESULT_OK, AddGroup("music"));
    for (const Case& c : cases)
    {
        GetRecorder().Clear();
        ASSERT_EQ(RESULT_OK, SetGroupGain(zvHashString64("music"), c.group_gain));
        ASSERT_EQ(RESULT_OK, SetGroupGain(MASTER_GROUP_HASH, c.master_gain));
        ScopedSound s(MakeWav(1, 16, 44100, Constant(768, 10000)));
        s.Set(PARAMETER_PAN, -1.0f);
        ASSERT_EQ(RESULT_OK, SetInstanceGroup(s.m_Instance, "music"));
        Play(s.m_Instance);
        Update();
        std::vector<int16_t> left = GetRecorder().Channel(0);
        ASSERT_EQ(768u, left.size());
        EXPECT_EQ(c.expect, left[0]) << c.group_gain << " " << c.master_gain;
        EXPECT_EQ(c.expect, left[767]) << c.group_gain << " " << c.master_gain;
    }
}

// A group gain that is not a number silences its own group only: the other groups are still heard.
TEST_F(Mixer, NaNGroupGainSilencesOnlyItsGroup)
{
    ASSERT_EQ(RESULT_OK, AddGroup("music"));
    ASSERT_EQ(RESULT_OK, AddGroup("sfx"));
    ASSERT_EQ(RESULT_OK, SetGroupGain(zvHashString64("music"), NAN));
    ScopedSound music(MakeWav(1, 16, 44100, Constant(768, 10000)));
    ScopedSound sfx(MakeWav(1, 16, 44100, Constant(768, 2000)));
    for (ScopedSound* s : { &music, &sfx })
        s->Set(PARAMETER_PAN, -1.0f);
    ASSERT_EQ(RESULT_OK, SetInstanceGroup(music.m_Instance, "music"));
    ASSERT_EQ(RESULT_OK, SetInstanceGroup(sfx.m_Instance, "sfx"));
    Play(music.m_Instance);
    Play(sfx.m_Instance);
    Update();
    std::vector<int16_t> left = GetRecorder().Channel(0);
    ASSERT_EQ(768u, left.size());
    EXPECT_EQ(2000, left[0]);
    EXPECT_EQ(2000, left[767]);
}

// RMS and peak over 1 s of a square wave read 58 buffers of level memory.
TEST_F(Mixer, GroupLevels)
{
    std::vector<int> square;
    for (int i = 0; i < 44100 * 2; ++i)
        square.push_back((i / 50) % 2 ? 12000 : -12000);
    ScopedSound s(MakeWav(1, 16, 44100, square));
    s.Set(PARAMETER_PAN, -1.0f);
    Play(s.m_Instance);
    for (int i = 0; i < 70; ++i)
        Update();
    float left = -1, right = -1;
    ASSERT_EQ(RESULT_OK, GetGroupRMS(MASTER_GROUP_HASH, 1.0f, &left, &right));
    EXPECT_NEAR(12000.0 / 32767.0, left, 1e-4);
    EXPECT_EQ(0.0f, right);
    ASSERT_EQ(RESULT_OK, GetGroupPeak(MASTER_GROUP_HASH, 1.0f, &left, &right));
    EXPECT_NEAR(12000.0 / 32767.0, left, 1e-4);

    // Windows of no length (or nonsense) read nothing and give 0, never NaN.
    const float empty_windows[] = { 0.0f, -1.0f, NAN };
    for (float window : empty_windows)
    {
        left = right = -1;
        ASSERT_EQ(RESULT_OK, GetGroupRMS(MASTER_GROUP_HASH, window, &left, &right));
        EXPECT_EQ(0.0f, left);
        EXPECT_EQ(0.0f, right);
        ASSERT_EQ(RESULT_OK, GetGroupPeak(MASTER_GROUP_HASH, window, &left, &right));
        EXPECT_EQ(0.0f, left);
    }
    // A very long window wraps the memory and stays bounded in time.
    ASSERT_EQ(RESULT_OK, GetGroupRMS(MASTER_GROUP_HASH, 1e30f, &left, &right));
    EXPECT_NEAR(12000.0 / 32767.0, left, 1e-3);
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, GetGroupRMS(zvHashString64("nope"), 1.0f, &left, &right));
}

TEST_F(Mixer, ThirtyThirdGroupRefused)
{
    char name[32];
    for (int i = 1; i < 32; ++i)
    {
        snprintf(name, sizeof(name), "group%d", i);
        ASSERT_EQ(RESULT_OK, AddGroup(name));
    }
    EXPECT_EQ(RESULT_OK, AddGroup("master"));
    EXPECT_EQ(RESULT_OK, AddGroup("group7"));
    EXPECT_EQ(RESULT_OUT_OF_GROUPS, AddGroup("group32"));
    zvhash_t hashes[MAX_GROUPS];
    uint32_t count = MAX_GROUPS;
    ASSERT_EQ(RESULT_OK, GetGroupHashes(&count, hashes));
    EXPECT_EQ(32u, count);
    EXPECT_EQ(MASTER_GROUP_HASH, hashes[0]);
    EXPECT_EQ(zvHashString64("group31"), hashes[31]);

    ScopedSound s(MakeWav(1, 16, 44100, Constant(100, 1)));
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, SetInstanceGroup(s.m_Instance, "group32"));
    EXPECT_EQ(MASTER_GROUP_HASH, s.m_Instance->m_Group);
    float gain;
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, GetGroupGain(zvHashString64("group32"), &gain));
}

// Parameters are clamped as stored; a stopped instance jumps, a playing one ramps.
TEST_F(Mixer, Parameters)
{
    ScopedSound s(MakeWav(1, 16, 44100, Constant(768 * 8, 1000)));
    struct Case { Parameter p; float in; float stored; };
    const Case cases[] = {
        { PARAMETER_PAN, -3.0f, 0.0f }, { PARAMETER_PAN, 1.0f, 1.0f }, { PARAMETER_PAN, 0.0f, 0.5f },
        { PARAMETER_GAIN, -1.0f, 0.0f }, { PARAMETER_GAIN, 2.5f, 2.5f },
        { PARAMETER_SPEED, 7.0f, 5.0f }, { PARAMETER_SPEED, -1.0f, 0.0f }, { PARAMETER_SPEED, 1.5f, 1.5f },
        // Values a script can give that no clamp catches: they must not reach the mixer.
        { PARAMETER_PAN, NAN, 0.5f }, { PARAMETER_GAIN, NAN, 0.0f }, { PARAMETER_GAIN, INFINITY, 0.0f },
        { PARAMETER_SPEED, NAN, 0.0f },
    };
    for (const Case& c : cases)
    {
        s.Set(c.p, c.in);
        float stored = c.p == PARAMETER_PAN ? s.m_Instance->m_Pan.m_Current
                     : c.p == PARAMETER_GAIN ? s.m_Instance->m_Gain.m_Current : s.m_Instance->m_Speed;
        EXPECT_EQ(c.stored, stored) << c.p << " " << c.in;
    }
    float v[4] = { 1, 0, 0, 0 };
    EXPECT_EQ(RESULT_INVALID_PROPERTY, SetParameter(s.m_Instance, PARAMETER_MAX, v));

    s.Set(PARAMETER_SPEED, 1.0f);
    s.Set(PARAMETER_GAIN, 1.0f);
    Play(s.m_Instance);
    Update();
    s.Set(PARAMETER_GAIN, 0.25f);
    EXPECT_EQ(1.0f, s.m_Instance->m_Gain.m_Current);
    EXPECT_EQ(0.25f, s.m_Instance->m_Gain.m_Next);

    // Group gains: a group that nothing audible uses jumps, otherwise it ramps; the getter gives
    // the value set either way.
    ASSERT_EQ(RESULT_OK, AddGroup("idle"));
    ASSERT_EQ(RESULT_OK, SetGroupGain(zvHashString64("idle"), 0.5f));
    FindGroup(zvHashString64("idle"));
    EXPECT_EQ(0.5f, FindGroup(zvHashString64("idle"))->m_Gain.m_Current);
    ASSERT_EQ(RESULT_OK, SetGroupGain(MASTER_GROUP_HASH, 0.5f));
    EXPECT_EQ(1.0f, FindGroup(MASTER_GROUP_HASH)->m_Gain.m_Current);
    float gain = 0;
    ASSERT_EQ(RESULT_OK, GetGroupGain(MASTER_GROUP_HASH, &gain));
    EXPECT_EQ(0.5f, gain);
}

TEST_F(Mixer, PlayCounterSkipsInvalidId)
{
    g_SoundSystem->m_PlayCounter = 0xFFFFFFFE;
    EXPECT_EQ(0xFFFFFFFEu, GetAndIncreasePlayCounter());
    EXPECT_EQ(0u, GetAndIncreasePlayCounter());
    EXPECT_EQ(1u, GetAndIncreasePlayCounter());
}

// Pausing and resuming, or changing speed, mid-play neither ends the play early nor crashes.
TEST_F(Mixer, PauseResumeAndSpeedChanges)
{
    struct Case { float speed_before; float speed_after; };
    const Case cases[] = { { 2.0f, 2.0f }, { 2.0f, 1.0f }, { 5.0f, 1.0f }, { 1.0f, 0.37f }, { 0.001f, 3.0f } };
    for (const Case& c : cases)
    {
        GetRecorder().Clear();
        ScopedSound s(MakeWav(2, 16, 44100, Constant(2 * 768 * 40, 8000)));
        s.Set(PARAMETER_SPEED, c.speed_before);
        Play(s.m_Instance);
        Update();
        Update();
        Pause(s.m_Instance, true);
        Update();
        Pause(s.m_Instance, false);
        s.Set(PARAMETER_SPEED, c.speed_after);
        Update();
        Update();
        EXPECT_TRUE(IsPlaying(s.m_Instance)) << c.speed_before << " -> " << c.speed_after;
        PlayOut(s.m_Instance, 2000);
        EXPECT_FALSE(IsPlaying(s.m_Instance));
    }
}

// Replacing the bytes of a playing sound: the open instance keeps reading the bytes it opened over,
// a new instance plays the new ones.
TEST_F(Mixer, HotReloadWhilePlaying)
{
    std::vector<int> old_source = Pattern(3000);
    ScopedSound s(MakeWav(1, 16, 44100, old_source));
    s.Set(PARAMETER_PAN, -1.0f);
    Play(s.m_Instance);
    Update();
    std::string fresh = MakeWav(1, 16, 44100, Constant(3000, 77));
    ASSERT_EQ(RESULT_OK, SetSoundData(s.m_Data, fresh.data(), (uint32_t)fresh.size()));
    PlayOut(s.m_Instance);
    std::vector<int16_t> left = GetRecorder().Channel(0);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(old_source[i], left[i]) << "frame " << i;

    HSoundInstance second = 0;
    ASSERT_EQ(RESULT_OK, NewSoundInstance(s.m_Data, &second));
    float pan[4] = { -1, 0, 0, 0 };
    SetParameter(second, PARAMETER_PAN, pan);
    GetRecorder().Clear();
    Play(second);
    Update();
    EXPECT_EQ(77, GetRecorder().Channel(0)[0]);
    DeleteSoundInstance(second);
}

// Layouts the mixer cannot play stop the instance with a result, never a crash.
TEST_F(Mixer, UnplayableLayoutsStop)
{
    struct Case { uint16_t channels; uint16_t bits; uint32_t rate; };
    const Case cases[] = { { 3, 16, 44100 }, { 1, 24, 44100 }, { 1, 16, 96000 }, { 0, 16, 44100 }, { 2, 0, 44100 } };
    for (const Case& c : cases)
    {
        std::string wav = MakeWav(c.channels, c.bits == 24 ? 16 : c.bits, c.rate, Constant(600, 5));
        // patch channels and bits in the "fmt " chunk as the case says
        wav[22] = (char)c.channels;
        wav[34] = (char)c.bits;
        ScopedSound s(wav);
        ASSERT_EQ(RESULT_OK, s.m_InstanceResult);
        Play(s.m_Instance);
        Update();
        EXPECT_FALSE(IsPlaying(s.m_Instance)) << c.channels << " " << c.bits << " " << c.rate;
    }
}

// With the system gone, every operation is a harmless no-op with a result code.
TEST(SoundWithoutSystem, EveryCallReturns)
{
    ASSERT_FALSE(IsInitialized());
    HSoundData data = (HSoundData)1;
    std::string wav = MakeWav(1, 16, 44100, Constant(10, 1));
    EXPECT_EQ(RESULT_INIT_ERROR, NewSoundData(wav.data(), (uint32_t)wav.size(), SOUND_DATA_TYPE_WAV, &data, 1));
    EXPECT_EQ(0, data);
    HSoundInstance instance = (HSoundInstance)1;
    EXPECT_EQ(RESULT_INIT_ERROR, NewSoundInstance(0, &instance));
    EXPECT_EQ(0, instance);
    float v[4] = { 1, 0, 0, 0 };
    EXPECT_EQ(RESULT_INIT_ERROR, SetSoundData(0, wav.data(), 1));
    EXPECT_EQ(RESULT_INIT_ERROR, DeleteSoundData(0));
    EXPECT_EQ(RESULT_INIT_ERROR, DeleteSoundInstance(0));
    EXPECT_EQ(RESULT_INIT_ERROR, Play(0));
    EXPECT_EQ(RESULT_INIT_ERROR, Stop(0));
    EXPECT_EQ(RESULT_INIT_ERROR, Pause(0, true));
    EXPECT_FALSE(IsPlaying(0));
    EXPECT_EQ(RESULT_INIT_ERROR, SetLooping(0, true, -1));
    EXPECT_EQ(RESULT_INIT_ERROR, SetParameter(0, PARAMETER_GAIN, v));
    EXPECT_EQ(RESULT_INIT_ERROR, SetInstanceGroup(0, "master"));
    EXPECT_EQ(RESULT_INIT_ERROR, AddGroup("music"));
    EXPECT_EQ(RESULT_INIT_ERROR, SetGroupGain(MASTER_GROUP_HASH, 1));
    float a, b;
    EXPECT_EQ(RESULT_INIT_ERROR, GetGroupGain(MASTER_GROUP_HASH, &a));
    EXPECT_EQ(RESULT_INIT_ERROR, GetGroupRMS(MASTER_GROUP_HASH, 1, &a, &b));
    EXPECT_EQ(RESULT_INIT_ERROR, GetGroupPeak(MASTER_GROUP_HASH, 1, &a, &b));
    uint32_t count = 4;
    zvhash_t hashes[4];
    EXPECT_EQ(RESULT_INIT_ERROR, GetGroupHashes(&count, hashes));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(RESULT_INIT_ERROR, Update());
    EXPECT_EQ(RESULT_INIT_ERROR, Pause(true));
    EXPECT_EQ(INVALID_PLAY_ID, GetAndIncreasePlayCounter());
    EXPECT_FALSE(IsMusicPlaying());
    OnWindowFocus(false);
    EXPECT_EQ(0u, GetSoundResourceSize(0));
    EXPECT_EQ(RESULT_OK, Finalize());
}

TEST(SoundInitialize, UnknownDeviceAndLimits)
{
    InitializeParams params;
    params.m_OutputDevice = "no-such-device";
    EXPECT_EQ(RESULT_DEVICE_NOT_FOUND, Initialize(0, &params));
    EXPECT_FALSE(IsInitialized());
    EXPECT_EQ(RESULT_OK, Finalize());

    // Defaults: 256 instances with frame buffers for five output buffers, 128 data slots.
    RegisterRecordingDevice();
    params.m_OutputDevice = "recording";
    params.m_UseThread = false;
    params.m_MasterGain = 0.25f;
    ASSERT_EQ(RESULT_OK, Initialize(0, &params));
    EXPECT_EQ(256u, g_SoundSystem->m_Instances.Size());
    EXPECT_EQ(128u, g_SoundSystem->m_SoundData.Size());
    EXPECT_EQ(0.25f, FindGroup(MASTER_GROUP_HASH)->m_Gain.m_Current);
    EXPECT_EQ(RESULT_NOTHING_TO_PLAY, Update());
    EXPECT_EQ(RESULT_OK, Finalize());
}

namespace
{
    // A device that counts its opens and closes, notes the thread that opened it, and can fail.
    struct Counted
    {
        int             m_Opens = 0;
        int             m_Closes = 0;
        bool            m_Fail = false;
        std::thread::id m_OpenedOn;
    };
    Counted g_Counted;

    Result CountedOpen(const OpenDeviceParams* params, HDevice* device)
    {
        ++g_Counted.m_Opens;
        g_Counted.m_OpenedOn = std::this_thread::get_id();
        if (g_Counted.m_Fail)
            return RESULT_UNKNOWN_ERROR;
        return RecordingOpen(params, device);
    }

    void CountedClose(HDevice)
    {
        ++g_Counted.m_Closes;
    }

    void RegisterCountedDevice()
    {
        static DeviceType type = { "counted", CountedOpen, CountedClose, RecordingQueue, RecordingFreeBufferSlots,
                                   RecordingDeviceInfo, RecordingStart, RecordingStop, 0 };
        static bool registered = false;
        if (!registered)
            RegisterDevice(&type);
        registered = true;
    }
}

// A device opened early, on a thread of its own, is the one the next Initialize for it takes, and
// its failure that Initialize's; any other end closes it, once.
TEST(SoundInitialize, DeviceOpenedEarly)
{
    RegisterRecordingDevice();
    RegisterCountedDevice();
    struct Case
    {
        const char* m_What;
        bool        m_Fail;
        const char* m_Initialize; // 0: Finalize without Initialize
        Result      m_Result;
        int         m_Opens, m_ClosesBeforeFinalize;
    };
    const Case cases[] = {
        { "taken by Initialize", false, "counted", RESULT_OK, 1, 0 },
        { "its failure is Initialize's", true, "counted", RESULT_UNKNOWN_ERROR, 1, 0 },
        { "another device is initialised", false, "recording", RESULT_OK, 1, 1 },
        { "start-up ends before Initialize", false, 0, RESULT_OK, 1, 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        g_Counted = Counted();
        g_Counted.m_Fail = c.m_Fail;
        InitializeParams params;
        params.m_OutputDevice = "counted";
        params.m_UseThread = false;
        BeginOpenDevice(&params);
        if (c.m_Initialize)
        {
            params.m_OutputDevice = c.m_Initialize;
            EXPECT_EQ(c.m_Result, Initialize(0, &params));
            EXPECT_EQ(c.m_Result == RESULT_OK, IsInitialized());
            EXPECT_EQ(c.m_ClosesBeforeFinalize, g_Counted.m_Closes);
        }
        EXPECT_EQ(RESULT_OK, Finalize());
        EXPECT_EQ(c.m_Opens, g_Counted.m_Opens);
        EXPECT_NE(std::this_thread::get_id(), g_Counted.m_OpenedOn) << "opened on a thread of its own";
        EXPECT_EQ(c.m_Fail ? 0 : 1, g_Counted.m_Closes);
        EXPECT_FALSE(IsInitialized());
    }
}
