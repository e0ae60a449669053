// The mix pass: decodes each playing instance just ahead of need, resamples it with linear
// interpolation in 31-bit fixed point, applies its gain and pan ramps into its group's float buffer,
// sums the groups into the master, and writes clamped 16-bit stereo buffers to the device.
#include <assert.h>
#include <math.h>
#include <string.h>

#include "sound/sound_private.h"
#include "zvlib/profile.h"

namespace zvSound
{
    // Fills the free buffers of the output device, one pass per UpdateInternal call. For each
    // buffer, MixInstances records the levels of the old mix buffers, clears them, and takes each
    // sounding instance through MixInstance, which fetches PCM behind the held frames and lets Mix
    // add output frames to the group's buffer. Master then sums the groups and converts to 16
    // bits. Gains and pans step once per pass and are spread as ramps over its buffers. m_Frames,
    // m_FrameCount and m_FrameFraction carry an instance's position from one buffer to the next.
    struct MixContext
    {
        uint32_t m_CurrentBuffer;  // buffer of this pass being mixed, from 0
        uint32_t m_TotalBuffers;   // buffers this pass mixes
    };

    // The straight line a Value follows across one buffer.
    struct Ramp
    {
        float m_From;
        float m_To;
        float m_TotalSamplesRecip;

        // At j = 0 this is m_From; j = count would be m_To, which is where the ramp of the next
        // buffer starts, so no point is repeated at the seam.
        float GetValue(uint32_t j) const { return m_From + ((float)j * m_TotalSamplesRecip) * (m_To - m_From); }
        bool IsConstant() const { return m_From == m_To; }
    };

    // Splits the way from m_Prev to m_Current evenly over the buffers of the pass. From 0 to 1
    // with four buffers, buffer 1 runs from 0.25 to 0.5, and its sample 512 of 1024 is at 0.375.
    // The count must not be 0.
    static Ramp GetRamp(const MixContext* ctx, const Value* value, uint32_t count)
    {
        float d = (value->m_Current - value->m_Prev) / (float)ctx->m_TotalBuffers;
        Ramp ramp;
        ramp.m_From = value->m_Prev + d * (float)ctx->m_CurrentBuffer;
        ramp.m_To = ramp.m_From + d;
        ramp.m_TotalSamplesRecip = 1.0f / (float)count;
        return ramp;
    }

    // Constant-power pan law: pan 0 is full left, 1 full right, 0.5 about 0.7071 on each side.
    static inline void PanFactors(float pan, float* left, float* right)
    {
        float a = (float)((double)pan * (M_PI * 0.5));
        *left = cosf(a);
        *right = sinf(a);
    }

    // Pan factors for each output frame, computed once when the pan does not move.
    struct PanRamp
    {
        // m_Left and m_Right are set only for a constant pan and read only then; a moving pan
        // costs a sine and a cosine for each frame.
        PanRamp(const Ramp& ramp) : m_Ramp(ramp), m_Constant(ramp.IsConstant())
        {
            if (m_Constant)
                PanFactors(ramp.m_From, &m_Left, &m_Right);
        }
        void Get(uint32_t j, float* left, float* right) const
        {
            if (m_Constant)
            {
                *left = m_Left;
                *right = m_Right;
            }
            else
            {
                PanFactors(m_Ramp.GetValue(j), left, right);
            }
        }
        Ramp  m_Ramp;
        bool  m_Constant;
        float m_Left;
        float m_Right;
    };

    // A mixer adds to the buffer and never overwrites it, since several instances can share one
    // group buffer. It also removes the frames it used from the instance.
    typedef void (*MixerFunction)(const MixContext* ctx, SoundInstance* instance, uint32_t rate, uint32_t mix_rate,
                                  float* mix_buffer, uint32_t mix_buffer_count);

    struct Mixer
    {
        uint32_t      m_Channels;
        uint32_t      m_BitsPerSample;
        MixerFunction m_Mixer;
    };

