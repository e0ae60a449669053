// Animation players: starting, stopping, positioning and rating an animation, advancing a player under
// its playback mode, cross-fade timing, and the keyframe and completion events.
//
// The cursor runs over the cursor duration (twice the animation for once-pingpong, which runs out and
// back) and is stored mirrored while m_Backwards is set.
#include <math.h>

#include "rig/rig_private.h"

namespace zvRig
{
    RigPlayer* GetPlayer(HRigInstance instance)
    {
        return &instance->m_Players[instance->m_CurrentPlayer];
    }

    RigPlayer* GetSecondaryPlayer(HRigInstance instance)
    {
        return &instance->m_Players[(instance->m_CurrentPlayer + 1) % 2];
    }

    // The player that was current keeps its animation and cursor and becomes the secondary one,
    // the side a cross-fade blends out.
    RigPlayer* SwitchPlayer(HRigInstance instance)
    {
        instance->m_CurrentPlayer = (instance->m_CurrentPlayer + 1) % 2;
        return GetPlayer(instance);
    }

    const zvRigRSF::RigAnimation* FindAnimation(const zvRigRSF::AnimationSet* animation_set, zvhash_t id)
    {
        if (!animation_set)
            return 0;
        for (uint32_t i = 0; i < animation_set->m_Animations.m_Count; ++i)
        {
            if (animation_set->m_Animations.m_Data[i].m_Id == id)
                return &animation_set->m_Animations.m_Data[i];
        }
        return 0;
    }

    // Length of the range m_Cursor runs over. It depends on m_Playback, so that field must be set
    // before the call. A 2 s animation gives 4 for once-pingpong and 2 for the other modes; no
    // animation gives 0.
    float GetCursorDuration(const RigPlayer* player, const zvRigRSF::RigAnimation* animation)
    {
        if (!animation)
            return 0.0f;
        if (player->m_Playback == PLAYBACK_ONCE_PINGPONG)
            return 2.0f * animation->m_Duration;
        return animation->m_Duration;
    }

    // Maps the stored cursor to a time in the animation: the mirroring of a backwards player is
    // undone first, then the return leg of once-pingpong is folded. With a 2 s animation,
    // backwards at cursor 0.5 gives 1.5, and once-pingpong at cursor 3 of 4 gives 1.
    float CursorToTime(bool backwards, bool once_pingpong, float cursor, float cursor_duration)
    {
        float t = cursor;
        if (backwards)
            t = cursor_duration - t;
        if (once_pingpong && t > cursor_duration * 0.5f)
            t = cursor_duration - t;
        return t;
    }

    static bool IsBackwards(RigPlayback playback)
    {
        return playback == PLAYBACK_ONCE_BACKWARD || playback == PLAYBACK_LOOP_BACKWARD;
    }

    // Both checks come before the first write, so a failed call leaves the instance and its
    // running animation as they were. The new animation goes to the player that was not current;
    // with a blend the old player is left running until UpdateBlend stops it.
    Result PlayAnimation(HRigInstance instance, zvhash_t animation_id, RigPlayback playback, float blend_duration,
                         float offset, float playback_rate)
    {
        const zvRigRSF::RigAnimation* animation = FindAnimation(instance->m_AnimationSet, animation_id);
        if (!animation)
            return RESULT_ANIM_NOT_FOUND;
        // The mode comes from messages and scripts: every later switch over it assumes a known value.
        if ((uint32_t)playback >= (uint32_t)PLAYBACK_COUNT)
        {
            ZV_LOG_ERROR("Unknown playback mode %d for animation %s.", (int)playback, zvHashReverseSafe64(animation_id));
            return RESULT_ERROR;
        }

        // A new fade restarts the timer even when another is under way. The player that was fading
        // out is then reused for the new animation, and its pose drops out of the mix.
        if (blend_duration > 0.0f)
        {
            instance->m_BlendTimer = 0.0f;
            instance->m_BlendDuration = blend_duration;
            instance->m_Blending = 1;
        }
        else
        {
            GetPlayer(instance)->m_Playing = 0;
        }

        RigPlayer* player = SwitchPlayer(instance);
        player->m_Initial = 1;
        player->m_BlendFinished = blend_duration > 0.0f ? 0 : 1;
        player->m_AnimationId = animation_id;
        player->m_Animation = animation;
        player->m_Playing = 1;
        player->m_Playback = playback;

        // m_Animation, m_Playback and m_Backwards must be set before SetCursor, which reads all
        // three from the current player.
        if (IsBackwards(playback))
        {
            player->m_Backwards = 1;
            // The offset counts from where playback starts, which for the backward modes is the
            // end. With a 2 s animation and offset 0.25, SetCursor gets 0.75, computes 1.5 and
            // stores the mirrored 0.5; CursorToTime turns that back into 1.5.
            float clamped = offset < 0.0f ? 0.0f : (offset > 1.0f ? 1.0f : offset);
            SetCursor(instance, 1.0f - clamped, true);
        }
        else
        {
            player->m_Backwards = 0;
            SetCursor(instance, offset, true);
        }
        SetPlaybackRate(instance, playback_rate);
        return RESULT_OK;
    }

