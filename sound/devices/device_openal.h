// The OpenAL output device "default": one device, one context, one source, and a fixed set of buffer
// names that cycle between the free list and the source's queue. Its record is visible to the module's
// own tests; everything else reaches it through its zvSound::DeviceType.
#ifndef SOUND_DEVICES_DEVICE_OPENAL_H
#define SOUND_DEVICES_DEVICE_OPENAL_H

#include <AL/al.h>
#include <AL/alc.h>

#include "sound/sound.h"
#include "zvsdk/zvlib/array.h"

namespace zvDeviceOpenAL
{
    struct OpenALDevice
    {
        OpenALDevice() : m_Device(0), m_Context(0), m_Source(0), m_MixRate(0), m_QueueFailures(0) {}
        ALCdevice*       m_Device;
        ALCcontext*      m_Context;
        zvArray<ALuint>  m_Buffers;        // names free to fill (capacity = buffer count)
        ALuint           m_Source;
        uint32_t         m_MixRate;
        // Mixed buffers that never reached the source; the first one is logged.
        uint32_t         m_QueueFailures;
    };

    // Bounds of the wait for queued buffers when closing: 1000 turns of 10 ms.
    static const uint32_t CLOSE_WAIT_TURNS = 1000;
    static const uint32_t CLOSE_WAIT_SLEEP_US = 10000;

    // The registered type, for the module's tests.
    zvSound::DeviceType* GetDeviceType();
}

#endif
