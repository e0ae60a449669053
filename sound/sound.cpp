// The sound system record: initialise parameters, the device registry, start-up and shutdown, the
// mixer thread, pausing, and the groups with the master group.
#include <assert.h>
#include <string.h>

#include "sound/sound_private.h"
#include "zvsdk/zvlib/time.h"

namespace zvSound
{
    const zvhash_t MASTER_GROUP_HASH = zvHashString64("master");

    SoundSystem* g_SoundSystem = 0;
    // Zero before any constructor runs, so devices may register during static initialisation
    // whatever order the files are initialised in.
    static DeviceType* g_FirstDevice = 0;

    // Defined beside the OpenAL device: referencing it here pulls that object, and with it its
    // load-time registration, into every program that initialises sound.
    extern const int g_DefaultSoundDeviceLinked;
    const int* const volatile g_LinkedDevices[] = { &g_DefaultSoundDeviceLinked };

    static const uint32_t SOUND_THREAD_STACK_SIZE = 0x80000;
    // At the default 768 frames and 44100 Hz a buffer lasts about 17.4 ms, so the thread gets
    // about two passes per buffer.
    static const uint32_t SOUND_THREAD_SLEEP_US = 8000;

    const char* ResultToString(Result result)
    {
        switch (result)
        {
// Makes the case label and its text from one name, so the two cannot drift apart. Values outside
// the enum reach the final return.
#define ZV_SOUND_RESULT(name) case name: return #name;
            ZV_SOUND_RESULT(RESULT_OK)
            ZV_SOUND_RESULT(RESULT_OUT_OF_SOURCES)
            ZV_SOUND_RESULT(RESULT_EFFECT_NOT_FOUND)
            ZV_SOUND_RESULT(RESULT_OUT_OF_INSTANCES)
            ZV_SOUND_RESULT(RESULT_RESOURCE_LEAK)
            ZV_SOUND_RESULT(RESULT_OUT_OF_BUFFERS)
            ZV_SOUND_RESULT(RESULT_INVALID_PROPERTY)
            ZV_SOUND_RESULT(RESULT_UNKNOWN_SOUND_TYPE)
            ZV_SOUND_RESULT(RESULT_INVALID_STREAM_DATA)
            ZV_SOUND_RESULT(RESULT_OUT_OF_MEMORY)
            ZV_SOUND_RESULT(RESULT_UNSUPPORTED)
            ZV_SOUND_RESULT(RESULT_DEVICE_NOT_FOUND)
            ZV_SOUND_RESULT(RESULT_OUT_OF_GROUPS)
            ZV_SOUND_RESULT(RESULT_NO_SUCH_GROUP)
            ZV_SOUND_RESULT(RESULT_NOTHING_TO_PLAY)
            ZV_SOUND_RESULT(RESULT_INIT_ERROR)
            ZV_SOUND_RESULT(RESULT_FINI_ERROR)
            ZV_SOUND_RESULT(RESULT_UNKNOWN_ERROR)
#undef ZV_SOUND_RESULT
        }
        return "RESULT_UNKNOWN";
    }

    // Tests bit patterns rather than values: all three floats must be +0.0. A -0.0 has its sign
    // bit set (0x80000000) and counts as not zero, though it compares equal to 0.0f.
    bool Value::IsZero() const
    {
        uint32_t bits[3];
        memcpy(&bits[0], &m_Prev, 4);
        memcpy(&bits[1], &m_Current, 4);
        memcpy(&bits[2], &m_Next, 4);
        return (bits[0] | bits[1] | bits[2]) == 0;
    }

    InitializeParams::InitializeParams()
    {
        SetDefaultInitializeParams(this);
    }

    void SetDefaultInitializeParams(InitializeParams* params)
    {
        memset((void*)params, 0, sizeof(*params));
        params->m_OutputDevice = "default";
        params->m_MasterGain = 1.0f;
        params->m_MaxSoundData = 128;
        params->m_MaxSources = 16;
        params->m_MaxBuffers = 32;
        params->m_BufferSize = 0xC000;
        params->m_FrameCount = 768;
        params->m_MaxInstances = 256;
        params->m_UseThread = true;
    }