    // Stops only the current player; one being faded out goes on until the fade ends. Animation
    // and cursor stay set, so the pose is still sampled at the frozen cursor, and no completion
    // event follows, because UpdatePlayer returns early for a stopped player.
    Result CancelAnimation(HRigInstance instance)
    {
        GetPlayer(instance)->m_Playing = 0;
        return RESULT_OK;
    }

    zvhash_t GetAnimation(HRigInstance instance)
    {
        return GetPlayer(instance)->m_AnimationId;
    }

    // Wraps the position into 0 to duration. Without an animation it does nothing and still
    // returns RESULT_OK. Once-pingpong is measured against the single duration, so the cursor
    // lands on the way out or at the turn, not on the way back.
    Result SetCursor(HRigInstance instance, float cursor, bool normalized)
    {
        RigPlayer* player = GetPlayer(instance);
        if (!player->m_Animation)
            return RESULT_OK;
        float duration = player->m_Animation->m_Duration;
        // fmod by 0 is NaN: an empty animation has only the cursor 0.
        if (duration <= 0.0f)
        {
            player->m_Cursor = 0.0f;
            return RESULT_OK;
        }
        float c = cursor;
        if (normalized)
            c *= duration;
        if (player->m_Playback == PLAYBACK_LOOP_PINGPONG && player->m_Backwards)
            player->m_Backwards = 0;
        // The comparison is strict, so a cursor exactly at the duration stays at the end instead
        // of wrapping to 0. Larger multiples land there as well: 4 on a 2 s animation leaves a
        // remainder of 0 and becomes 2.
        if (fabsf(c) > duration)
        {
            c = fmodf(c, duration);
            if (fabsf(c) < 0.0001f)
                c = duration;
        }
        // Negative positions count back from the end: -0.5 on a 2 s animation becomes 1.5.
        if (c < 0.0f)
            c = duration - fmodf(fabsf(c), duration);
        // A NaN cursor would stay NaN for good and index keys with it.
        if (!(c >= 0.0f))
            c = 0.0f;
        player->m_Cursor = player->m_Backwards ? duration - c : c;
        return RESULT_OK;
    }

    float GetCursor(HRigInstance instance, bool normalized)
    {
        RigPlayer* player = GetPlayer(instance);
        if (!player->m_Animation)
            return 0.0f;
        float duration = player->m_Animation->m_Duration;
        if (duration == 0.0f)
            return 0.0f;
        float t = player->m_Cursor;
        // Folds the return leg: on a 2 s animation, cursor 3 is reported as 1.
        if (player->m_Playback == PLAYBACK_ONCE_PINGPONG && t > duration)
            t = 2.0f * duration - t;
        if (player->m_Backwards)
            t = duration - t;
        return normalized ? t / duration : t;
    }

    Result SetPlaybackRate(HRigInstance instance, float playback_rate)
    {
        // Negative, NaN and infinite rates stand the player still: an infinite step would leave the
        // cursor infinite, then NaN, for good.
        GetPlayer(instance)->m_PlaybackRate = playback_rate > 0.0f && isfinite(playback_rate) ? playback_rate : 0.0f;
        return RESULT_OK;
    }

    float GetPlaybackRate(HRigInstance instance)
    {
        RigPlayer* player = GetPlayer(instance);
        return player->m_Animation ? player->m_PlaybackRate : 1.0f;
    }

    // Covers the current player only; a fade under way is not saved. The cursor is taken raw, so
    // it makes sense only together with the m_Backwards and m_Playback stored beside it. Id 0
    // marks a player without an animation, which RestorePlayback takes as nothing to do.
    void SavePlayback(HRigInstance instance, PlaybackState* out)
    {
        const RigPlayer* player = GetPlayer(instance);
        out->m_AnimationId = player->m_Animation ? player->m_AnimationId : 0;
        out->m_Cursor = player->m_Cursor;
        out->m_PlaybackRate = player->m_PlaybackRate;
        out->m_Playback = player->m_Playback;
        out->m_Playing = player->m_Playing;
        out->m_Backwards = player->m_Backwards;
    }