    // A source sample v mixes as (v - OFFSET) * SCALE: 8-bit data lands in -32640..32385.
    template <typename T, int OFFSET, int SCALE, int CHANNELS>
    static void MixResampleUp(const MixContext* ctx, SoundInstance* instance, uint32_t rate, uint32_t mix_rate,
                              float* mix_buffer, uint32_t mix_buffer_count)
    {
        const float range_recip = 1.0f / (float)(1u << RESAMPLE_FRACTION_BITS);
        // Source frames per output frame, with 1.0 stored as 2^31. A rate of 22050 mixed at 44100
        // gives 2^30, half a frame; at speed 1.5 that becomes 0.75 of a frame.
        uint64_t step = (uint64_t)((float)(((uint64_t)rate << RESAMPLE_FRACTION_BITS) / mix_rate) * instance->m_Speed);
        uint64_t frac = instance->m_FrameFraction;
        uint32_t held = instance->m_FrameCount;
        T* frames = (T*)instance->m_Frames;

        // Float rounding of the step and of the caller's count must not read past the held frames:
        // the last output frame may read at most frame held - 1 and the guard frame after it.
        uint64_t end = (uint64_t)held << RESAMPLE_FRACTION_BITS;
        uint32_t count = mix_buffer_count;
        if (frac >= end)
            count = 0;
        else if (step > 0)
        {
            // Output frame k reads source frame (frac + k * step) >> 31, which must stay below
            // held. With 3 held, a step of 2 frames and frac 0 the bound is 2: frames 0 and 2 are
            // read, and 4 would lie outside. A step of 0 never gets here, so there is no division
            // by zero.
            uint64_t max_count = (end - frac - 1) / step + 1;
            if (max_count < count)
                count = (uint32_t)max_count;
        }

        // The guard frame: interpolation at the last held frame reads a valid neighbour.
        for (int c = 0; c < CHANNELS; ++c)
            frames[held * CHANNELS + c] = frames[(held - 1) * CHANNELS + c];

        Ramp gain_ramp = GetRamp(ctx, &instance->m_Gain, mix_buffer_count);
        PanRamp pan_ramp(GetRamp(ctx, &instance->m_Pan, mix_buffer_count));

        uint64_t index = 0;
        for (uint32_t j = 0; j < count; ++j)
        {
            float gain = gain_ramp.GetValue(j);
            float left, right;
            pan_ramp.Get(j, &left, &right);
            // The weight of the next frame: a position of 2.25 mixes three quarters of frame 2
            // with a quarter of frame 3.
            float w = (float)frac * range_recip;
            const T* f = frames + index * CHANNELS;
            if (CHANNELS == 1)
            {
                float s1 = ((float)f[0] - OFFSET) * SCALE;
                float s2 = ((float)f[1] - OFFSET) * SCALE;
                float s = (1.0f - w) * s1 + w * s2;
                mix_buffer[2 * j] += s * gain * left;
                mix_buffer[2 * j + 1] += s * gain * right;
            }
            else
            {
                float l1 = ((float)f[0] - OFFSET) * SCALE;
                float r1 = ((float)f[1] - OFFSET) * SCALE;
                float l2 = ((float)f[2] - OFFSET) * SCALE;
                float r2 = ((float)f[3] - OFFSET) * SCALE;
                float l = (1.0f - w) * l1 + w * l2;
                float r = (1.0f - w) * r1 + w * r2;
                mix_buffer[2 * j] += l * gain * left;
                mix_buffer[2 * j + 1] += r * gain * right;
            }
            frac += step;
            // Whole frames move into index and the rest stays below 1.0: 0.75 + 0.75 = 1.5 moves
            // one frame on and leaves 0.5.
            index += frac >> RESAMPLE_FRACTION_BITS;
            frac &= (1u << RESAMPLE_FRACTION_BITS) - 1;
        }
        // Kept for the next buffer, so that the read position runs on without a jump at the seam.
        instance->m_FrameFraction = frac;
        // At speeds above 1 the last step may land beyond the held frames: those do not exist.
        if (index > held)
            index = held;
        // Unused frames go to the front, and Fetch later appends behind them. Source and target
        // can overlap, which memmove allows and memcpy does not.
        memmove(frames, frames + index * CHANNELS, (size_t)(held - index) * CHANNELS * sizeof(T));
        instance->m_FrameCount = held - (uint32_t)index;
    }

