// Helpers of the sound tests: WAV bytes made from sample values, and the output device "recording",
// which keeps every buffer the mixer queues so that tests see the mixed output itself.
#ifndef SOUND_TEST_SOUND_TEST_UTIL_H
#define SOUND_TEST_SOUND_TEST_UTIL_H

#include <stdint.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "sound/sound.h"

namespace zvSoundTest
{
    // Stores the low byte first whatever the host's byte order, as RIFF files need: 44100 (0xAC44)
    // becomes 44 AC 00 00.
    inline void PutU32(std::string* s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s->push_back((char)((v >> (8 * i)) & 0xFF));
    }

    // Also stores 16-bit samples: MakeWav casts -2 to 0xFFFE, which lands here as FE FF.
    inline void PutU16(std::string* s, uint16_t v)
    {
        s->push_back((char)(v & 0xFF));
        s->push_back((char)(v >> 8));
    }

    // A PCM WAV file: samples are interleaved values, stored as unsigned bytes for 8 bits.
    inline std::string MakeWav(uint16_t channels, uint16_t bits, uint32_t rate, const std::vector<int>& samples,
                               uint16_t format = 1)
    {
        std::string data;
        for (int v : samples)
        {
            // Bit depths other than 8 take two bytes per sample, while the header uses bits as
            // given, so the two agree for 8 and 16.
            if (bits == 8)
                data.push_back((char)(uint8_t)v);
            else
                PutU16(&data, (uint16_t)(int16_t)v);
        }
        std::string s = "RIFF";
        // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8
        // for the data header make 36. Ten 8-bit samples give 46 in a file of 54 bytes.
        PutU32(&s, (uint32_t)(36 + data.size()));
        s += "WAVEfmt ";
        PutU32(&s, 16);
        PutU16(&s, format);
        PutU16(&s, channels);
        PutU32(&s, rate);
        // Bytes per second, then bytes per frame: 16-bit stereo at 44100 gives 176400 and 4.
        PutU32(&s, rate * channels * bits / 8);
        PutU16(&s, (uint16_t)(channels * bits / 8));
        PutU16(&s, bits);
        s += "data";
        PutU32(&s, (uint32_t)data.size());
        return s + data;
    }

    // The recording device: a fixed number of free buffers per mix pass, every queued buffer kept.
    struct Recorder
    {
        // Guards m_Buffers, which the mixer thread appends to while a test reads when use_thread
        // is set.
        std::mutex                         m_Mutex;
        std::vector<std::vector<int16_t> > m_Buffers;
        // Queueing does not lower this, so the device never fills up and every pass is offered the
        // same number of buffers.
        uint32_t                           m_FreeSlots = 1;
        // Keeps its value across InitializeRecording, which resets the other fields, so a changed
        // rate carries over to later tests in the process.
        uint32_t                           m_MixRate = 44100;
        uint32_t                           m_Starts = 0;

        // Left or right channel of every recorded buffer, in order.
        std::vector<int16_t> Channel(int channel)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            std::vector<int16_t> out;
            for (const std::vector<int16_t>& b : m_Buffers)
                for (size_t i = channel; i < b.size(); i += 2)
                    out.push_back(b[i]);
            return out;
        }
        size_t BufferCount()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Buffers.size();
        }
        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Buffers.clear();
        }
    };

    // The static in an inline function is one object for the whole program, so the device
    // callbacks and the tests reach the same recording.
    inline Recorder& GetRecorder()
    {
        static Recorder recorder;
        return recorder;
    }

    inline zvSound::Result RecordingOpen(const zvSound::OpenDeviceParams*, zvSound::HDevice* device)
    {
        *device = &GetRecorder();
        return zvSound::RESULT_OK;
    }
    // Nothing is freed or cleared, so the recorded buffers can still be read after the device is
    // closed.
    inline void RecordingClose(zvSound::HDevice) {}
    inline zvSound::Result RecordingQueue(zvSound::HDevice device, const int16_t* frames, uint32_t frame_count)
    {
        Recorder* r = (Recorder*)device;
        std::lock_guard<std::mutex> lock(r->m_Mutex);
        // Frames are interleaved stereo, hence two samples each. They are copied, so the record
        // does not depend on the caller's memory after the call.
        r->m_Buffers.push_back(std::vector<int16_t>(frames, frames + frame_count * 2));
        return zvSound::RESULT_OK;
    }
    inline uint32_t RecordingFreeBufferSlots(zvSound::HDevice device)
    {
        return ((Recorder*)device)->m_FreeSlots;
    }
    inline void RecordingDeviceInfo(zvSound::HDevice device, zvSound::DeviceInfo* info)
    {
        info->m_MixRate = ((Recorder*)device)->m_MixRate;
    }
    inline void RecordingStart(zvSound::HDevice device)
    {
        ++((Recorder*)device)->m_Starts;
    }
    inline void RecordingStop(zvSound::HDevice) {}

    // Registers "recording" once per process.
    inline void RegisterRecordingDevice()
    {
        // Static because registration gets a pointer to it, which has to stay valid after this
        // function returns. The entries are positional and must follow the member order of
        // DeviceType.
        static zvSound::DeviceType type = {
            "recording", RecordingOpen, RecordingClose, RecordingQueue, RecordingFreeBufferSlots,
            RecordingDeviceInfo, RecordingStart, RecordingStop, 0,
        };
        static bool registered = false;
        if (!registered)
        {
            zvSound::RegisterDevice(&type);
            registered = true;
        }
    }

    // The sound system over the recording device, mixing only inside Update unless use_thread.
    inline zvSound::Result InitializeRecording(bool use_thread = false, uint32_t free_slots = 1, uint32_t max_instances = 32)
    {
        // The device must be registered before Initialize looks for its name, and the recorder is
        // reset first because a mixer thread may queue buffers as soon as it starts.
        RegisterRecordingDevice();
        Recorder& r = GetRecorder();
        r.Clear();
        r.m_FreeSlots = free_slots;
        r.m_Starts = 0;
        zvSound::InitializeParams params;
        params.m_OutputDevice = "recording";
        params.m_UseThread = use_thread;
        params.m_MaxInstances = max_instances;
        return zvSound::Initialize(0, &params);
    }

    // One play of WAV bytes: sound data and an instance, released at the end of the scope.
    struct ScopedSound
    {
        ScopedSound(const std::string& bytes, zvSound::SoundDataType type = zvSound::SOUND_DATA_TYPE_WAV)
        {
            m_DataResult = zvSound::NewSoundData(bytes.data(), (uint32_t)bytes.size(), type, &m_Data, zvHashString64("test"));
            // Passes a data failure on, so a test that checks only m_InstanceResult sees it too.
            m_InstanceResult = m_Data ? zvSound::NewSoundInstance(m_Data, &m_Instance) : m_DataResult;
        }
        ~ScopedSound()
        {
            // The instance goes before the data it plays. Either handle is still 0 if its creation
            // failed and is then skipped.
            if (m_Instance)
            {
                zvSound::Stop(m_Instance);
                zvSound::DeleteSoundInstance(m_Instance);
            }
            if (m_Data)
                zvSound::DeleteSoundData(m_Data);
        }
        void Set(zvSound::Parameter p, float v)
        {
            // Parameters are passed as four floats; a single value goes in the first.
            float value[4] = { v, 0, 0, 0 };
            zvSound::SetParameter(m_Instance, p, value);
        }
        zvSound::HSoundData     m_Data = 0;
        zvSound::HSoundInstance m_Instance = 0;
        zvSound::Result         m_DataResult;
        zvSound::Result         m_InstanceResult;
    };
}

#endif
