// Property animation: single floats of node records eased from their start value to a target, kept in
// one fixed-capacity list per scene sorted by the float's address.
#include "gui/gui_private.h"

#include <assert.h>
#include <stdlib.h>

#include "zvlib/profile.h"

namespace zvGui
{
    static bool IsLooping(Playback playback)
    {
        return playback == PLAYBACK_LOOP_FORWARD || playback == PLAYBACK_LOOP_BACKWARD ||
               playback == PLAYBACK_LOOP_PINGPONG;
    }

    static void AssertNodeVersion(HScene scene, HNode node)
    {
        assert(scene->m_Nodes[node & 0xffff].m_Version == (uint16_t)(node >> 16));
        (void)scene;
        (void)node;
    }

    uint32_t FindAnimation(zvArray<Animation>& list, float* value)
    {
        uint32_t lo = 0, hi = list.Size();
        while (lo < hi)
        {
            uint32_t mid = lo + (hi - lo) / 2;
            if (list[mid].m_Value < value)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < list.Size() && list[lo].m_Value == value)
            return lo;
        return 0xffffffff;
    }

    // The list has already grown by the slot the record needs (unless it replaces one).
    static uint32_t InsertAnimation(zvArray<Animation>& list, const Animation& animation)
    {
        uint32_t count = list.Size() - 1;
        uint32_t lo = 0, hi = count;
        while (lo < hi)
        {
            uint32_t mid = lo + (hi - lo) / 2;
            if (list[mid].m_Value < animation.m_Value)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < count && list[lo].m_Value != animation.m_Value)
            memmove((void*)&list[lo + 1], (const void*)&list[lo], sizeof(Animation) * (count - lo));
        list[lo] = animation;
        return lo;
    }

    void RemoveAnimation(zvArray<Animation>& list, uint32_t index)
    {
        uint32_t count = list.Size();
        if (index + 1 < count)
            memmove((void*)&list[index], (const void*)&list[index + 1], sizeof(Animation) * (count - index - 1));
        list.SetSize(count - 1);
    }

    void CompleteAnimation(HScene scene, Animation* animation, bool finished)
    {
        if (animation->m_AnimationCompleteCalled)
            return;
        animation->m_AnimationCompleteCalled = 1;
        // Copies: the callbacks may edit the list the record lives in.
        zvEasing::Curve curve = animation->m_Easing;
        AnimationComplete callback = animation->m_AnimationComplete;
        HNode node = animation->m_Node;
        void* userdata1 = animation->m_Userdata1;
        void* userdata2 = animation->m_Userdata2;
        if (curve.release_callback)
            curve.release_callback(&curve);
        if (callback)
            callback(scene, node, finished, userdata1, userdata2);
    }

    bool IsNodeEnabledRecursive(HScene scene, uint16_t node_index)
    {
        while (node_index != INVALID_INDEX)
        {
            InternalNode* n = &scene->m_Nodes[node_index];
            if (!n->m_Node.m_Enabled)
                return false;
            node_index = n->m_ParentIndex;
        }
        return true;
    }

    Animation* AnimateComponent(HScene scene, HNode node, float* value, float to, const zvEasing::Curve& easing,
                                Playback playback, float duration, float delay, float playback_rate,
                                AnimationComplete callback, void* userdata1, void* userdata2)
    {
        AssertNodeVersion(scene, node);
        zvArray<Animation>& list = scene->m_Animations;
        uint32_t existing = FindAnimation(list, value);
        if (existing != 0xffffffff)
        {
            CompleteAnimation(scene, &list[existing], false);
            // The replaced ending may itself have edited the list.
            existing = FindAnimation(list, value);
        }
        if (existing == 0xffffffff)
        {
            if (list.Full())
            {
                ZV_LOG_WARNING("Out of animation resources (%d)", list.Size());
                return 0;
            }
            list.SetSize(list.Size() + 1);
        }
        Animation animation;
        animation.m_Node = node;
        animation.m_Value = value;
        animation.m_To = to;
        animation.m_Delay = delay;
        animation.m_Elapsed = 0.0f;
        animation.m_Duration = duration;
        animation.m_PlaybackRate = playback_rate;
        animation.m_Easing = easing;
        animation.m_Playback = playback;
        animation.m_AnimationComplete = callback;
        animation.m_Userdata1 = userdata1;
        animation.m_Userdata2 = userdata2;
        animation.m_FirstUpdate = 1;
        uint32_t index;
        if (existing != 0xffffffff)
        {
            list[existing] = animation;
            index = existing;
        }
        else
        {
            index = InsertAnimation(list, animation);
        }
        return &list[index];
    }