    Result RestorePlayback(HRigInstance instance, const PlaybackState& state)
    {
        if (!state.m_AnimationId)
            return RESULT_OK;
        const zvRigRSF::RigAnimation* animation = FindAnimation(instance->m_AnimationSet, state.m_AnimationId);
        if (!animation)
            return RESULT_ANIM_NOT_FOUND;
        if ((uint32_t)state.m_Playback >= (uint32_t)PLAYBACK_COUNT)
            return RESULT_ERROR;
        // The restored animation shows at full weight at once, so a fade in progress is dropped
        // along with its outgoing player.
        instance->m_Blending = 0;
        GetSecondaryPlayer(instance)->m_Playing = 0;
        RigPlayer* player = GetPlayer(instance);
        player->m_Animation = animation;
        player->m_AnimationId = state.m_AnimationId;
        player->m_Playback = state.m_Playback;
        player->m_Playing = state.m_Playing;
        player->m_Backwards = state.m_Backwards;
        player->m_Initial = 1;
        player->m_BlendFinished = 1;
        float duration = GetCursorDuration(player, animation);
        float cursor = state.m_Cursor;
        bool loops = state.m_Playback == PLAYBACK_LOOP_FORWARD || state.m_Playback == PLAYBACK_LOOP_BACKWARD ||
                     state.m_Playback == PLAYBACK_LOOP_PINGPONG;
        // The saved cursor may not fit the animation found now. With a duration of 2, a cursor of
        // 5 wraps to 1 in a loop mode and stops at 2 in the others; negative or non-finite values
        // start at 0.
        if (!isfinite(cursor) || cursor < 0.0f || duration <= 0.0f)
            cursor = 0.0f;
        else if (cursor > duration)
            cursor = loops ? fmodf(cursor, duration) : duration;
        player->m_Cursor = cursor;
        SetPlaybackRate(instance, state.m_PlaybackRate);
        return RESULT_OK;
    }

    void UpdateBlend(HRigInstance instance, float dt)
    {
        if (!instance->m_Blending)
            return;
        instance->m_BlendTimer += dt;
        if (instance->m_BlendTimer >= instance->m_BlendDuration)
        {
            instance->m_Blending = 0;
            GetSecondaryPlayer(instance)->m_Playing = 0;
        }
    }

    // Keys whose cursor position lies in [start, end) reach the event callback.
    static void PostEventsInterval(HRigInstance instance, const zvRigRSF::RigAnimation* animation, bool backwards,
                                   float start, float end, float cursor_duration, float blend_weight)
    {
        for (uint32_t t = 0; t < animation->m_EventTracks.m_Count; ++t)
        {
            const zvRigRSF::EventTrack& track = animation->m_EventTracks.m_Data[t];
            for (uint32_t k = 0; k < track.m_Keys.m_Count; ++k)
            {
                const zvRigRSF::EventKey& key = track.m_Keys.m_Data[k];
                // Keys are compared in cursor space: with a cursor duration of 4, the key at 0.5 s
                // sits at 3.5 when run backwards. As the interval is half-open, a key on the
                // border of two frames fires in the later one only.
                float position = backwards ? cursor_duration - key.m_T : key.m_T;
                if (start <= position && position < end)
                {
                    RigKeyframeEventData data;
                    data.m_EventId = track.m_EventId;
                    data.m_AnimationId = animation->m_Id;
                    data.m_T = key.m_T;
                    data.m_BlendWeight = blend_weight;
                    data.m_Integer = key.m_Integer;
                    data.m_Float = key.m_Float;
                    data.m_String = key.m_String;
                    instance->m_EventCallback(RIG_EVENT_TYPE_KEYFRAME, &data, instance->m_EventCBUserData1,
                                              instance->m_EventCBUserData2);
                }
            }
        }
    }

