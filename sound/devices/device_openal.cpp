// The OpenAL output device "default": the mixer's 16-bit stereo buffers queued on one source.
#include <assert.h>

#include "sound/devices/device_openal.h"
#include "zvsdk/zvlib/time.h"

#define ZV_LOG_DOMAIN "SOUND"
#include "zvsdk/zvlib/log.h"

namespace zvSound
{
    extern const int g_DefaultSoundDeviceLinked = 1;
}

namespace zvDeviceOpenAL
{
    // Logs an OpenAL error when there is one; true when there was.
    static bool CheckAndPrintError()
    {
        ALenum error = alGetError();
        if (error == AL_NO_ERROR)
            return false;
        const ALchar* text = alGetString(error);
        ZV_LOG_ERROR("\t%s", text ? text : "unknown OpenAL error");
        return true;
    }

    // Builds the device in dependency order; each failure undoes the earlier steps in reverse, and
    // *device is written only on the way to RESULT_OK.
    static zvSound::Result DeviceOpenALOpen(const zvSound::OpenDeviceParams* params, zvSound::HDevice* device)
    {
        assert(params);
        assert(device);
        ALCdevice* al_device = alcOpenDevice(0);
        if (!al_device)
        {
            ZV_LOG_ERROR("Failed to create OpenAL device");
            return zvSound::RESULT_UNKNOWN_ERROR;
        }
        ALCcontext* context = alcCreateContext(al_device, 0);
        if (!context)
        {
            ZV_LOG_ERROR("Failed to create OpenAL context");
            alcCloseDevice(al_device);
            return zvSound::RESULT_UNKNOWN_ERROR;
        }
        if (!alcMakeContextCurrent(context))
        {
            ZV_LOG_ERROR("Failed to make OpenAL context current");
            // The context goes before its device, since alcCloseDevice fails on a device that
            // still has contexts.
            alcDestroyContext(context);
            alcCloseDevice(al_device);
            return zvSound::RESULT_UNKNOWN_ERROR;
        }

        OpenALDevice* openal = new OpenALDevice();
        openal->m_Device = al_device;
        openal->m_Context = context;
        // Every generated name starts on the free list, so a full array means that no buffer is
        // with the source. DeviceOpenALClose waits for exactly that.
        openal->m_Buffers.SetCapacity(params->m_BufferCount);
        openal->m_Buffers.SetSize(params->m_BufferCount);
        if (params->m_BufferCount > 0)
            alGenBuffers((ALsizei)params->m_BufferCount, openal->m_Buffers.Begin());
        CheckAndPrintError();
        alGenSources(1, &openal->m_Source);
        CheckAndPrintError();
        // DeviceOpenALDeviceInfo reports this rate, Initialize makes it the mixer's, and
        // DeviceOpenALQueue passes it to alBufferData, so mixing and playback agree.
        openal->m_MixRate = 44100;
        *device = openal;

        // The device opens stopped: with no current context, DeviceOpenALQueue answers
        // RESULT_INIT_ERROR until DeviceOpenALStart has run.
        alcMakeContextCurrent(0);
        return zvSound::RESULT_OK;
    }

    static void DeviceOpenALDeviceInfo(zvSound::HDevice device, zvSound::DeviceInfo* info)
    {
        assert(device);
        assert(info);
        info->m_MixRate = ((OpenALDevice*)device)->m_MixRate;
    }

    static void DeviceOpenALStart(zvSound::HDevice device)
    {
        assert(device);
        if (!alcMakeContextCurrent(((OpenALDevice*)device)->m_Context))
            ZV_LOG_ERROR("Failed to restart OpenAL device, could not enable context!");
    }

    static void DeviceOpenALStop(zvSound::HDevice device)
    {
        assert(device);
        if (!alcMakeContextCurrent(0))
            ZV_LOG_ERROR("Failed to stop OpenAL device, could not disable context!");
    }

    // Moves the names of buffers the source has finished with back to the free list. The device's
    // context must be current. The Full test keeps Push within the fixed capacity, and a name
    // whose unqueue fails is not pushed, as the source may still hold it.
    static void UnqueueProcessed(OpenALDevice* openal)
    {
        ALint processed = 0;
        alGetSourcei(openal->m_Source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && !openal->m_Buffers.Full())
        {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(openal->m_Source, 1, &buffer);
            if (!CheckAndPrintError())
                openal->m_Buffers.Push(buffer);
        }
    }

    // Reclaims finished buffers before counting. DeviceOpenALQueue does not reclaim any itself, so
    // a caller that queued without asking here would run out of names.
    static uint32_t DeviceOpenALFreeBufferSlots(zvSound::HDevice device)
    {
        assert(device);
        OpenALDevice* openal = (OpenALDevice*)device;
        UnqueueProcessed(openal);
        return openal->m_Buffers.Size();
    }