    // The four animations of a whole-vector request share one curve; its owner's release runs once,
    // when the last of them has ended.
    struct SharedCurve
    {
        zvEasing::Curve m_Curve;
        uint32_t        m_References;
    };

    static void ReleaseSharedCurve(zvEasing::Curve* curve)
    {
        SharedCurve* shared = (SharedCurve*)curve->userdata1;
        assert(shared->m_References > 0);
        if (--shared->m_References == 0)
        {
            if (shared->m_Curve.release_callback)
                shared->m_Curve.release_callback(&shared->m_Curve);
            delete shared;
        }
    }

    void AnimateNodeHash(HScene scene, HNode node, zvhash_t property, const Vector4& to, const zvEasing::Curve& easing,
                         Playback playback, float duration, float delay, AnimationComplete callback,
                         void* userdata1, void* userdata2)
    {
        AssertNodeVersion(scene, node);
        const PropDesc* desc = GetPropertyDesc(property);
        if (!desc)
        {
            ZV_LOG_ERROR("property '%s' not found", zvHashReverseSafe64(property));
            return;
        }
        InternalNode* n = &scene->m_Nodes[node & 0xffff];
        float* values = (float*)&n->m_Node.m_Properties[desc->m_Property];
        if (desc->m_Component != 255)
        {
            Animation* a = AnimateComponent(scene, node, values + desc->m_Component, to.getElem(desc->m_Component),
                                            easing, playback, duration, delay, 1.0f, callback, userdata1, userdata2);
            // A full list took neither the curve nor the callback: both end here, so that their owners
            // can release what they hold.
            if (!a)
            {
                zvEasing::Curve curve = easing;
                if (curve.release_callback)
                    curve.release_callback(&curve);
                if (callback)
                    callback(scene, node, false, userdata1, userdata2);
            }
            return;
        }
        zvEasing::Curve curve = easing;
        SharedCurve* shared = 0;
        if (easing.release_callback)
        {
            shared = new SharedCurve;
            shared->m_Curve = easing;
            // One reference for this call, dropped below, keeps the curve alive while components start.
            shared->m_References = 1;
            curve.release_callback = ReleaseSharedCurve;
            curve.userdata1 = shared;
            curve.userdata2 = 0;
        }
        for (int c = 0; c < 4; ++c)
        {
            if (shared)
                shared->m_References++;
            bool last = c == 3;
            Animation* a = AnimateComponent(scene, node, values + c, to.getElem(c), curve, playback, duration, delay,
                                            1.0f, last ? callback : 0, last ? userdata1 : 0, last ? userdata2 : 0);
            if (!a && shared)
                shared->m_References--;
            if (!a && last && callback)
                callback(scene, node, false, userdata1, userdata2);
        }
        if (shared)
            ReleaseSharedCurve(&curve);
    }

    void AnimateNode(HScene scene, HNode node, Property property, const Vector4& to, const zvEasing::Curve& easing,
                     Playback playback, float duration, float delay, AnimationComplete callback, void* userdata1,
                     void* userdata2)
    {
        assert(property < PROPERTY_PIE_PARAMS);
        // The short names of the animation table equal the long ones except "slice", which the long
        // table lacks; both name the whole vector.
        zvhash_t hash = property == PROPERTY_SLICE9 ? zvHashString64("slice9") : GetPropertyHash(property);
        AnimateNodeHash(scene, node, hash, to, easing, playback, duration, delay, callback, userdata1, userdata2);
    }

    void CancelAnimationHash(HScene scene, HNode node, zvhash_t property)
    {
        AssertNodeVersion(scene, node);
        const PropDesc* desc = GetPropertyDesc(property);
        if (!desc)
        {
            ZV_LOG_ERROR("property '%s' not found", zvHashReverseSafe64(property));
            return;
        }
        InternalNode* n = &scene->m_Nodes[node & 0xffff];
        float* values = (float*)&n->m_Node.m_Properties[desc->m_Property];
        for (uint32_t i = 0; i < scene->m_Animations.Size(); ++i)
        {
            Animation& a = scene->m_Animations[i];
            if (a.m_Node != node)
                continue;
            bool hit = desc->m_Component == 255 ? (a.m_Value >= values && a.m_Value < values + 4)
                                                : a.m_Value == values + desc->m_Component;
            if (hit)
                a.m_Cancelled = 1;
        }
    }

    Animation* GetComponentAnimation(HScene scene, HNode node, float* value)
    {
        AssertNodeVersion(scene, node);
        for (uint32_t i = 0; i < scene->m_Animations.Size(); ++i)
        {
            Animation& a = scene->m_Animations[i];
            if (a.m_Node == node && a.m_Value == value)
                return &a;
        }
        return 0;
    }

