// What the sources of the sound module share: the system record, sound data and instance slots,
// ramped values, groups, the mix pass and the generic platform hooks.
#ifndef SOUND_SOUND_PRIVATE_H
#define SOUND_SOUND_PRIVATE_H

#include <atomic>

#include "sound/sound.h"
#include "sound/sound_codec.h"
#include "zvlib/hashtable.h"
#include "zvlib/index_pool.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/thread.h"

#define ZV_LOG_DOMAIN "SOUND"
#include "zvsdk/zvlib/log.h"

namespace zvSound
{
    static const uint32_t OUT_BUFFER_COUNT = 6;
    static const uint16_t INVALID_INDEX = 0xFFFF;
    static const uint32_t RESAMPLE_FRACTION_BITS = 31;

    // A gain or pan that ramps from m_Prev to m_Current across one mix pass.
    struct Value
    {
        Value() { Reset(1.0f); }
        void Reset(float v)
        {
            m_Prev = 0.0f;
            m_Current = v;
            m_Next = v;
        }
        void Set(float v, bool reset)
        {
            if (reset)
                Reset(v);
            else
                m_Next = v;
        }
        void Step()
        {
            m_Prev = m_Current;
            m_Current = m_Next;
        }
        // Bit patterns, so a negative zero is not zero.
        bool IsZero() const;

        float m_Prev;
        float m_Current;
        float m_Next;
    };

    // The encoded bytes of a sound data, shared with the decoders opened over them: a hot reload
    // swaps in new bytes while open decoders keep the old ones until their instances are deleted.
    struct SoundBytes
    {
        uint32_t m_RefCount;
        uint32_t m_Size;
        // the bytes follow the record
        uint8_t* Data() { return (uint8_t*)(this + 1); }
    };

    struct SoundData
    {
        zvhash_t      m_NameHash;
        SoundBytes*   m_Bytes;     // owned reference, null while free
        int           m_Size;
        uint16_t      m_Index;
        SoundDataType m_Type;
    };

    struct SoundInstance
    {
        zvSoundCodec::HDecoder m_Decoder;
        uint8_t*    m_Frames;
        SoundBytes* m_Bytes;         // reference to the bytes the decoder reads
        zvhash_t    m_Group;
        Value       m_Gain;
        Value       m_Pan;
        float       m_Speed;
        uint32_t    m_FrameCount;
        uint64_t    m_FrameFraction;
        uint16_t    m_Index;
        uint16_t    m_SoundDataIndex;
        uint32_t    m_Looping : 1;
        uint32_t    m_EndOfStream : 1;
        uint32_t    m_Playing : 1;
        int8_t      m_Loopcounter;
    };

    struct SoundGroup
    {
        zvhash_t m_NameHash;
        Value    m_Gain;
        float*   m_MixBuffer;
        float    m_SumSquaredMemory[GROUP_MEMORY_BUFFER_COUNT * 2];
        float    m_PeakMemorySq[GROUP_MEMORY_BUFFER_COUNT * 2];
        int      m_NextMemorySlot;
    };

    struct SoundSystem
    {
        zvSoundCodec::HCodecContext m_CodecContext;
        DeviceType*            m_DeviceType;
        HDevice                m_Device;
        zvThread::Thread       m_Thread;
        zvMutex::HMutex        m_Mutex;
        zvArray<SoundInstance> m_Instances;
        zvIndexPool16          m_InstancesPool;
        zvArray<SoundData>     m_SoundData;
        zvIndexPool16          m_SoundDataPool;
        zvHashTable64<int>     m_GroupMap;
        SoundGroup             m_Groups[MAX_GROUPS];
        // Written by one thread and read by the other: atomic, so that no load is hoisted out of the
        // thread's loop (Finalize's join would wait for ever).
        std::atomic<int>       m_Status;
        uint32_t               m_MixRate;
        uint32_t               m_FrameCount;
        uint32_t               m_PlayCounter;
        int16_t*               m_OutBuffers[OUT_BUFFER_COUNT];
        uint16_t               m_NextOutBuffer;
        std::atomic<bool>      m_IsDeviceStarted;  // written by the mix pass, read by IsMusicPlaying
        bool                   m_IsPhoneCallActive;
        bool                   m_HasWindowFocus;
        std::atomic<bool>      m_IsRunning;
        std::atomic<bool>      m_IsPaused;
    };

    extern SoundSystem* g_SoundSystem;

    // Locks the mutex when there is one (no thread, no mutex).
    struct OptionalScopedMutexLock
    {
        explicit OptionalScopedMutexLock(zvMutex::HMutex mutex) : m_Mutex(mutex)
        {
            if (m_Mutex)
                zvMutex::Lock(m_Mutex);
        }
        ~OptionalScopedMutexLock()
        {
            if (m_Mutex)
                zvMutex::Unlock(m_Mutex);
        }
        OptionalScopedMutexLock(const OptionalScopedMutexLock&) = delete;
        OptionalScopedMutexLock& operator=(const OptionalScopedMutexLock&) = delete;
        zvMutex::HMutex m_Mutex;
    };

    // Slot index of the group, found or new; -1 when all 32 slots are taken by other names.
    int GetOrCreateGroup(const char* name);
    // The group's slot, or null.
    SoundGroup* FindGroup(zvhash_t group_hash);
    // The name of the instance's sound for log lines.
    const char* GetSoundName(const SoundInstance* instance);
    void ReleaseSoundBytes(SoundBytes* bytes);

    // One mix pass: fills and queues as many buffers as the device has free.
    Result UpdateInternal(SoundSystem* sound);

    Result PlatformInitialize(zvConfigFile::HConfig config, const InitializeParams* params);
    Result PlatformFinalize();
    bool   PlatformIsMusicPlaying(bool is_device_started, bool has_window_focus);
    bool   PlatformIsPhoneCallActive();
}

#endif
