// The OpenAL device on OpenAL Soft's null backend, which consumes queued buffers in real time.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "sound/devices/device_openal.h"
#include "sound/sound_private.h"
#include "sound/test/openal_test_util.h"
#include "sound/test/sound_test_util.h"
#include "zvsdk/zvlib/time.h"

using namespace zvSoundTest;

namespace
{
    // Drives the OpenAL device at two levels without sound hardware: directly through its
    // DeviceType functions, and through the whole sound system mixing into it. A global object
    // selects the backend during static initialisation, so the environment is set before main and
    // before OpenAL Soft reads it on first use. The fixture opens a device but leaves it stopped,
    // because queueing and reading the source state need the context that starting makes current,
    // and each test chooses that moment. Buffers drain in real time, so the tests bound their
    // waits instead of expecting exact timings.
    struct NullBackend
    {
        NullBackend()
        {
            unsetenv("ALSOFT_CONF");
            setenv("ALSOFT_DRIVERS", "null", 1);
        }
    } g_NullBackend;

    struct OpenAL : public ::testing::Test
    {
        void SetUp() override
        {
            zvSound::OpenDeviceParams params;
            params.m_BufferCount = 6;
            params.m_FrameCount = 768;
            ASSERT_EQ(zvSound::RESULT_OK, m_Type->m_Open(&params, &m_Device));
            // One buffer's worth: 768 frames of two interleaved samples make 1536 values, while
            // m_Queue is passed the frame count, 768.
            m_Frames.assign(768 * 2, 1000);
        }
        void TearDown() override
        {
            // gtest runs TearDown even when the assertion in SetUp fails, so there may be no
            // device here. A test that closes the device itself must zero m_Device, or it would be
            // closed twice.
            if (m_Device)
                m_Type->m_Close(m_Device);
        }
        zvDeviceOpenAL::OpenALDevice* Device() { return (zvDeviceOpenAL::OpenALDevice*)m_Device; }
        // Queries the current context, so call it only after m_DeviceStart. Without a context the
        // state stays 0, which equals neither AL_PLAYING nor AL_STOPPED.
        ALint SourceState()
        {
            ALint state = 0;
            alGetSourcei(Device()->m_Source, AL_SOURCE_STATE, &state);
            return state;
        }
        zvSound::DeviceType* m_Type = zvDeviceOpenAL::GetDeviceType();
        zvSound::HDevice m_Device = 0;
        std::vector<int16_t> m_Frames;
    };
}

// Closing with all six buffers queued waits for them (about 104 ms of sound), logging while it waits.
TEST_F(OpenAL, CloseDrainsQueuedBuffers)
{
    LogCapture log;
    m_Type->m_DeviceStart(m_Device);
    ASSERT_EQ(6u, m_Type->m_FreeBufferSlots(m_Device));
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(zvSound::RESULT_OK, m_Type->m_Queue(m_Device, m_Frames.data(), 768));
    EXPECT_EQ(0u, m_Type->m_FreeBufferSlots(m_Device));
    EXPECT_EQ(AL_PLAYING, SourceState());
    uint64_t start = zvTime::GetTime();
    m_Type->m_Close(m_Device);
    m_Device = 0;
    uint64_t elapsed = zvTime::GetTime() - start;
    EXPECT_LT(elapsed, 2000000u); // far below the ten seconds after which closing gives up
    EXPECT_GE(log.Count("INFO:SOUND: Waiting for OpenAL device to complete"), 1);
    EXPECT_EQ(0, log.Count("Still buffers in OpenAL. Bailing."));
}

// A source that ran dry is started again by the next queued buffer.
TEST_F(OpenAL, StarvedSourceRestarts)
{
    m_Type->m_DeviceStart(m_Device);
    ASSERT_EQ(zvSound::RESULT_OK, m_Type->m_Queue(m_Device, m_Frames.data(), 768));
    uint32_t free_slots = 0;
    // One buffer lasts about 17 ms (768 / 44100 s), so a few 5 ms sleeps are normally enough. The
    // cap of 200 turns ends the wait after roughly a second if the buffer never comes back.
    for (int i = 0; i < 200 && free_slots < 6; ++i)
    {
        zvTime::Sleep(5000);
        free_slots = m_Type->m_FreeBufferSlots(m_Device);
    }
    ASSERT_EQ(6u, free_slots);
    EXPECT_EQ(AL_STOPPED, SourceState());
    ASSERT_EQ(zvSound::RESULT_OK, m_Type->m_Queue(m_Device, m_Frames.data(), 768));
    EXPECT_EQ(AL_PLAYING, SourceState());
}

