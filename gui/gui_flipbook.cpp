// Flipbook animation of nodes with a texture set: the frame range comes from the owner's fetch
// callback, and the node's cursor (0 ... 1) is played as a property animation.
#include "gui/gui_private.h"

#include <math.h>

namespace zvGui
{
    void TextureSetAnimDesc::Init() { memset((void*)this, 0, sizeof(*this)); }

    static bool IsPingPong(uint32_t playback)
    {
        return playback == PLAYBACK_ONCE_PINGPONG || playback == PLAYBACK_LOOP_PINGPONG;
    }

    static float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

    void CancelNodeFlipbookAnim(HScene scene, InternalNode* n)
    {
        CancelAnimationComponent(scene, GetNodeHandle(n), &n->m_Node.m_FlipbookAnimPosition);
        n->m_Node.m_FlipbookAnimHash = 0;
    }

    void CancelNodeFlipbookAnim(HScene scene, HNode node) { CancelNodeFlipbookAnim(scene, GetNode(scene, node)); }

    static FetchTextureSetAnimResult FetchTextureSetAnim(HScene scene, InternalNode* n, zvhash_t anim)
    {
        if (!scene->m_FetchTextureSetAnimCallback)
        {
            ZV_LOG_ERROR("PlayNodeFlipbookAnim called with node in scene with no FetchTextureSetAnimCallback set.");
            return FETCH_ANIMATION_CALLBACK_ERROR;
        }
        return scene->m_FetchTextureSetAnimCallback(n->m_Node.m_Texture, anim, &n->m_Node.m_TextureSetAnimDesc);
    }

    static Animation* AnimateTextureSetAnim(HScene scene, InternalNode* n, float offset, float playback_rate,
                                            AnimationComplete callback, void* userdata1, void* userdata2)
    {
        const TextureSetAnimDesc::State& state = n->m_Node.m_TextureSetAnimDesc.m_State;
        uint32_t playback = state.m_Playback;
        float frames = (float)(state.m_End - state.m_Start);
        if (IsPingPong(playback))
            frames *= 2.0f;
        offset = Clamp01(offset);
        float duration = frames / (float)state.m_FPS;
        Animation* a = AnimateComponent(scene, GetNodeHandle(n), &n->m_Node.m_FlipbookAnimPosition, 1.0f,
                                        zvEasing::Curve(zvEasing::TYPE_LINEAR), (Playback)playback, duration, 0.0f,
                                        playback_rate, callback, userdata1, userdata2);
        if (!a)
            return 0;
        a->m_From = 0.0f;
        a->m_FirstUpdate = 0;
        a->m_Elapsed = IsPingPong(playback) ? offset * 0.5f * duration : offset * duration;
        n->m_Node.m_FlipbookAnimPosition = offset;
        return a;
    }