    // Links the caller's own record and writes its m_Next, so the record must outlive the list and
    // be registered once: pushing the head again would link it to itself, and a search could loop
    // forever. Of two equal names, the newest is found first.
    void RegisterDevice(DeviceType* device)
    {
        device->m_Next = g_FirstDevice;
        g_FirstDevice = device;
    }

    bool IsInitialized()
    {
        return g_SoundSystem != 0;
    }

    // Mixes until Finalize clears m_IsRunning. Each turn leaves its result in m_Status, which
    // Update returns in this mode; a paused turn stores RESULT_OK without mixing.
    static void SoundThread(void* arg)
    {
        SoundSystem* sound = (SoundSystem*)arg;
        while (sound->m_IsRunning.load())
        {
            Result result = RESULT_OK;
            if (!sound->m_IsPaused.load())
                result = UpdateInternal(sound);
            sound->m_Status.store(result);
            zvTime::Sleep(SOUND_THREAD_SLEEP_US);
        }
    }

    // The first type with the requested name decides the outcome: if its m_Open fails, that error
    // is returned and no other type is tried. RESULT_DEVICE_NOT_FOUND remains when no name
    // matches.
    static Result OpenDevice(const InitializeParams* params, DeviceType** device_type, HDevice* device)
    {
        OpenDeviceParams device_params;
        device_params.m_BufferCount = OUT_BUFFER_COUNT;
        device_params.m_FrameCount = params->m_FrameCount;
        Result result = RESULT_DEVICE_NOT_FOUND;
        for (DeviceType* type = g_FirstDevice; type; type = type->m_Next)
        {
            if (strcmp(type->m_Name, params->m_OutputDevice) == 0)
            {
                *device_type = type;
                result = type->m_Open(&device_params, device);
                break;
            }
        }
        if (result != RESULT_OK)
            ZV_LOG_ERROR("Failed to Open device '%s'", params->m_OutputDevice);
        return result;
    }

    // A device being opened by BeginOpenDevice; m_Thread is 0 when there is none.
    struct EarlyDevice
    {
        zvThread::Thread m_Thread;
        InitializeParams m_Params;
        // A copy of the caller's name, which need not outlive BeginOpenDevice. It holds up to 63
        // characters and the terminator.
        char             m_Name[64];
        DeviceType*      m_Type;
        HDevice          m_Device;
        Result           m_Result;
    };
    static EarlyDevice g_EarlyDevice;

    static void OpenEarlyDevice(void*)
    {
        g_EarlyDevice.m_Result = OpenDevice(&g_EarlyDevice.m_Params, &g_EarlyDevice.m_Type, &g_EarlyDevice.m_Device);
    }

    // Returns silently when a system exists, an opening is pending, or the name is null or longer
    // than 63 characters. An Initialize that finds no early device opens one itself.
    void BeginOpenDevice(const InitializeParams* params)
    {
        assert(params);
        if (g_SoundSystem || g_EarlyDevice.m_Thread || !params->m_OutputDevice ||
            strlen(params->m_OutputDevice) >= sizeof(g_EarlyDevice.m_Name))
            return;
        g_EarlyDevice.m_Params = *params;
        strcpy(g_EarlyDevice.m_Name, params->m_OutputDevice);
        g_EarlyDevice.m_Params.m_OutputDevice = g_EarlyDevice.m_Name;
        g_EarlyDevice.m_Type = 0;
        g_EarlyDevice.m_Device = 0;
        g_EarlyDevice.m_Result = RESULT_DEVICE_NOT_FOUND;
        // Started last, since the new thread reads the fields set above. A nonzero m_Thread also
        // marks the opening as pending.
        g_EarlyDevice.m_Thread = zvThread::New(OpenEarlyDevice, 0x100000, 0, "soundopen");
    }