    template <typename T, int OFFSET, int SCALE, int CHANNELS>
    static void MixResampleIdentity(const MixContext* ctx, SoundInstance* instance, uint32_t, uint32_t,
                                    float* mix_buffer, uint32_t mix_buffer_count)
    {
        // One source frame goes to each output frame, so no interpolation or guard frame is
        // needed, and the subtraction at the end leaves nothing held. Mix picks this path only
        // when the counts are equal.
        assert(instance->m_FrameCount == mix_buffer_count);
        const T* frames = (const T*)instance->m_Frames;
        Ramp gain_ramp = GetRamp(ctx, &instance->m_Gain, mix_buffer_count);
        PanRamp pan_ramp(GetRamp(ctx, &instance->m_Pan, mix_buffer_count));
        for (uint32_t j = 0; j < mix_buffer_count; ++j)
        {
            float gain = gain_ramp.GetValue(j);
            float left, right;
            pan_ramp.Get(j, &left, &right);
            if (CHANNELS == 1)
            {
                float s = ((float)frames[j] - OFFSET) * SCALE * gain;
                mix_buffer[2 * j] += s * left;
                mix_buffer[2 * j + 1] += s * right;
            }
            else
            {
                float l = ((float)frames[2 * j] - OFFSET) * SCALE * gain;
                float r = ((float)frames[2 * j + 1] - OFFSET) * SCALE * gain;
                mix_buffer[2 * j] += l * left;
                mix_buffer[2 * j + 1] += r * right;
            }
        }
        instance->m_FrameCount -= mix_buffer_count;
    }

    // The template arguments must agree with the two numbers before them, since those numbers pick
    // the row. Offset 128 and scale 255 recentre and widen unsigned 8-bit samples; signed 16-bit
    // samples keep their values.
    static const Mixer g_Mixers[] = {
        { 1, 8, MixResampleUp<uint8_t, 128, 255, 1> },
        { 1, 16, MixResampleUp<int16_t, 0, 1, 1> },
        { 2, 8, MixResampleUp<uint8_t, 128, 255, 2> },
        { 2, 16, MixResampleUp<int16_t, 0, 1, 2> },
    };

    static const Mixer g_IdentityMixers[] = {
        { 1, 8, MixResampleIdentity<uint8_t, 128, 255, 1> },
        { 1, 16, MixResampleIdentity<int16_t, 0, 1, 1> },
        { 2, 8, MixResampleIdentity<uint8_t, 128, 255, 2> },
        { 2, 16, MixResampleIdentity<int16_t, 0, 1, 2> },
    };

    static void Mix(const MixContext* ctx, SoundSystem* sound, SoundInstance* instance, const zvSoundCodec::Info& info)
    {
        ZV_PROFILE("Sound", "Mix");
        uint64_t step = ((uint64_t)info.m_Rate << RESAMPLE_FRACTION_BITS) / sound->m_MixRate;
        // In float, then bounded before the conversion: a tiny speed would overflow it.
        uint32_t count = 0;
        if (instance->m_Speed > 0.0f)
        {
            // How many output frames the held frames can give. With 600 held at 22050, a mix rate
            // of 44100 and speed 1, each output frame uses half a source frame, so 1200 are
            // possible and the buffer size caps the count.
            float q = (float)((uint64_t)instance->m_FrameCount << RESAMPLE_FRACTION_BITS) / ((float)step * instance->m_Speed);
            count = q < (float)sound->m_FrameCount ? (uint32_t)q : sound->m_FrameCount;
        }
        assert(count <= sound->m_FrameCount);

        SoundGroup* group = FindGroup(instance->m_Group);
        if (!group)
        {
            ZV_LOG_ERROR("Sound group not found");
            return;
        }
        // The held frames stay for a later buffer. Returning here also keeps GetRamp from dividing
        // by zero.
        if (count == 0)
            return;
        // The identity path needs exactly one held frame per output frame; a speed change can leave
        // more held than a buffer uses, which the resampler handles.
        bool identity = info.m_Rate == sound->m_MixRate && instance->m_Speed == 1.0f && instance->m_FrameCount == count;
        assert(info.m_Rate <= sound->m_MixRate);
        const Mixer* table = identity ? g_IdentityMixers : g_Mixers;
        // The bound is the number of rows in each table and must change with them.
        for (uint32_t i = 0; i < 4; ++i)
        {
            if (table[i].m_BitsPerSample == info.m_BitsPerSample && table[i].m_Channels == info.m_Channels)
            {
                table[i].m_Mixer(ctx, instance, info.m_Rate, sound->m_MixRate, group->m_MixBuffer, count);
                return;
            }
        }
    }