    Result PlayNodeFlipbookAnim(HScene scene, HNode node, zvhash_t anim, float offset, float playback_rate,
                                AnimationComplete callback, void* userdata1, void* userdata2)
    {
        InternalNode* n = GetNode(scene, node);
        n->m_Node.m_FlipbookAnimPosition = 0.0f;
        n->m_Node.m_FlipbookAnimHash = 0;
        if (anim == 0)
        {
            ZV_LOG_ERROR("PlayNodeFlipbookAnim called with invalid anim name.");
            return RESULT_INVAL_ERROR;
        }
        if (n->m_Node.m_TextureType != NODE_TEXTURE_TYPE_TEXTURE_SET)
        {
            ZV_LOG_ERROR("PlayNodeFlipbookAnim called with node not containing animation.");
            return RESULT_INVAL_ERROR;
        }
        n->m_Node.m_FlipbookAnimHash = anim;
        FetchTextureSetAnimResult result = FetchTextureSetAnim(scene, n, anim);
        if (result != FETCH_ANIMATION_OK)
        {
            CancelNodeFlipbookAnim(scene, n);
            n->m_Node.m_TextureSetAnimDesc.Init();
            if (result == FETCH_ANIMATION_NOT_FOUND)
                ZV_LOG_WARNING("The animation '%s' could not be found.", zvHashReverseSafe64(anim));
            else
                ZV_LOG_WARNING("Error playing animation '%s' (result %d).", zvHashReverseSafe64(anim), (int)result);
            return RESULT_RESOURCE_NOT_FOUND;
        }
        const TextureSetAnimDesc::State& state = n->m_Node.m_TextureSetAnimDesc.m_State;
        // Bad frame data from the owner is refused rather than played with a zero or negative duration.
        if (state.m_Playback >= PLAYBACK_COUNT || (state.m_Playback != PLAYBACK_NONE && state.m_FPS == 0) ||
            state.m_End < state.m_Start)
        {
            CancelNodeFlipbookAnim(scene, n);
            n->m_Node.m_TextureSetAnimDesc.Init();
            ZV_LOG_WARNING("Error playing animation '%s' (result %d).", zvHashReverseSafe64(anim),
                           (int)FETCH_ANIMATION_INVALID_PLAYBACK);
            return RESULT_RESOURCE_NOT_FOUND;
        }
        Animation* a = 0;
        if (state.m_Playback == PLAYBACK_NONE)
            CancelAnimationComponent(scene, node, &n->m_Node.m_FlipbookAnimPosition);
        else
            a = AnimateTextureSetAnim(scene, n, offset, playback_rate, callback, userdata1, userdata2);
        // A single frame or a full animation list keeps no callback: it ends unfinished right away.
        if (!a && callback)
            callback(scene, node, false, userdata1, userdata2);
        CalculateNodeSize(n);
        return RESULT_OK;
    }

    Result PlayNodeFlipbookAnim(HScene scene, HNode node, const char* anim, float offset, float playback_rate,
                                AnimationComplete callback, void* userdata1, void* userdata2)
    {
        return PlayNodeFlipbookAnim(scene, node, zvHashString64(anim), offset, playback_rate, callback, userdata1,
                                    userdata2);
    }

    zvhash_t GetNodeFlipbookAnimId(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        return n->m_Node.m_TextureType == NODE_TEXTURE_TYPE_TEXTURE_SET ? n->m_Node.m_FlipbookAnimHash : 0;
    }

    float GetNodeFlipbookCursor(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_FlipbookAnimPosition; }

    void SetNodeFlipbookCursor(HScene scene, HNode node, float cursor)
    {
        InternalNode* n = GetNode(scene, node);
        cursor = Clamp01(cursor);
        n->m_Node.m_FlipbookAnimPosition = cursor;
        if (!n->m_Node.m_FlipbookAnimHash)
            return;
        Animation* a = GetComponentAnimation(scene, node, &n->m_Node.m_FlipbookAnimPosition);
        if (!a)
            return;
        if (a->m_Playback == PLAYBACK_ONCE_BACKWARD || a->m_Playback == PLAYBACK_LOOP_BACKWARD)
            a->m_Elapsed = a->m_Duration * (1.0f - cursor);
        else if (IsPingPong(a->m_Playback))
            a->m_Elapsed = a->m_Duration * cursor * 0.5f;
        else
            a->m_Elapsed = a->m_Duration * cursor;
    }

    float GetNodeFlipbookPlaybackRate(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (!n->m_Node.m_FlipbookAnimHash)
            return 0.0f;
        Animation* a = GetComponentAnimation(scene, node, &n->m_Node.m_FlipbookAnimPosition);
        return a ? a->m_PlaybackRate : 0.0f;
    }

    void SetNodeFlipbookPlaybackRate(HScene scene, HNode node, float rate)
    {
        InternalNode* n = GetNode(scene, node);
        if (!n->m_Node.m_FlipbookAnimHash)
            return;
        if (Animation* a = GetComponentAnimation(scene, node, &n->m_Node.m_FlipbookAnimPosition))
            a->m_PlaybackRate = rate;
    }