    // Waits for the device BeginOpenDevice is opening. True when it was opened for the device and
    // frame count of params (which may be null): its outcome is then the caller's. Otherwise a device
    // it opened is closed.
    static bool TakeEarlyDevice(const InitializeParams* params, DeviceType** device_type, HDevice* device,
                                Result* result)
    {
        if (!g_EarlyDevice.m_Thread)
            return false;
        // OpenEarlyDevice writes its results without a lock, so they may be read only after this
        // join. Clearing m_Thread hands the outcome out once and allows another BeginOpenDevice.
        zvThread::Join(g_EarlyDevice.m_Thread);
        g_EarlyDevice.m_Thread = 0;
        if (params && params->m_OutputDevice && strcmp(params->m_OutputDevice, g_EarlyDevice.m_Name) == 0 &&
            params->m_FrameCount == g_EarlyDevice.m_Params.m_FrameCount)
        {
            *device_type = g_EarlyDevice.m_Type;
            *device = g_EarlyDevice.m_Device;
            *result = g_EarlyDevice.m_Result;
            // True even when the opening failed: Initialize then reports that failure instead of
            // searching for a device a second time.
            return true;
        }
        if (g_EarlyDevice.m_Result == RESULT_OK)
            g_EarlyDevice.m_Type->m_Close(g_EarlyDevice.m_Device);
        return false;
    }