    // Adds `bytes` of PCM behind the held frames: decoded, or (muted) skipped in the decoder and
    // written as silence. A byte count that is no whole number of frames is a decode error.
    static zvSoundCodec::Result Fetch(SoundSystem* sound, SoundInstance* instance, uint32_t stride, uint32_t bytes, bool muted)
    {
        uint8_t* to = instance->m_Frames + (size_t)instance->m_FrameCount * stride;
        uint32_t got = 0;
        zvSoundCodec::Result result;
        // A muted instance still moves on in its data, so it is further along when it becomes
        // audible again. The whole request is zeroed, but only the frames the decoder reports as
        // skipped are counted as held.
        if (muted)
        {
            result = zvSoundCodec::Skip(sound->m_CodecContext, instance->m_Decoder, bytes, &got);
            memset(to, 0, bytes);
        }
        else
        {
            result = zvSoundCodec::Decode(sound->m_CodecContext, instance->m_Decoder, (char*)to, bytes, &got);
        }
        if (result != zvSoundCodec::RESULT_OK)
            return result;
        if (got % stride != 0 || got > bytes)
            return zvSoundCodec::RESULT_DECODE_ERROR;
        instance->m_FrameCount += got / stride;
        return result;
    }

    static void MixInstance(const MixContext* ctx, SoundSystem* sound, SoundInstance* instance)
    {
        zvSoundCodec::Info info;
        memset(&info, 0, sizeof(info));
        zvSoundCodec::GetInfo(sound->m_CodecContext, instance->m_Decoder, &info);

        // Also protects the code below: with these formats stride is 1, 2 or 4, never the 0 that
        // Fetch would divide by.
        if ((info.m_BitsPerSample != 8 && info.m_BitsPerSample != 16) || (info.m_Channels != 1 && info.m_Channels != 2))
        {
            ZV_LOG_ERROR("Only mono/stereo with 8/16 bits per sample is supported (%s): %u bpp %u ch",
                         GetSoundName(instance), (uint32_t)info.m_BitsPerSample, (uint32_t)info.m_Channels);
            instance->m_Playing = 0;
            return;
        }
        if (info.m_Rate > sound->m_MixRate)
        {
            ZV_LOG_ERROR("Sounds with rate higher than sample-rate not supported (%d hz > %d hz) (%s)", (int)info.m_Rate,
                         (int)sound->m_MixRate, GetSoundName(instance));
            instance->m_Playing = 0;
            return;
        }

        SoundGroup* group = FindGroup(instance->m_Group);
        SoundGroup* master = FindGroup(MASTER_GROUP_HASH);
        // The master group is used without a null test and must exist; the instance's own group
        // may be missing.
        bool muted = instance->m_Gain.IsZero() || instance->m_Speed == 0.0f || (group && group->m_Gain.IsZero()) ||
                     master->m_Gain.IsZero();

        uint32_t stride = (uint32_t)info.m_Channels * (info.m_BitsPerSample / 8);
        zvSoundCodec::Result result = zvSoundCodec::RESULT_OK;
        if (instance->m_FrameCount < sound->m_FrameCount && instance->m_Playing)
        {
            float speed = instance->m_Speed > 1.0f ? instance->m_Speed : 1.0f;
            // Speeds above 1 use up more source frames, so more are fetched: a buffer of 1024 at
            // speed 1.5 with 200 held wants 1336. The cap of 5 in SetParameter keeps the held
            // frames within five buffers, and m_Frames needs room for that and the guard frame.
            uint32_t want = (uint32_t)((float)sound->m_FrameCount * speed - (float)instance->m_FrameCount);
            result = Fetch(sound, instance, stride, want * stride, muted);
        }

        if (result == zvSoundCodec::RESULT_OK && instance->m_FrameCount < sound->m_FrameCount)
        {
            if (instance->m_Looping && instance->m_Loopcounter != 0)
            {
                zvSoundCodec::Reset(sound->m_CodecContext, instance->m_Decoder);
                if (instance->m_Loopcounter > 0)
                    --instance->m_Loopcounter;
                result = Fetch(sound, instance, stride, (sound->m_FrameCount - instance->m_FrameCount) * stride, muted);
            }
            else
            {
                // What is left is less than one step at this speed, such as one frame at speed 2,
                // and is dropped.
                if (instance->m_Speed > (float)instance->m_FrameCount)
                    instance->m_FrameCount = 0;
                instance->m_EndOfStream = 1;
            }
        }

        if (result != zvSoundCodec::RESULT_OK)
        {
            ZV_LOG_WARNING("Unable to decode file '%s'. Result %d", GetSoundName(instance), result);
            instance->m_Playing = 0;
            return;
        }

        if (instance->m_FrameCount > 0)
            Mix(ctx, sound, instance, info);

        // A single leftover frame is dropped at the end of the data, because MixInstances clears
        // m_Playing only once nothing is held.
        if (instance->m_FrameCount <= 1 && instance->m_EndOfStream)
            instance->m_FrameCount = 0;
    }