    Animation* CancelAnimationComponent(HScene scene, HNode node, float* value)
    {
        Animation* a = GetComponentAnimation(scene, node, value);
        if (a)
            a->m_Cancelled = 1;
        return a;
    }

    uint32_t GetAnimationCount(HScene scene) { return scene->m_Animations.Size(); }

    // An animation still in its delay has not started: it is not over even when its duration is 0. One
    // with a negative duration is never advanced (its elapsed time is past its end from the start): it
    // ends at its first update, delay or not, so that it never keeps its slot.
    static bool IsOver(const Animation& a)
    {
        if (a.m_Cancelled || a.m_AnimationCompleteCalled || a.m_Duration < 0.0f)
            return true;
        return !a.m_FirstUpdate && !IsLooping(a.m_Playback) && a.m_Elapsed >= a.m_Duration;
    }

    void UpdateAnimations(HScene scene, float dt)
    {
        zvArray<Animation>& list = scene->m_Animations;
        uint32_t active = 0;
        for (uint32_t i = 0; i < list.Size(); ++i)
        {
            Animation* a = &list[i];
            bool looping = IsLooping(a->m_Playback);
            if (a->m_Elapsed > a->m_Duration || a->m_Cancelled)
                continue;
            if (!looping && a->m_Elapsed == a->m_Duration && a->m_Duration != 0.0f)
                continue;
            if (a->m_AnimationCompleteCalled)
                continue;
            if (!IsNodeEnabledRecursive(scene, (uint16_t)(a->m_Node & 0xffff)))
                continue;
            ++active;
            if (dt > a->m_Delay)
            {
                if (a->m_FirstUpdate)
                {
                    a->m_From = *a->m_Value;
                    a->m_FirstUpdate = 0;
                    a->m_Elapsed = -a->m_Delay;
                    a->m_Delay = 0.0f;
                }
                float step = dt * a->m_PlaybackRate;
                a->m_Elapsed += step;
                if (a->m_Elapsed + 0.5f * step - a->m_Duration >= 0.0f)
                    a->m_Elapsed = a->m_Duration;
                float t = 1.0f;
                if (a->m_Duration != 0.0f)
                    t = a->m_Duration - a->m_Elapsed >= 0.0f ? a->m_Elapsed / a->m_Duration : 1.0f;
                float t2 = t;
                if (a->m_Playback == PLAYBACK_ONCE_BACKWARD || a->m_Playback == PLAYBACK_LOOP_BACKWARD || a->m_Backwards)
                    t2 = 1.0f - t;
                if (a->m_Playback == PLAYBACK_ONCE_PINGPONG || a->m_Playback == PLAYBACK_LOOP_PINGPONG)
                {
                    t2 *= 2.0f;
                    if (t2 > 1.0f)
                        t2 = 2.0f - t2;
                }
                float x = zvEasing::GetValue(a->m_Easing, t2);
                *a->m_Value = a->m_From + (a->m_To - a->m_From) * x;
                scene->m_Nodes[a->m_Node & 0xffff].m_Node.m_DirtyLocal = 1;
                if (t >= 1.0f)
                {
                    if (looping)
                    {
                        a->m_Elapsed -= a->m_Duration;
                        if (a->m_Playback == PLAYBACK_LOOP_PINGPONG)
                            a->m_Backwards ^= 1;
                    }
                    else
                    {
                        CompleteAnimation(scene, a, true);
                    }
                }
            }
            else
            {
                a->m_Delay -= dt;
            }
        }

        for (uint32_t i = 0; i < list.Size(); ++i)
        {
            Animation* a = &list[i];
            if (!IsOver(*a))
                continue;
            float* value = a->m_Value;
            CompleteAnimation(scene, a, !a->m_Cancelled);
            // The callback may have replaced the record of this float by a new animation (whose
            // ending has not run): that one stays.
            uint32_t at = FindAnimation(list, value);
            if (at == 0xffffffff || !list[at].m_AnimationCompleteCalled)
                continue;
            RemoveAnimation(list, at);
            if (at <= i)
                --i;
        }

        static uint32_t animations_counter = 0xffffffff - 1;
        static uint32_t active_counter = 0xffffffff - 1;
        if (zvProfile::g_IsInitialized)
        {
            if (animations_counter == 0xffffffff - 1)
            {
                animations_counter = zvProfile::AllocateCounter("Gui.Animations");
                active_counter = zvProfile::AllocateCounter("Gui.ActiveAnimations");
            }
            if (animations_counter != zvProfile::INVALID_INDEX)
                zvProfile::AddCounterIndex(animations_counter, list.Size());
            if (active_counter != zvProfile::INVALID_INDEX)
                zvProfile::AddCounterIndex(active_counter, active);
        }
    }
}