    TextureSetAnimDesc* GetNodeTextureSet(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_TextureType != NODE_TEXTURE_TYPE_TEXTURE_SET || !n->m_Node.m_TextureSetAnimDesc.m_TexCoords)
            return 0;
        return &n->m_Node.m_TextureSetAnimDesc;
    }

    int32_t GetNodeAnimationFrame(HScene scene, HNode node)
    {
        TextureSetAnimDesc* desc = GetNodeTextureSet(scene, node);
        if (!desc || desc->m_State.m_End <= desc->m_State.m_Start)
            return -1;
        int32_t count = (int32_t)(desc->m_State.m_End - desc->m_State.m_Start);
        int32_t frame = (int32_t)(GetNode(scene, node)->m_Node.m_FlipbookAnimPosition * (float)count);
        frame = frame < 0 ? 0 : (frame > count - 1 ? count - 1 : frame);
        return (int32_t)desc->m_State.m_Start + frame;
    }

    const float* GetNodeFlipbookAnimUV(HScene scene, HNode node)
    {
        int32_t frame = GetNodeAnimationFrame(scene, node);
        if (frame < 0)
            return 0;
        return GetNodeTextureSet(scene, node)->m_TexCoords + 8 * frame;
    }

    void GetNodeFlipbookAnimUVFlip(HScene scene, HNode node, bool& flip_horizontal, bool& flip_vertical)
    {
        const TextureSetAnimDesc& desc = GetNode(scene, node)->m_Node.m_TextureSetAnimDesc;
        flip_horizontal = desc.m_FlipHorizontal;
        flip_vertical = desc.m_FlipVertical;
    }

    void UpdateTextureSetAnimData(HScene scene)
    {
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index == INVALID_INDEX || n->m_Node.m_TextureType != NODE_TEXTURE_TYPE_TEXTURE_SET ||
                n->m_Node.m_FlipbookAnimHash == 0)
                continue;
            HNode handle = GetNodeHandle(n);
            TextureSetAnimDesc::State old_state = n->m_Node.m_TextureSetAnimDesc.m_State;
            zvhash_t anim = n->m_Node.m_FlipbookAnimHash;
            if (FetchTextureSetAnim(scene, n, anim) != FETCH_ANIMATION_OK)
            {
                n->m_Node.m_TextureSetAnimDesc.Init();
                CancelAnimationComponent(scene, handle, &n->m_Node.m_FlipbookAnimPosition);
                ZV_LOG_WARNING("Failed to update animation '%s'.", zvHashReverseSafe64(anim));
                continue;
            }
            const TextureSetAnimDesc::State& state = n->m_Node.m_TextureSetAnimDesc.m_State;
            if (state.IsEqual(old_state))
                continue;
            n->m_Node.m_FlipbookAnimPosition = 0.0f;
            if (state.m_Playback == PLAYBACK_NONE || state.m_FPS == 0)
            {
                CancelAnimationComponent(scene, handle, &n->m_Node.m_FlipbookAnimPosition);
                continue;
            }
            AnimationComplete callback = 0;
            void* userdata1 = 0;
            void* userdata2 = 0;
            Animation* old = GetComponentAnimation(scene, handle, &n->m_Node.m_FlipbookAnimPosition);
            if (old && !old->m_Cancelled)
            {
                // The restarted animation takes the callback over; the old one ends silently.
                callback = old->m_AnimationComplete;
                userdata1 = old->m_Userdata1;
                userdata2 = old->m_Userdata2;
                old->m_AnimationComplete = 0;
                old->m_AnimationCompleteCalled = 1;
            }
            AnimateTextureSetAnim(scene, n, 0.0f, 1.0f, callback, userdata1, userdata2);
        }
    }
}