    static void PostEvents(HRigInstance instance, RigPlayer* player, float dt, float prev, float cursor_duration,
                           bool completed, float blend_weight)
    {
        const zvRigRSF::RigAnimation* animation = player->m_Animation;
        float cur = player->m_Cursor;
        if (completed)
            cur += dt;   // so that a key exactly at the end is reached
        bool backwards = player->m_Backwards != 0;
        // In a loop, a cursor that went down has wrapped. From 1.8 to 0.3 with a duration of 2,
        // this branch posts [1.8, 2) and the call at the end posts [0, 0.3).
        if (prev > cur)
        {
            // The wrap toggled m_Backwards of a loop-pingpong player: the passed part ran the other way.
            bool before = player->m_Playback == PLAYBACK_LOOP_PINGPONG ? !backwards : backwards;
            PostEventsInterval(instance, animation, before, prev, cursor_duration, cursor_duration, blend_weight);
            prev = 0.0f;
        }
        else if (player->m_Playback == PLAYBACK_ONCE_PINGPONG && cur > cursor_duration * 0.5f)
        {
            float half = cursor_duration * 0.5f;
            // The outward part goes first, up to but not including the turn. A key at the turn
            // mirrors onto the same position and so fires once, on the return leg.
            if (prev < half)
            {
                PostEventsInterval(instance, animation, false, prev, half, cursor_duration, blend_weight);
                prev = half;
            }
            backwards = true;
        }
        PostEventsInterval(instance, animation, backwards, prev, cur, cursor_duration, blend_weight);
    }

    void UpdatePlayer(HRigInstance instance, RigPlayer* player, float dt, float blend_weight)
    {
        if (!player->m_Animation || !player->m_Playing)
            return;

        float prev = player->m_Cursor;
        if (player->m_Playback != PLAYBACK_NONE)
            player->m_Cursor += dt * player->m_PlaybackRate;
        float duration = GetCursorDuration(player, player->m_Animation);
        // Must come before the overflow handling and the wrap, which divide by the duration. A
        // once mode then completes on this very update, because 0 >= 0.
        if (duration == 0.0f)
            player->m_Cursor = 0.0f;
        // A finite rate near the float range can still overflow the step to infinity, after which the
        // wrap below would make the cursor NaN for good. In double the step fits: a loop wraps it there,
        // anything else reaches the end.
        if (!isfinite(player->m_Cursor))
        {
            double cursor = (double)prev + (double)dt * (double)player->m_PlaybackRate;
            bool loops = player->m_Playback == PLAYBACK_LOOP_FORWARD || player->m_Playback == PLAYBACK_LOOP_BACKWARD ||
                         player->m_Playback == PLAYBACK_LOOP_PINGPONG;
            player->m_Cursor = loops ? (float)fmod(cursor, (double)duration) : duration;
        }

        bool completed = false;
        switch (player->m_Playback)
        {
            case PLAYBACK_ONCE_FORWARD:
            case PLAYBACK_ONCE_BACKWARD:
            case PLAYBACK_ONCE_PINGPONG:
                if (player->m_Cursor >= duration)
                {
                    player->m_Cursor = duration;
                    completed = true;
                }
                break;
            case PLAYBACK_LOOP_FORWARD:
            case PLAYBACK_LOOP_BACKWARD:
            case PLAYBACK_LOOP_PINGPONG:
                // The same as subtracting the duration until the cursor is below it, without a loop that
                // a huge step (float cursor - duration == cursor) would never leave.
                if (duration > 0.0f && player->m_Cursor >= duration)
                {
                    // Each whole duration passed reverses the direction, so only an odd count
                    // changes it. With a duration of 2, cursor 3 makes one wrap and flips, cursor
                    // 5 makes two and does not; both leave the cursor at 1.
                    double wraps = floor((double)player->m_Cursor / (double)duration);
                    player->m_Cursor = fmodf(player->m_Cursor, duration);
                    if (player->m_Playback == PLAYBACK_LOOP_PINGPONG && fmod(wraps, 2.0) == 1.0)
                        player->m_Backwards = !player->m_Backwards;
                }
                break;
            default:
                break;
        }

        if (player->m_Cursor != prev && instance->m_EventCallback)
            PostEvents(instance, player, dt, prev, duration, completed, blend_weight);

        if (completed)
        {
            // Cleared before the callback, so that a callback which restarts this player is not
            // overruled afterwards.
            player->m_Playing = 0;
            // An animation being faded out ends without a completion event. The same holds if a
            // keyframe callback above has switched to the other player.
            if (player == GetPlayer(instance) && instance->m_EventCallback)
            {
                RigCompletedEventData data;
                data.m_AnimationId = player->m_AnimationId;
                data.m_Playback = (uint32_t)player->m_Playback;
                instance->m_EventCallback(RIG_EVENT_TYPE_COMPLETED, &data, instance->m_EventCBUserData1,
                                          instance->m_EventCBUserData2);
            }
        }
    }
}