    // Gets the device first, because its mix rate goes into the system, then fills the pools,
    // publishes g_SoundSystem, creates the master group and starts the thread last, when what it
    // reads is in place.
    Result Initialize(zvConfigFile::HConfig config, const InitializeParams* params)
    {
        assert(params);
        // A second system would leak the first and its thread.
        if (g_SoundSystem)
            return RESULT_INIT_ERROR;
        DeviceType* device_type = 0;
        HDevice device = 0;
        Result early_result = RESULT_OK;
        bool early = TakeEarlyDevice(params, &device_type, &device, &early_result);
        Result result = PlatformInitialize(config, params);
        if (result != RESULT_OK)
        {
            if (early && early_result == RESULT_OK)
                device_type->m_Close(device);
            return result;
        }

        result = early ? early_result : OpenDevice(params, &device_type, &device);
        if (result != RESULT_OK)
            return result;
        DeviceInfo device_info;
        memset(&device_info, 0, sizeof(device_info));
        device_type->m_DeviceInfo(device, &device_info);

        SoundSystem* sound = new SoundSystem();
        sound->m_IsDeviceStarted = false;
        sound->m_IsPhoneCallActive = false;
        sound->m_HasWindowFocus = true;
        sound->m_DeviceType = device_type;
        sound->m_Device = device;

        zvSoundCodec::NewCodecContextParams codec_params;
        codec_params.m_MaxDecoders = params->m_MaxInstances;
        sound->m_CodecContext = zvSoundCodec::New(codec_params);

        float master_gain = params->m_MasterGain;
        uint32_t max_sound_data = params->m_MaxSoundData;
        uint32_t max_instances = params->m_MaxInstances;
        if (config)
        {
            // With a configuration, a missing sound.gain means 1.0, not params->m_MasterGain,
            // whereas the two limits fall back to the values in params.
            master_gain = zvConfigFile::GetFloat(config, "sound.gain", 1.0f);
            max_sound_data = (uint32_t)zvConfigFile::GetInt(config, "sound.max_sound_data", (int32_t)max_sound_data);
            max_instances = (uint32_t)zvConfigFile::GetInt(config, "sound.max_sound_instances", (int32_t)max_instances);
        }
        // Slots are addressed by 16-bit indices with 0xFFFF meaning free.
        if (max_sound_data > 0xFFFE)
            max_sound_data = 0xFFFE;
        // The cap also keeps the uint16_t casts below exact. A configured -1 becomes 0xFFFFFFFF
        // and is cut to 65534 slots, with indices 0 to 65533.
        if (max_instances > 0xFFFE)
            max_instances = 0xFFFE;

        // With 768 frames this gives (768 * 5 + 1) * 4 = 15364 bytes per instance, about 3.75 MiB
        // for 256 instances, allocated up front whether or not they play.
        uint32_t frame_count = params->m_FrameCount;
        // Room for five output buffers of 16-bit stereo (the highest speed) and one guard frame.
        uint32_t instance_frames_bytes = (frame_count * 5 + 1) * 4;
        sound->m_Instances.SetCapacity(max_instances);
        sound->m_Instances.SetSize(max_instances);
        sound->m_InstancesPool.SetCapacity((uint16_t)max_instances);
        for (uint32_t i = 0; i < max_instances; ++i)
        {
            SoundInstance* instance = &sound->m_Instances[i];
            // Has to come before the other assignments, as it would wipe m_Frames and the
            // INVALID_INDEX marks of a free slot.
            memset((void*)instance, 0, sizeof(*instance));
            instance->m_Gain.Reset(1.0f);
            instance->m_Pan.Reset(0.5f);
            instance->m_Index = INVALID_INDEX;
            instance->m_SoundDataIndex = INVALID_INDEX;
            instance->m_Frames = new uint8_t[instance_frames_bytes];
            instance->m_FrameCount = 0;
            instance->m_Speed = 1.0f;
        }

        sound->m_SoundData.SetCapacity(max_sound_data);
        sound->m_SoundData.SetSize(max_sound_data);
        sound->m_SoundDataPool.SetCapacity((uint16_t)max_sound_data);
        for (uint32_t i = 0; i < max_sound_data; ++i)
        {
            memset((void*)&sound->m_SoundData[i], 0, sizeof(SoundData));
            sound->m_SoundData[i].m_Index = INVALID_INDEX;
        }

        sound->m_MixRate = device_info.m_MixRate;
        sound->m_FrameCount = frame_count;
        for (uint32_t i = 0; i < OUT_BUFFER_COUNT; ++i)
        {
            sound->m_OutBuffers[i] = new int16_t[frame_count * 2];
            memset(sound->m_OutBuffers[i], 0, frame_count * 4);
        }
        sound->m_NextOutBuffer = 0;

        sound->m_GroupMap.SetCapacity(MAX_GROUPS * 2 + 1, MAX_GROUPS);
        for (uint32_t i = 0; i < MAX_GROUPS; ++i)
        {
            SoundGroup* group = &sound->m_Groups[i];
            memset((void*)group, 0, sizeof(*group));
            group->m_Gain.Reset(1.0f);
        }
        // GetOrCreateGroup works on g_SoundSystem and sizes the mix buffer by m_FrameCount, so
        // both must be set before the call. The map is still empty, so the master group gets index
        // 0.
        g_SoundSystem = sound;
        int master = GetOrCreateGroup("master");
        // Set after creation, because GetOrCreateGroup resets a new group's gain to 1.0.
        sound->m_Groups[master].m_Gain.Reset(master_gain);

        // SoundThread tests m_IsRunning first and would end at once if the flag were still false
        // when it started.
        sound->m_IsRunning.store(true);
        sound->m_IsPaused.store(false);
        sound->m_Status.store(RESULT_NOTHING_TO_PLAY);
        sound->m_Thread = 0;
        sound->m_Mutex = 0;
        if (params->m_UseThread)
        {
            // The mutex comes before the thread, whose mix passes take it. Without a thread both
            // stay 0, and Update, Pause and Finalize test m_Thread to tell the modes apart.
            sound->m_Mutex = zvMutex::New();
            sound->m_Thread = zvThread::New(SoundThread, SOUND_THREAD_STACK_SIZE, sound, "sound");
        }
        return RESULT_OK;
    }

