// Sound data (encoded files held in memory), sound instances (voices over them) and the group
// operations that scripts use: gains, the list of groups and the recorded RMS and peak levels.
#include <assert.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "sound/sound_private.h"

namespace zvSound
{
    // Holds the calls that create, control and delete sounds, and that read group levels. A sound
    // data owns a reference-counted copy of its encoded bytes; an instance opens a decoder on
    // those bytes and takes a reference of its own, so replacing or deleting the data does not
    // pull them from under a playing voice. Play, Stop, Pause and the setters change fields that
    // the mix pass reads later, and the mutex of the sound system keeps the two apart. The level
    // queries read back the ring of sums and peaks that the mix pass records.
    static SoundBytes* NewSoundBytes(const void* buffer, uint32_t size)
    {
        // Header and bytes share one block, so the single free in ReleaseSoundBytes drops both.
        // The count starts at 1 for the sound data that will own it.
        SoundBytes* bytes = (SoundBytes*)malloc(sizeof(SoundBytes) + size);
        bytes->m_RefCount = 1;
        bytes->m_Size = size;
        if (size > 0)
            memcpy(bytes->Data(), buffer, size);
        return bytes;
    }

    // The sound data holds one reference and each instance one more, so the block goes with
    // whichever lets go last: with two instances the count is 3. The callers here hold the mutex
    // while they change it.
    void ReleaseSoundBytes(SoundBytes* bytes)
    {
        assert(bytes->m_RefCount > 0);
        if (--bytes->m_RefCount == 0)
            free(bytes);
    }

    const char* GetSoundName(const SoundInstance* instance)
    {
        SoundSystem* sound = g_SoundSystem;
        if (instance->m_SoundDataIndex == INVALID_INDEX)
            return zvHashReverseSafe64(0);
        return zvHashReverseSafe64(sound->m_SoundData[instance->m_SoundDataIndex].m_NameHash);
    }

    Result NewSoundData(const void* buffer, uint32_t size, SoundDataType type, HSoundData* sound_data, zvhash_t name)
    {
        *sound_data = 0;
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        if (sound->m_SoundDataPool.Remaining() == 0)
        {
            ZV_LOG_ERROR("Out of sound data slots (%u). Increase the project setting 'sound.max_sound_data'",
                         (uint32_t)sound->m_SoundDataPool.Capacity());
            return RESULT_OUT_OF_INSTANCES;
        }
        OptionalScopedMutexLock lock(sound->m_Mutex);
        uint16_t index = sound->m_SoundDataPool.Pop();
        SoundData* data = &sound->m_SoundData[index];
        data->m_NameHash = name;
        data->m_Type = type;
        data->m_Index = index;
        data->m_Bytes = NewSoundBytes(buffer, size);
        data->m_Size = (int)size;
        *sound_data = data;
        return RESULT_OK;
    }