// A buffer that cannot be queued is counted and logged once, and its name stays free.
TEST_F(OpenAL, FailedQueueCountedAndLoggedOnce)
{
    LogCapture log;
    // not started: no context is current
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(zvSound::RESULT_INIT_ERROR, m_Type->m_Queue(m_Device, m_Frames.data(), 768));
    EXPECT_EQ(3u, Device()->m_QueueFailures);
    EXPECT_EQ(1, log.Count("Failed to queue a sound buffer"));
    m_Type->m_DeviceStart(m_Device);
    // All six names must still be there after three failed calls; a name lost on each failure
    // would leave three.
    EXPECT_EQ(6u, m_Type->m_FreeBufferSlots(m_Device));
    m_Type->m_DeviceStop(m_Device);
}

// The first mix pass after start finds six free buffers and queues them all.
TEST(OpenALSystem, FirstPassQueuesAllBuffers)
{
    zvSound::InitializeParams params;
    params.m_UseThread = false;
    ASSERT_EQ(zvSound::RESULT_OK, zvSound::Initialize(0, &params));
    {
        // The inner scope destroys the sound before Finalize. One second of source is 44100
        // frames, well over the 6 * 768 = 4608 that the first pass needs, so the data cannot run
        // out first.
        ScopedSound s(MakeWav(1, 16, 44100, std::vector<int>(44100, 500)));
        ASSERT_EQ(zvSound::RESULT_OK, zvSound::Play(s.m_Instance));
        EXPECT_EQ(zvSound::RESULT_OK, zvSound::Update());
        zvDeviceOpenAL::OpenALDevice* device = (zvDeviceOpenAL::OpenALDevice*)zvSound::g_SoundSystem->m_Device;
        // m_Buffers holds the free names, so size 0 means all six are queued.
        EXPECT_EQ(0u, device->m_Buffers.Size());
        EXPECT_EQ(0u, device->m_QueueFailures);
    }
    EXPECT_EQ(zvSound::RESULT_OK, zvSound::Finalize());
}

// The mixer thread against the main thread's plays, stops, parameter and group gain changes
// (run under ThreadSanitizer by `make test-tsan`).
TEST(OpenALSystem, ThreadedPlayStopAndChanges)
{
    zvSound::InitializeParams params;
    params.m_MaxInstances = 16;
    ASSERT_EQ(zvSound::RESULT_OK, zvSound::Initialize(0, &params));
    ASSERT_EQ(zvSound::RESULT_OK, zvSound::AddGroup("sfx"));
    std::vector<int> samples;
    for (int i = 0; i < 4000; ++i)
        samples.push_back((i % 100) * 300 - 15000);
    std::string wav = MakeWav(1, 16, 22050, samples);
    zvSound::HSoundData data = 0;
    ASSERT_EQ(zvSound::RESULT_OK, zvSound::NewSoundData(wav.data(), (uint32_t)wav.size(), zvSound::SOUND_DATA_TYPE_WAV, &data, 1));
    zvSound::HSoundInstance instances[8] = {};
    uint64_t end = zvTime::GetTime() + 300000;
    for (uint32_t turn = 0; zvTime::GetTime() < end; ++turn)
    {
        // Eight slots are reused in turn, so at most 8 of the 16 instances exist at once. Slot and
        // turn have the same parity, which puts odd slots in "sfx" and even ones in "master".
        zvSound::HSoundInstance& instance = instances[turn % 8];
        if (instance && !zvSound::IsPlaying(instance))
        {
            zvSound::DeleteSoundInstance(instance);
            instance = 0;
        }
        if (!instance)
        {
            ASSERT_EQ(zvSound::RESULT_OK, zvSound::NewSoundInstance(data, &instance));
            zvSound::SetInstanceGroup(instance, turn % 2 ? "sfx" : "master");
            zvSound::SetLooping(instance, turn % 3 == 0, 1);
            zvSound::Play(instance);
        }
        // Runs from 0 to 2 in steps of a third, so zero and values above 1 reach the setters while
        // the mixer is running.
        float value[4] = { (float)(turn % 7) / 3.0f, 0, 0, 0 };
        zvSound::SetParameter(instance, (zvSound::Parameter)(turn % 3), value);
        zvSound::SetGroupGain(zvHashString64("sfx"), (float)(turn % 5) / 4.0f);
        if (turn % 11 == 0)
            zvSound::Stop(instance);
        if (turn % 13 == 0)
            zvSound::Pause(instance, turn % 2 == 0);
        // Toggles the whole system: turns 0 to 16 run paused, 17 to 33 unpaused, and so on.
        if (turn % 17 == 0)
            zvSound::Pause(turn % 2 == 0);
        float l, r;
        zvSound::GetGroupRMS(zvSound::MASTER_GROUP_HASH, 0.1f, &l, &r);
        zvSound::Update();
        zvTime::Sleep(1000);
    }
    // The loop can end during a paused stretch, so the pause is lifted before teardown.
    zvSound::Pause(false);
    for (zvSound::HSoundInstance instance : instances)
    {
        if (instance)
        {
            zvSound::Stop(instance);
            zvSound::DeleteSoundInstance(instance);
        }
    }
    // Deleted last because the instances play from this data.
    zvSound::DeleteSoundData(data);
    EXPECT_EQ(zvSound::RESULT_OK, zvSound::Finalize());
}