    Result Finalize()
    {
        // Comes before the test for a system, so that a device from BeginOpenDevice is closed even
        // if Initialize never ran. With null params the lines that write through the other null
        // pointers are not reached.
        TakeEarlyDevice(0, 0, 0, 0);
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_OK;
        // The thread sees the flag at its next turn, so the join may take a pass plus the 8 ms
        // sleep. The mutex and the mixing memory have to last until then.
        sound->m_IsRunning.store(false);
        if (sound->m_Thread)
        {
            zvThread::Join(sound->m_Thread);
            zvMutex::Delete(sound->m_Mutex);
            sound->m_Thread = 0;
            sound->m_Mutex = 0;
        }
        PlatformFinalize();

        zvSoundCodec::Delete(sound->m_CodecContext);
        for (uint32_t i = 0; i < sound->m_Instances.Size(); ++i)
        {
            SoundInstance* instance = &sound->m_Instances[i];
            delete[] instance->m_Frames;
            // An instance holds its bytes separately from its sound data, which SetSoundData may
            // have given new ones since, so each of the two loops releases its own.
            if (instance->m_Bytes)
                ReleaseSoundBytes(instance->m_Bytes);
            memset((void*)instance, 0, sizeof(*instance));
            instance->m_Index = INVALID_INDEX;
            instance->m_SoundDataIndex = INVALID_INDEX;
        }
        for (uint32_t i = 0; i < OUT_BUFFER_COUNT; ++i)
            delete[] sound->m_OutBuffers[i];
        for (uint32_t i = 0; i < MAX_GROUPS; ++i)
            delete[] sound->m_Groups[i].m_MixBuffer;
        // Sound data still alive belongs to its owners, whose handles die with the pool: free the
        // bytes here rather than leak them.
        for (uint32_t i = 0; i < sound->m_SoundData.Size(); ++i)
        {
            if (sound->m_SoundData[i].m_Bytes)
                ReleaseSoundBytes(sound->m_SoundData[i].m_Bytes);
        }
        // May block: the OpenAL device lets its queue play out, for up to about ten seconds. It
        // plays from copies made by alBufferData, so the output buffers can already be gone.
        sound->m_DeviceType->m_Close(sound->m_Device);
        g_SoundSystem = 0;
        delete sound;
        return RESULT_OK;
    }

    Result Update()
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        if (sound->m_Thread)
            return (Result)sound->m_Status.load();
        return UpdateInternal(sound);
    }

    // The flag is read once per turn, so a pass already under way still finishes.
    Result Pause(bool pause)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        if (sound->m_Thread)
            sound->m_IsPaused.store(pause);
        return RESULT_OK;
    }

    // Groups are told apart by the hash of their name alone. The caller makes sure that a system
    // exists and, once the thread runs, holds the mutex as AddGroup does. Returns -1 when a new
    // name finds all 32 places taken, master included.
    int GetOrCreateGroup(const char* name)
    {
        SoundSystem* sound = g_SoundSystem;
        zvhash_t hash = zvHashString64(name);
        int* found = sound->m_GroupMap.Get(hash);
        if (found)
            return *found;
        if (sound->m_GroupMap.Full())
            return -1;
        // Taking the map's size as the next slot relies on groups staying in the map: after an
        // erase, a new group could get an index still in use.
        int index = (int)sound->m_GroupMap.Size();
        SoundGroup* group = &sound->m_Groups[index];
        group->m_NameHash = hash;
        group->m_Gain.Reset(1.0f);
        group->m_MixBuffer = new float[sound->m_FrameCount * 2];
        memset(group->m_MixBuffer, 0, sound->m_FrameCount * 2 * sizeof(float));
        sound->m_GroupMap.Put(hash, index);
        return index;
    }

    // Reads g_SoundSystem unchecked, so callers must test for a system first. Returns null for an
    // unknown hash, otherwise a pointer into m_Groups that is good until Finalize.
    SoundGroup* FindGroup(zvhash_t group_hash)
    {
        int* index = g_SoundSystem->m_GroupMap.Get(group_hash);
        return index ? &g_SoundSystem->m_Groups[*index] : 0;
    }

    Result AddGroup(const char* name)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        OptionalScopedMutexLock lock(sound->m_Mutex);
        return GetOrCreateGroup(name) == -1 ? RESULT_OUT_OF_GROUPS : RESULT_OK;
    }

    bool IsMusicPlaying()
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return false;
        return PlatformIsMusicPlaying(sound->m_IsDeviceStarted, sound->m_HasWindowFocus);
    }

    bool IsPhoneCallActive()
    {
        return PlatformIsPhoneCallActive();
    }

    void OnWindowFocus(bool focus)
    {
        // Without a system the change is dropped, and Initialize starts the next one with focus
        // assumed.
        if (g_SoundSystem)
            g_SoundSystem->m_HasWindowFocus = focus;
    }
}