    Result SetSoundData(HSoundData sound_data, const void* buffer, uint32_t size)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(sound_data);
        OptionalScopedMutexLock lock(sound->m_Mutex);
        // Decoders of existing instances hold their own reference to the old bytes.
        ReleaseSoundBytes(sound_data->m_Bytes);
        sound_data->m_Bytes = NewSoundBytes(buffer, size);
        sound_data->m_Size = (int)size;
        return RESULT_OK;
    }

    Result DeleteSoundData(HSoundData sound_data)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(sound_data);
        OptionalScopedMutexLock lock(sound->m_Mutex);
        ReleaseSoundBytes(sound_data->m_Bytes);
        sound_data->m_Bytes = 0;
        sound_data->m_Size = 0;
        // The push needs the index, so it is invalidated afterwards.
        sound->m_SoundDataPool.Push(sound_data->m_Index);
        sound_data->m_Index = INVALID_INDEX;
        return RESULT_OK;
    }

    uint32_t GetSoundResourceSize(HSoundData sound_data)
    {
        if (!sound_data)
            return 0;
        return (uint32_t)sound_data->m_Size + (uint32_t)sizeof(SoundData);
    }

    // Needs both a decoder and an instance slot, from two separate pools that can each run out.
    // The new instance is stopped, centred, at gain 1 and in the master group.
    Result NewSoundInstance(HSoundData sound_data, HSoundInstance* instance)
    {
        *instance = 0;
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(sound_data);
        if (sound->m_InstancesPool.Remaining() == 0)
        {
            ZV_LOG_ERROR("Out of sound data instance slots (%u). Increase the project setting 'sound.max_sound_instances'",
                         (uint32_t)sound->m_InstancesPool.Capacity());
            return RESULT_OUT_OF_INSTANCES;
        }
        zvSoundCodec::Format format = zvSoundCodec::FORMAT_WAV;
        switch (sound_data->m_Type)
        {
        case SOUND_DATA_TYPE_WAV: format = zvSoundCodec::FORMAT_WAV; break;
        case SOUND_DATA_TYPE_OGG_VORBIS: format = zvSoundCodec::FORMAT_VORBIS; break;
        default: assert(0 && "unknown sound data type");
        }

        // The mixer walks the instance slots under the lock: the slot is filled in before it is
        // released.
        OptionalScopedMutexLock lock(sound->m_Mutex);
        SoundBytes* bytes = sound_data->m_Bytes;
        zvSoundCodec::HDecoder decoder = 0;
        // The decoder is opened before an instance slot is popped, so a failure here has no slot
        // to give back. An empty decoder pool also returns RESULT_INVALID_STREAM_DATA; the logged
        // codec result tells the cases apart.
        zvSoundCodec::Result codec_result =
            zvSoundCodec::NewDecoder(sound->m_CodecContext, format, bytes->Data(), bytes->m_Size, &decoder);
        if (codec_result != zvSoundCodec::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to decode sound (%d)", codec_result);
            return RESULT_INVALID_STREAM_DATA;
        }
        uint16_t index = sound->m_InstancesPool.Pop();
        SoundInstance* si = &sound->m_Instances[index];
        // Free slots carry INVALID_INDEX, and MixInstances skips them by it; a valid index here
        // would mean the slot is still in use.
        assert(si->m_Index == INVALID_INDEX);
        si->m_SoundDataIndex = sound_data->m_Index;
        si->m_Index = index;
        si->m_Gain.Reset(1.0f);
        si->m_Pan.Reset(0.5f);
        si->m_Looping = 0;
        si->m_EndOfStream = 0;
        si->m_Playing = 0;
        si->m_Decoder = decoder;
        si->m_Bytes = bytes;
        // The decoder reads straight from these bytes, so the instance keeps them alive until
        // DeleteSoundInstance has closed it.
        ++bytes->m_RefCount;
        si->m_Group = MASTER_GROUP_HASH;
        *instance = si;
        return RESULT_OK;
    }

    Result DeleteSoundInstance(HSoundInstance instance)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(instance);
        OptionalScopedMutexLock lock(sound->m_Mutex);
        if (instance->m_Playing)
        {
            ZV_LOG_ERROR("Deleting playing sound instance (%s)", GetSoundName(instance));
            // Stop clears m_Playing, which a free slot must not keep: UpdateInternal looks at that
            // flag without checking m_Index.
            Stop(instance);
        }
        sound->m_InstancesPool.Push(instance->m_Index);
        instance->m_Index = INVALID_INDEX;
        instance->m_SoundDataIndex = INVALID_INDEX;
        // Closed before the bytes are released, because the decoder reads from them.
        zvSoundCodec::DeleteDecoder(sound->m_CodecContext, instance->m_Decoder);
        instance->m_Decoder = 0;
        ReleaseSoundBytes(instance->m_Bytes);
        instance->m_Bytes = 0;
        // NewSoundInstance sets neither the held frame count nor the speed, so both are put back
        // here for the next user of the slot.
        instance->m_FrameCount = 0;
        instance->m_Speed = 1.0f;
        return RESULT_OK;
    }

    Result Play(HSoundInstance instance)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(instance);
        OptionalScopedMutexLock lock(sound->m_Mutex);
        instance->m_Playing = 1;
        // The mixer marks the end of the stream also while a stopped or paused instance plays out
        // its held frames; a play that starts again decides afresh whether the data has ended.
        instance->m_EndOfStream = 0;
        return RESULT_OK;
    }

    // Rewinds the decoder, so a later Play starts from the beginning, whereas Play itself never
    // rewinds. Frames decoded ahead are not dropped: m_FrameCount is left alone.
    Result Stop(HSoundInstance instance)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(instance);
        OptionalScopedMutexLock lock(sound->m_Mutex);
        instance->m_Playing = 0;
        zvSoundCodec::Reset(sound->m_CodecContext, instance->m_Decoder);
        return RESULT_OK;
    }

    // Unlike Stop, this leaves the decoder where it is, so playback resumes at the same place.
    // Unpausing sets m_Playing without asking whether the instance ever played, so it can also
    // start one.
    Result Pause(HSoundInstance instance, bool pause)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(instance);
        OptionalScopedMutexLock lock(sound->m_Mutex);
        instance->m_Playing = pause ? 0 : 1;
        if (!pause)
            instance->m_EndOfStream = 0;
        return RESULT_OK;
    }

    // Can turn false without a call to Stop: the mixer clears the flag when the last held frame
    // after the end of the data is used up, or when decoding fails.
    bool IsPlaying(HSoundInstance instance)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound || !instance)
            return false;
        // m_Playing shares its word with bits the mixer writes.
        OptionalScopedMutexLock lock(sound->m_Mutex);
        return instance->m_Playing != 0;
    }

    Result SetLooping(HSoundInstance instance, bool looping, int8_t loopcounter)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(instance);
        OptionalScopedMutexLock lock(sound->m_Mutex);
        instance->m_Looping = looping ? 1 : 0;
        // MixInstance takes 1 off a positive counter at each restart and stops looping at 0; a
        // negative one is never changed and loops without end. A counter of 2 plays the data three
        // times.
        instance->m_Loopcounter = loopcounter;
        return RESULT_OK;
    }

    Result SetParameter(HSoundInstance instance, Parameter parameter, const float value[4])
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(instance);
        // The mixer reads all three floats of a value within one pass: a change must not land
        // between those reads.
        OptionalScopedMutexLock lock(sound->m_Mutex);
        bool reset = !instance->m_Playing;
        // NaN passes no comparison, and an infinite gain turns silence into NaN: neither reaches the
        // mixer. Such a gain mutes, a speed stops, a pan centres.
        float x = value[0];
        switch (parameter)
        {
        case PARAMETER_GAIN:
            instance->m_Gain.Set(x > 0.0f && x <= FLT_MAX ? x : 0.0f, reset);
            return RESULT_OK;
        case PARAMETER_PAN:
        {
            float pan = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : (x == x ? x : 0.0f));
            // Moves -1..1 to the 0..1 that PanFactors expects: -1 gives 0, 0 gives 0.5, and 0.5
            // gives 0.75.
            instance->m_Pan.Set((1.0f + pan) * 0.5f, reset);
            return RESULT_OK;
        }
        case PARAMETER_SPEED:
            // NaN, zero and negative values give 0, at which Mix uses no held frames. The cap of
            // 5, which also catches positive infinity, limits how many frames MixInstance asks the
            // decoder for in one buffer.
            instance->m_Speed = x > 0.0f ? (x > 5.0f ? 5.0f : x) : 0.0f;
            return RESULT_OK;
        default:
            ZV_LOG_ERROR("Invalid parameter: %d (%s)\n", (int)parameter, GetSoundName(instance));
            return RESULT_INVALID_PROPERTY;
        }
    }

    Result SetInstanceGroup(HSoundInstance instance, const char* group_name)
    {
        return SetInstanceGroup(instance, zvHashString64(group_name));
    }

    Result SetInstanceGroup(HSoundInstance instance, zvhash_t group_hash)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        assert(instance);
        OptionalScopedMutexLock lock(sound->m_Mutex);
        // An unknown group is refused and the old one kept, because Mix adds nothing for an
        // instance whose group it cannot find.
        if (!sound->m_GroupMap.Get(group_hash))
            return RESULT_NO_SUCH_GROUP;
        instance->m_Group = group_hash;
        return RESULT_OK;
    }

    uint32_t GetAndIncreasePlayCounter()
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return INVALID_PLAY_ID;
        // INVALID_PLAY_ID is never handed out: when the counter reaches it, numbering starts again
        // at 0. Ids can therefore repeat after a full round.
        if (sound->m_PlayCounter == INVALID_PLAY_ID)
            sound->m_PlayCounter = 0;
        return sound->m_PlayCounter++;
    }

    Result SetGroupGain(zvhash_t group_hash, float gain)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        OptionalScopedMutexLock lock(sound->m_Mutex);
        SoundGroup* group = FindGroup(group_hash);
        if (!group)
            return RESULT_NO_SUCH_GROUP;
        // Jump unless something audible of the group would click.
        bool reset = true;
        for (uint32_t i = 0; i < sound->m_Instances.Size(); ++i)
        {
            const SoundInstance* instance = &sound->m_Instances[i];
            if (instance->m_Index == INVALID_INDEX || instance->m_Group != group_hash)
                continue;
            // Held frames count as audible even when the instance is not playing, since they are
            // still mixed. An instance whose own gain ramp starts from 0 does not prevent the
            // jump.
            if ((instance->m_Playing || instance->m_FrameCount > 0) && !(instance->m_Gain.m_Prev == 0.0f))
            {
                reset = false;
                break;
            }
        }
        group->m_Gain.Set(gain, reset);
        return RESULT_OK;
    }

    Result GetGroupGain(zvhash_t group_hash, float* gain)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        OptionalScopedMutexLock lock(sound->m_Mutex);
        SoundGroup* group = FindGroup(group_hash);
        if (!group)
            return RESULT_NO_SUCH_GROUP;
        *gain = group->m_Gain.m_Next;
        return RESULT_OK;
    }

    // On entry *count is the capacity of hashes, on return the number written.
    Result GetGroupHashes(uint32_t* count, zvhash_t* hashes)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
        {
            *count = 0;
            return RESULT_INIT_ERROR;
        }
        OptionalScopedMutexLock lock(sound->m_Mutex);
        uint32_t size = sound->m_GroupMap.Size();
        assert(*count >= size);
        uint32_t n = 0;
        for (uint32_t i = 0; i < MAX_GROUPS; ++i)
        {
            // A mix buffer marks a group slot as in use; the used slots need not be packed
            // together.
            if (sound->m_Groups[i].m_MixBuffer)
                hashes[n++] = sound->m_Groups[i].m_NameHash;
        }
        *count = n;
        return RESULT_OK;
    }

    // Walks the level memory backwards from the newest slot until the window is covered. Returns the
    // number of buffers read; 0 for a window of no length.
    template <typename Op>
    static uint32_t ReadLevelMemory(const SoundSystem* sound, const SoundGroup* group, float window, Op op)
    {
        // A NaN or hostile window must neither overflow the conversion nor loop for ever; 2^30 frames
        // (about seven hours at 44.1 kHz) wrap the 64 slots often enough for any average.
        float frames = (float)sound->m_MixRate * window;
        int remaining = frames > 0.0f ? (frames < 1073741824.0f ? (int)frames : 1073741824) : 0;
        uint32_t buffers = 0;
        int slot = group->m_NextMemorySlot;
        while (remaining > 0)
        {
            // m_NextMemorySlot is the one written next, so the newest level is just before it.
            // Adding the ring size before the modulo keeps the index from going negative: from
            // slot 0 it goes to the last slot.
            slot = (slot + (int)GROUP_MEMORY_BUFFER_COUNT - 1) % (int)GROUP_MEMORY_BUFFER_COUNT;
            op(slot);
            ++buffers;
            // Whole buffers are read, so the window is rounded up: 4410 frames with buffers of
            // 1024 read five of them. m_FrameCount must be above 0 or the loop would not end.
            remaining -= (int)sound->m_FrameCount;
        }
        return buffers;
    }

    Result GetGroupRMS(zvhash_t group_hash, float window, float* left, float* right)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        OptionalScopedMutexLock lock(sound->m_Mutex);
        SoundGroup* group = FindGroup(group_hash);
        if (!group)
            return RESULT_NO_SUCH_GROUP;
        float sum_left = 0.0f, sum_right = 0.0f;
        uint32_t buffers = ReadLevelMemory(sound, group, window, [&](int slot) {
            sum_left += group->m_SumSquaredMemory[2 * slot];
            sum_right += group->m_SumSquaredMemory[2 * slot + 1];
        });
        if (buffers == 0)
        {
            *left = 0.0f;
            *right = 0.0f;
            return RESULT_OK;
        }
        // The sums cover whole buffers, so they are divided by the frames really read, 5120 for
        // five buffers of 1024, not by the window. Dividing the root by 32767 then turns 16-bit
        // sample units into 1.0 for full scale.
        float frames = (float)buffers * (float)sound->m_FrameCount;
        *left = sqrtf(sum_left / frames) / 32767.0f;
        *right = sqrtf(sum_right / frames) / 32767.0f;
        return RESULT_OK;
    }

    Result GetGroupPeak(zvhash_t group_hash, float window, float* left, float* right)
    {
        SoundSystem* sound = g_SoundSystem;
        if (!sound)
            return RESULT_INIT_ERROR;
        OptionalScopedMutexLock lock(sound->m_Mutex);
        SoundGroup* group = FindGroup(group_hash);
        if (!group)
            return RESULT_NO_SUCH_GROUP;
        float peak_left = 0.0f, peak_right = 0.0f;
        ReadLevelMemory(sound, group, window, [&](int slot) {
            // Squares are compared and one root is taken at the end, which gives the same maximum.
            // Levels are recorded before the 16-bit clamp, so the result can exceed 1.
            if (group->m_PeakMemorySq[2 * slot] > peak_left)
                peak_left = group->m_PeakMemorySq[2 * slot];
            if (group->m_PeakMemorySq[2 * slot + 1] > peak_right)
                peak_right = group->m_PeakMemorySq[2 * slot + 1];
        });
        *left = sqrtf(peak_left) / 32767.0f;
        *right = sqrtf(peak_right) / 32767.0f;
        return RESULT_OK;
    }
}