    static void MixInstances(const MixContext* ctx, SoundSystem* sound)
    {
        ZV_PROFILE("Sound", "MixInstances");
        uint32_t frame_count = sound->m_FrameCount;
        // Levels of the previous buffer, recorded before its mix buffer is cleared.
        for (uint32_t i = 0; i < MAX_GROUPS; ++i)
        {
            SoundGroup* group = &sound->m_Groups[i];
            if (!group->m_MixBuffer)
                continue;
            // The mix buffer holds samples without the group's own gain, so it is applied here.
            // The master's buffer holds the sum that Master built for the previous buffer.
            float g = group->m_Gain.m_Current;
            float sum_sq_left = 0.0f, sum_sq_right = 0.0f, max_sq_left = 0.0f, max_sq_right = 0.0f;
            for (uint32_t j = 0; j < frame_count; ++j)
            {
                float l = group->m_MixBuffer[2 * j] * g;
                float r = group->m_MixBuffer[2 * j + 1] * g;
                sum_sq_left += l * l;
                sum_sq_right += r * r;
                if (l * l > max_sq_left)
                    max_sq_left = l * l;
                if (r * r > max_sq_right)
                    max_sq_right = r * r;
            }
            int slot = group->m_NextMemorySlot;
            group->m_SumSquaredMemory[2 * slot] = sum_sq_left;
            group->m_SumSquaredMemory[2 * slot + 1] = sum_sq_right;
            group->m_PeakMemorySq[2 * slot] = max_sq_left;
            group->m_PeakMemorySq[2 * slot + 1] = max_sq_right;
            group->m_NextMemorySlot = (slot + 1) % (int)GROUP_MEMORY_BUFFER_COUNT;
            memset(group->m_MixBuffer, 0, frame_count * 2 * sizeof(float));
        }

        for (uint32_t i = 0; i < sound->m_Instances.Size(); ++i)
        {
            SoundInstance* instance = &sound->m_Instances[i];
            if (instance->m_Index == INVALID_INDEX || (!instance->m_Playing && instance->m_FrameCount == 0))
                continue;
            MixInstance(ctx, sound, instance);
            // The end of the data alone does not stop the instance: its last held frames are mixed
            // first, over further buffers if needed.
            if (instance->m_EndOfStream && instance->m_FrameCount == 0)
                instance->m_Playing = 0;
        }
    }

    static inline int16_t ToInt16(float v)
    {
        // Clamped before the cast, because converting a float outside the range of the integer
        // type is undefined in C++. 40000 becomes 32767.
        if (v > 32767.0f)
            v = 32767.0f;
        if (v < -32768.0f)
            v = -32768.0f;
        return (int16_t)v;
    }

