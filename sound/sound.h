// zvSound: the process-wide sound system. It mixes sound instances (voices over encoded WAV or Ogg
// Vorbis sound data held in memory) through up to 32 named gain groups into interleaved signed 16-bit
// stereo buffers, and queues them on one output device.
//
// Lifecycle, in call order:
//   1. Output device types (RegisterDevice) and decoders (zvSoundCodec::RegisterDecoder) are pushed on
//      process-wide lists; the OpenAL device "default" and both decoders register themselves before main.
//   2. Initialize opens the named device, allocates every pool once (sound data, instances with their
//      frame buffers, decoders, output buffers), creates the "master" group and, unless told otherwise,
//      starts the mixer thread "sound" that runs one mix pass every 8 ms.
//   3. The game creates sound data (NewSoundData), instances over it (NewSoundInstance), sets gain, pan,
//      speed, looping and group, and plays them; Update is called once a frame (without the thread it
//      runs the mix pass itself).
//   4. Finalize stops the thread, closes the device and frees the pools.
//
// Without a system (Initialize failed, the usual case on a machine with no sound device, or after
// Finalize) every operation is a harmless no-op that returns RESULT_INIT_ERROR (Finalize and the
// queries that return plain values excepted), so a game runs on silently.
//
// Threads: the main thread calls every operation; the mixer thread runs the mix passes. They share one
// recursive mutex, taken by the mix pass and by the operations that change data, instances and groups.
#ifndef SOUND_SOUND_H
#define SOUND_SOUND_H

#include <stdint.h>

#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/hash.h"