    // The post-increment lets only the first failure be logged while the count goes on; a device
    // failing on each pass would otherwise fill the log.
    static void CountQueueFailure(OpenALDevice* openal)
    {
        if (openal->m_QueueFailures++ == 0)
            ZV_LOG_ERROR("Failed to queue a sound buffer on the OpenAL source; later failures are counted only");
    }

    static zvSound::Result DeviceOpenALQueue(zvSound::HDevice device, const int16_t* frames, uint32_t frame_count)
    {
        assert(device);
        assert(frames);
        OpenALDevice* openal = (OpenALDevice*)device;
        ALCcontext* current = alcGetCurrentContext();
        // alGetError clears what it returns, so this drops any error left by earlier calls and the
        // checks below speak only for this buffer.
        CheckAndPrintError();
        if (current != openal->m_Context)
        {
            CountQueueFailure(openal);
            return zvSound::RESULT_INIT_ERROR;
        }
        if (openal->m_Buffers.Empty())
        {
            CountQueueFailure(openal);
            return zvSound::RESULT_OUT_OF_BUFFERS;
        }
        ALuint buffer = openal->m_Buffers[0];
        // The name leaves the free list before it is filled; from here it must end up either in
        // the source's queue or back on the list.
        openal->m_Buffers.EraseSwap(0);

        // A stereo 16-bit frame is 4 bytes: 768 frames make 3072 bytes, about 17.4 ms at 44100 Hz.
        // alBufferData copies them, so the caller may reuse frames at once.
        alBufferData(buffer, AL_FORMAT_STEREO16, frames, (ALsizei)(frame_count * 4), (ALsizei)openal->m_MixRate);
        bool failed = CheckAndPrintError();
        if (!failed)
        {
            alSourceQueueBuffers(openal->m_Source, 1, &buffer);
            failed = CheckAndPrintError();
        }
        if (failed)
        {
            // A name that never reached the queue never comes back as processed: keep it free.
            openal->m_Buffers.Push(buffer);
            CountQueueFailure(openal);
            return zvSound::RESULT_UNKNOWN_ERROR;
        }

        ALint state = 0;
        alGetSourcei(openal->m_Source, AL_SOURCE_STATE, &state);
        CheckAndPrintError();
        // Never started, or starved because the queue ran empty.
        if (state != AL_PLAYING)
            alSourcePlay(openal->m_Source);
        return zvSound::RESULT_OK;
    }

    static void DeviceOpenALClose(zvSound::HDevice device)
    {
        if (!device)
            return;
        OpenALDevice* openal = (OpenALDevice*)device;
        // DeviceOpenALStop may have left no current context, and the AL calls below act on the
        // current one.
        alcMakeContextCurrent(openal->m_Context);

        // Lets queued audio play to its end. The loop ends when all names are free again, or gives
        // up after about ten seconds (1001 sleeps of 10 ms), and the rest is cut off.
        uint32_t turns = 0;
        while (!openal->m_Buffers.Full())
        {
            UnqueueProcessed(openal);
            if (openal->m_Buffers.Full())
                break;
            if (turns > CLOSE_WAIT_TURNS)
            {
                ZV_LOG_ERROR("Still buffers in OpenAL. Bailing.");
                break;
            }
            if (turns % 10 == 0)
                ZV_LOG_INFO("Waiting for OpenAL device to complete");
            ++turns;
            zvTime::Sleep(CLOSE_WAIT_SLEEP_US);
        }

        alSourceStop(openal->m_Source);
        // Stopping marks every queued buffer processed: take them back so that all names are deleted.
        UnqueueProcessed(openal);
        // The source goes first, because a buffer still attached to a source cannot be deleted.
        alDeleteSources(1, &openal->m_Source);
        if (!openal->m_Buffers.Empty())
            alDeleteBuffers((ALsizei)openal->m_Buffers.Size(), openal->m_Buffers.Begin());
        CheckAndPrintError();

        // The context is released first, as a current context must not be destroyed.
        if (alcMakeContextCurrent(0))
        {
            alcDestroyContext(openal->m_Context);
            if (!alcCloseDevice(openal->m_Device))
                ZV_LOG_ERROR("Failed to close OpenAL device");
        }
        else
        {
            ZV_LOG_ERROR("Failed to make OpenAL context current");
        }
        delete openal;
    }

    // The values follow the field order of zvSound::DeviceType. The last is m_Next, which
    // RegisterDevice overwrites; the list keeps a pointer to this record, hence its static
    // lifetime.
    static zvSound::DeviceType g_DefaultDevice = {
        "default",
        DeviceOpenALOpen,
        DeviceOpenALClose,
        DeviceOpenALQueue,
        DeviceOpenALFreeBufferSlots,
        DeviceOpenALDeviceInfo,
        DeviceOpenALStart,
        DeviceOpenALStop,
        0,
    };

    zvSound::DeviceType* GetDeviceType()
    {
        return &g_DefaultDevice;
    }

    static struct DefaultSoundDevice
    {
        DefaultSoundDevice() { zvSound::RegisterDevice(&g_DefaultDevice); }
    } g_DefaultSoundDevice;
}