    // Must run after MixInstances, whose mixers have put the instances of the master group
    // straight into the master buffer. The other groups are added on top, and the master gain is
    // applied once to the sum.
    static void Master(const MixContext* ctx, SoundSystem* sound)
    {
        ZV_PROFILE("Sound", "Master");
        uint32_t frame_count = sound->m_FrameCount;
        int16_t* out = sound->m_OutBuffers[sound->m_NextOutBuffer];
        SoundGroup* master = FindGroup(MASTER_GROUP_HASH);
        if (master->m_Gain.IsZero())
        {
            memset(out, 0, frame_count * 4);
            return;
        }
        float* master_buffer = master->m_MixBuffer;
        for (uint32_t i = 0; i < MAX_GROUPS; ++i)
        {
            SoundGroup* group = &sound->m_Groups[i];
            if (group == master || !group->m_MixBuffer || group->m_Gain.IsZero())
                continue;
            Ramp ramp = GetRamp(ctx, &group->m_Gain, frame_count);
            for (uint32_t j = 0; j < frame_count; ++j)
            {
                float g = ramp.GetValue(j);
                g = g > 0.0f ? (g > 1.0f ? 1.0f : g) : 0.0f; // a NaN gain (set as it came) adds nothing
                master_buffer[2 * j] += group->m_MixBuffer[2 * j] * g;
                master_buffer[2 * j + 1] += group->m_MixBuffer[2 * j + 1] * g;
            }
        }
        Ramp ramp = GetRamp(ctx, &master->m_Gain, frame_count);
        for (uint32_t j = 0; j < frame_count; ++j)
        {
            float g = ramp.GetValue(j);
            out[2 * j] = ToInt16(master_buffer[2 * j] * g);
            out[2 * j + 1] = ToInt16(master_buffer[2 * j + 1] * g);
        }
    }

    // Reports RESULT_NOTHING_TO_PLAY when no instance slot is taken. Slots count even if their
    // instance is stopped, so an instance that merely exists is enough to start the device.
    Result UpdateInternal(SoundSystem* sound)
    {
        ZV_PROFILE("Sound", "Update");
        // The whole pass runs under the lock: the main thread takes instance slots and changes their
        // fields under the same lock.
        OptionalScopedMutexLock lock(sound->m_Mutex);
        uint32_t instances_in_use = sound->m_InstancesPool.Size();

        bool phone_call = PlatformIsPhoneCallActive();
        if (phone_call && !sound->m_IsPhoneCallActive)
        {
            sound->m_IsPhoneCallActive = true;
            if (sound->m_IsDeviceStarted)
            {
                sound->m_DeviceType->m_DeviceStop(sound->m_Device);
                sound->m_IsDeviceStarted = false;
            }
        }
        else if (!phone_call && sound->m_IsPhoneCallActive)
        {
            sound->m_IsPhoneCallActive = false;
            if (instances_in_use == 0 && !sound->m_IsDeviceStarted)
                return RESULT_NOTHING_TO_PLAY;
        }
        // During a call nothing is mixed, so ramps, decoders and loop counters stand still and
        // carry on from there afterwards.
        if (sound->m_IsPhoneCallActive)
            return RESULT_OK;
        if (instances_in_use == 0)
            return RESULT_NOTHING_TO_PLAY;
        if (!sound->m_IsDeviceStarted)
        {
            sound->m_DeviceType->m_DeviceStart(sound->m_Device);
            sound->m_IsDeviceStarted = true;
        }

        uint32_t free_slots = sound->m_DeviceType->m_FreeBufferSlots(sound->m_Device);
        // Values step once per pass, and not when no buffer is free: the ramps then run over all
        // the buffers of the pass, from i = 0 to free_slots - 1. Stepping with nothing to mix
        // would lose part of a ramp unheard.
        if (free_slots > 0)
        {
            for (uint32_t i = 0; i < MAX_GROUPS; ++i)
            {
                if (sound->m_Groups[i].m_MixBuffer)
                    sound->m_Groups[i].m_Gain.Step();
            }
            for (uint32_t i = 0; i < sound->m_Instances.Size(); ++i)
            {
                SoundInstance* instance = &sound->m_Instances[i];
                if (instance->m_Playing || instance->m_FrameCount > 0)
                {
                    instance->m_Gain.Step();
                    instance->m_Pan.Step();
                }
            }
        }
        for (uint32_t i = 0; i < free_slots; ++i)
        {
            MixContext ctx = { i, free_slots };
            MixInstances(&ctx, sound);
            Master(&ctx, sound);
            sound->m_DeviceType->m_Queue(sound->m_Device, sound->m_OutBuffers[sound->m_NextOutBuffer], sound->m_FrameCount);
            // The output buffers are used in turn. The index moves on after the queue call, which
            // needs the buffer Master has just filled.
            sound->m_NextOutBuffer = (uint16_t)((sound->m_NextOutBuffer + 1) % OUT_BUFFER_COUNT);
        }
        return RESULT_OK;
    }
}