namespace zvSound
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_OUT_OF_SOURCES = -1,
        RESULT_EFFECT_NOT_FOUND = -2,
        RESULT_OUT_OF_INSTANCES = -3,
        RESULT_RESOURCE_LEAK = -4,
        RESULT_OUT_OF_BUFFERS = -5,
        RESULT_INVALID_PROPERTY = -6,
        RESULT_UNKNOWN_SOUND_TYPE = -7,
        RESULT_INVALID_STREAM_DATA = -8,
        RESULT_OUT_OF_MEMORY = -9,
        RESULT_UNSUPPORTED = -10,
        RESULT_DEVICE_NOT_FOUND = -11,
        RESULT_OUT_OF_GROUPS = -12,
        RESULT_NO_SUCH_GROUP = -13,
        RESULT_NOTHING_TO_PLAY = -14,
        RESULT_INIT_ERROR = -15,
        RESULT_FINI_ERROR = -16,
        RESULT_UNKNOWN_ERROR = -1000,
    };

    const char* ResultToString(Result result);

    static const uint32_t MAX_GROUPS = 32;
    static const uint32_t GROUP_MEMORY_BUFFER_COUNT = 64;
    static const uint32_t INVALID_PLAY_ID = 0xFFFFFFFF;
    extern const zvhash_t MASTER_GROUP_HASH;

    struct InitializeParams
    {
        InitializeParams();
        const char* m_OutputDevice;  // name of the device type to open ("default")
        float       m_MasterGain;    // master gain when no configuration is given (1.0)
        uint32_t    m_MaxSoundData;  // sound data slots (128)
        uint32_t    m_MaxSources;    // not read (16)
        uint32_t    m_MaxBuffers;    // not read (32)
        uint32_t    m_BufferSize;    // not read (49152)
        uint32_t    m_FrameCount;    // stereo frames per output buffer, one mix (768)
        uint32_t    m_MaxInstances;  // sound instance slots, also the decoder capacity (256)
        bool        m_UseThread;     // mix on the thread "sound" (true)
    };

    void SetDefaultInitializeParams(InitializeParams* params);

    // Output devices: plug-ins behind a record of function pointers.
    typedef void* HDevice;

    struct OpenDeviceParams
    {
        OpenDeviceParams() : m_BufferCount(0), m_FrameCount(0) {}
        uint32_t m_BufferCount;
        uint32_t m_FrameCount;
    };

    struct DeviceInfo
    {
        uint32_t m_MixRate;
    };

    struct DeviceType
    {
        const char* m_Name;
        Result   (*m_Open)(const OpenDeviceParams* params, HDevice* device);
        void     (*m_Close)(HDevice device);
        // Interleaved signed 16-bit stereo frames.
        Result   (*m_Queue)(HDevice device, const int16_t* frames, uint32_t frame_count);
        // Buffers that may be queued now.
        uint32_t (*m_FreeBufferSlots)(HDevice device);
        void     (*m_DeviceInfo)(HDevice device, DeviceInfo* info);
        void     (*m_DeviceStart)(HDevice device);
        void     (*m_DeviceStop)(HDevice device);
        DeviceType* m_Next;
    };

    // Newest first; never emptied. Register before Initialize.
    void RegisterDevice(DeviceType* device);

    // Starts opening the device params->m_OutputDevice on a thread of its own, so that a slow search
    // for an output (no sound card: every backend is tried) overlaps the rest of start-up. The next
    // Initialize for the same device and frame count takes that device, or its failure; another
    // Initialize, or Finalize, waits for it and closes it.
    void   BeginOpenDevice(const InitializeParams* params);
    // config may be null: then the parameters' master gain and limits are used.
    Result Initialize(zvConfigFile::HConfig config, const InitializeParams* params);
    Result Finalize();
    // With the thread: the status of its last mix pass. Without: runs one mix pass here.
    Result Update();
    // With the thread the passes stop mixing while paused; without it nothing changes.
    Result Pause(bool pause);
    bool   IsInitialized();

    Result AddGroup(const char* name);
    bool   IsMusicPlaying();
    bool   IsPhoneCallActive();
    void   OnWindowFocus(bool focus);

    // Sound data and instances.
    enum SoundDataType
    {
        SOUND_DATA_TYPE_WAV = 0,
        SOUND_DATA_TYPE_OGG_VORBIS = 1,
    };

    enum Parameter
    {
        PARAMETER_GAIN = 0,
        PARAMETER_PAN = 1,
        PARAMETER_SPEED = 2,
        PARAMETER_MAX = 3,
    };

    typedef struct SoundData* HSoundData;
    typedef struct SoundInstance* HSoundInstance;

    // Copies the buffer. A full pool logs and returns RESULT_OUT_OF_INSTANCES with a null handle.
    Result NewSoundData(const void* buffer, uint32_t size, SoundDataType type, HSoundData* sound_data, zvhash_t name);
    // Replaces the bytes (hot reload). Instances already open keep reading the bytes they opened over
    // until they are deleted; instances made afterwards play the new bytes.
    Result SetSoundData(HSoundData sound_data, const void* buffer, uint32_t size);
    Result DeleteSoundData(HSoundData sound_data);
    uint32_t GetSoundResourceSize(HSoundData sound_data);

    Result NewSoundInstance(HSoundData sound_data, HSoundInstance* instance);
    Result DeleteSoundInstance(HSoundInstance instance);
    Result Play(HSoundInstance instance);
    // Rewinds the decoder; frames already decoded are still mixed out by the next pass.
    Result Stop(HSoundInstance instance);
    Result Pause(HSoundInstance instance, bool pause);
    bool   IsPlaying(HSoundInstance instance);
    Result SetLooping(HSoundInstance instance, bool looping, int8_t loopcounter);
    // Only value[0] is read. Gain: max(0, x); pan: -1 (left) to 1 (right); speed: 0 to 5. A playing
    // instance ramps gain and pan over the next mix pass, a stopped one jumps.
    Result SetParameter(HSoundInstance instance, Parameter parameter, const float value[4]);
    Result SetInstanceGroup(HSoundInstance instance, const char* group_name);
    Result SetInstanceGroup(HSoundInstance instance, zvhash_t group_hash);
    // Never hands out INVALID_PLAY_ID.
    uint32_t GetAndIncreasePlayCounter();

    // Groups.
    Result SetGroupGain(zvhash_t group_hash, float gain);
    Result GetGroupGain(zvhash_t group_hash, float* gain);
    // *count must be at least the number of groups; it becomes that number. Master first.
    Result GetGroupHashes(uint32_t* count, zvhash_t* hashes);
    // Levels of the group's mixed output over the last `window` seconds, 0 to 1 (0 for a window of 0
    // seconds or less).
    Result GetGroupRMS(zvhash_t group_hash, float window, float* left, float* right);
    Result GetGroupPeak(zvhash_t group_hash, float window, float* left, float* right);
}

#endif
