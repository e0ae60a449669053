// Flipbook playback of sprites (see the header).
#include <math.h>
#include <string.h>

#include "gamesys/components/sprite_animation.h"
#include "gamesys/gamesys_private.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Drives a sprite's flipbook from one normalised timer. PlayAnimation copies the animation's
    // direction, ping-pong flag and speed into the state, Animate steps the timer, and
    // UpdateCurrentAnimationFrame turns the timer into a frame. Animate steps the timer upwards
    // even for backward animations; direction is applied only when the timer is converted to or
    // from a cursor or a frame. After the start, the animation's data is looked up through
    // GetAnimation, so a state whose index the set lacks gets null instead of a stale record.
    SpriteAnimState::SpriteAnimState() { memset((void*)this, 0, sizeof(*this)); }

    static bool IsPingPong(int32_t playback)
    {
        return playback == zvGameSystemRSF::PLAYBACK_LOOP_PINGPONG || playback == zvGameSystemRSF::PLAYBACK_ONCE_PINGPONG;
    }

    static bool IsBackwards(int32_t playback)
    {
        return playback == zvGameSystemRSF::PLAYBACK_ONCE_BACKWARD || playback == zvGameSystemRSF::PLAYBACK_LOOP_BACKWARD;
    }

    static bool IsOnce(int32_t playback)
    {
        return playback == zvGameSystemRSF::PLAYBACK_ONCE_FORWARD || playback == zvGameSystemRSF::PLAYBACK_ONCE_BACKWARD ||
               playback == zvGameSystemRSF::PLAYBACK_ONCE_PINGPONG;
    }

    static float Clamp01(float v)
    {
        return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN becomes 0
    }

    // Frames of one cycle: ping-pong runs there and back without repeating the ends.
    static uint32_t CycleCount(const zvGameSystemRSF::TextureSetAnimation& a)
    {
        uint32_t n = a.m_End - a.m_Start;
        if (IsPingPong(a.m_Playback))
        {
            // Four frames play as 0 1 2 3 2 1, so a cycle is 2 * 4 - 2 = 6 steps. A single frame
            // would give 0 steps, hence the 1 below.
            uint32_t c = 2 * n - 2;
            return n > 1 ? c : 1;
        }
        return n;
    }

    const zvGameSystemRSF::TextureSetAnimation* GetAnimation(const SpriteAnimState& state,
                                                             const TextureSetResource* set)
    {
        if (!set || !set->m_TextureSet || state.m_AnimationID >= set->m_TextureSet->m_Animations.m_Count)
            return 0;
        return &set->m_TextureSet->m_Animations.m_Data[state.m_AnimationID];
    }

    float GetCursor(const SpriteAnimState& state)
    {
        float t = state.m_AnimTimer;
        // Undoes SetCursor in the opposite order: direction first, then the halving. Timer 0.75 of
        // a forward ping-pong is on the way back and reads as cursor 0.5.
        if (state.m_AnimBackwards)
            t = 1.0f - t;
        if (state.m_AnimPingPong)
        {
            t *= 2.0f;
            if (t > 1.0f)
                t = 2.0f - t;
        }
        return t;
    }

    void SetCursor(SpriteAnimState& state, float cursor)
    {
        float c = Clamp01(cursor);
        // A ping-pong cursor addresses only the way there, which is the first half of the timer:
        // cursor 1 becomes timer 0.5, the far end.
        if (state.m_AnimPingPong)
            c *= 0.5f;
        if (state.m_AnimBackwards)
            c = 1.0f - c;
        state.m_AnimTimer = c;
        state.m_DoTick = 1;
    }

    void SetPlaybackRate(SpriteAnimState& state, float rate)
    {
        state.m_PlaybackRate = rate > 0.0f ? rate : 0.0f;
    }

    bool UpdateCurrentAnimationFrame(SpriteAnimState& state, const TextureSetResource* set)
    {
        const zvGameSystemRSF::TextureSetAnimation* a = GetAnimation(state, set);
        if (!a)
            return false;
        float t = Clamp01(IsBackwards(a->m_Playback) ? 1.0f - state.m_AnimTimer : state.m_AnimTimer);
        uint32_t n = a->m_End - a->m_Start;
        uint32_t count = CycleCount(*a);
        uint32_t frame = (uint32_t)(t * (float)count);
        // Timer 1 gives a step equal to count, one past the cycle, so it is held at the last step.
        if (frame > count - 1)
            frame = count - 1;
        // Folds the way back of a ping-pong onto real frames: with 4 frames, step 4 shows frame 2
        // and step 5 shows frame 1.
        if (frame >= n)
            frame = 2 * n - frame - 2;
        bool changed = frame != state.m_CurrentAnimationFrame;
        state.m_CurrentAnimationFrame = frame;
        return changed;
    }

    bool PlayAnimation(SpriteAnimState& state, const TextureSetResource* set, zvhash_t id, float offset,
                       float playback_rate)
    {
        const uint32_t* index = set ? set->m_AnimationIds.Get(id) : 0;
        if (!index)
        {
            state.m_Playing = 0;
            state.m_CurrentAnimation = 0;
            state.m_CurrentAnimationFrame = 0;
            ZV_LOG_ERROR("Unable to play animation '%s' from texture '%s' since it could not be found.",
                         zvHashReverseSafe64(id), zvHashReverseSafe64(set ? set->m_TexturePath : 0));
            return false;
        }
        state.m_AnimationID = *index;
        state.m_CurrentAnimation = id;
        const zvGameSystemRSF::TextureSetAnimation& a = set->m_TextureSet->m_Animations.m_Data[*index];
        // The cycle count, not the frame count, is the divisor, so ping-pong frames last as long
        // as others: 4 frames at 12 fps make 6 steps and 2 cycles a second.
        state.m_AnimInvDuration = (float)a.m_Fps / (float)CycleCount(a);
        state.m_AnimPingPong = IsPingPong(a.m_Playback);
        state.m_AnimBackwards = IsBackwards(a.m_Playback);
        state.m_Playing = a.m_Playback != zvGameSystemRSF::PLAYBACK_NONE;
        // The offset is measured from where playback begins: offset 0 of a backward animation shows
        // its last frame.
        float cursor = Clamp01(offset);
        // This flip and the one in SetCursor cancel out: a backward offset of 0.25 becomes cursor
        // 0.75 and then timer 0.25.
        if (state.m_AnimBackwards)
            cursor = 1.0f - cursor;
        SetPlaybackRate(state, playback_rate);
        // SetCursor reads the ping-pong and direction flags, so they must be set before this call.
        SetCursor(state, cursor);
        UpdateCurrentAnimationFrame(state, set);
        return true;
    }

    void Animate(SpriteAnimState& state, const TextureSetResource* set, float dt)
    {
        const zvGameSystemRSF::TextureSetAnimation* a = GetAnimation(state, set);
        if (!a)
        {
            state.m_Playing = 0;
            return;
        }
        if (state.m_Playing)
        {
            state.m_AnimTimer += dt * state.m_AnimInvDuration * state.m_PlaybackRate;
            // The negated test also catches a NaN timer, which a plain "less than 0" would let
            // through.
            if (!(state.m_AnimTimer >= 0.0f))
                state.m_AnimTimer = 0.0f;
            if (state.m_AnimTimer >= 1.0f)
            {
                // A one-shot is held at exactly 1, which IsOneShotDone tests for. A loop keeps its
                // overshoot, so 1.25 goes on from 0.25.
                if (IsOnce(a->m_Playback))
                    state.m_AnimTimer = 1.0f;
                else
                    state.m_AnimTimer -= floorf(state.m_AnimTimer);
            }
            state.m_DoTick = 1;
        }
        // Kept outside the playing branch so that a cursor set on a stopped sprite still updates
        // its frame.
        if (state.m_DoTick)
        {
            state.m_DoTick = 0;
            UpdateCurrentAnimationFrame(state, set);
        }
    }

    bool IsOneShotDone(const SpriteAnimState& state, const TextureSetResource* set)
    {
        const zvGameSystemRSF::TextureSetAnimation* a = GetAnimation(state, set);
        // Stays true on each call until m_Playing is cleared or the timer is moved back.
        return a && state.m_Playing && IsOnce(a->m_Playback) && state.m_AnimTimer >= 1.0f;
    }

    zvVectormath::Vector3 GetFrameSize(const SpriteAnimState& state, const TextureSetResource* set)
    {
        const zvGameSystemRSF::TextureSetAnimation* a = GetAnimation(state, set);
        if (!a)
            return zvVectormath::Vector3(0.0f, 0.0f, 0.0f);
        const zvGameSystemRSF::TextureSet* ts = set->m_TextureSet;
        if (ts->m_TexDims.m_Count)
        {
            // Slots were checked against tex_dims when the set was loaded.
            uint32_t k = a->m_Start + state.m_CurrentAnimationFrame;
            // The table is addressed in bytes, two floats per slot, so slot 3 starts at byte 24.
            float dims[2];
            memcpy(dims, ts->m_TexDims.m_Data + k * 2 * sizeof(float), sizeof(dims));
            return zvVectormath::Vector3(dims[0], dims[1], 1.0f);
        }
        return zvVectormath::Vector3((float)a->m_Width, (float)a->m_Height, 1.0f);
    }
}
