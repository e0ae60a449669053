// Flipbook playback of one sprite over a texture set's animations: starting an animation with an
// offset and a rate, the cursor, stepping the normalised timer and the frame it shows.
//
// The timer runs from 0 to 1 over one cycle (ping-pong cycles go there and back); the frame is read
// from it. Rates are never negative: a negative or NaN rate, from a message or a property, stops the
// timer where it is, so the frame stays inside the animation. An animation index that a reloaded texture
// set no longer has is never read: the sprite stops.
#ifndef GAMESYS_COMPONENTS_SPRITE_ANIMATION_H
#define GAMESYS_COMPONENTS_SPRITE_ANIMATION_H

#include <stdint.h>

#include "gamesys/resources/res_textureset.h"
#include "zvsdk/zvlib/vectormath.h"

namespace zvGameSystem
{
    struct SpriteAnimState
    {
        SpriteAnimState();
        zvhash_t m_CurrentAnimation;      // id hash of the current animation, 0 when none
        uint32_t m_AnimationID;           // its index in the texture set
        uint32_t m_CurrentAnimationFrame; // the frame shown, from the animation's first slot
        float    m_AnimInvDuration;       // timer step per second: fps / frame count
        float    m_AnimTimer;             // 0 to 1
        float    m_PlaybackRate;          // 0 or more
        uint32_t m_AnimPingPong : 1;
        uint32_t m_AnimBackwards : 1;
        uint32_t m_Playing : 1;
        uint32_t m_DoTick : 1;            // the frame must be recomputed
    };

    // The animation the state points at, or null when the set (after a reload) lacks it.
    const zvGameSystemRSF::TextureSetAnimation* GetAnimation(const SpriteAnimState& state,
                                                             const TextureSetResource* set);

    // False (and the error line naming the animation and texture) when the set lacks `id`: the sprite
    // stops and keeps its animation index at frame 0.
    bool  PlayAnimation(SpriteAnimState& state, const TextureSetResource* set, zvhash_t id, float offset,
                        float playback_rate);
    float GetCursor(const SpriteAnimState& state);
    void  SetCursor(SpriteAnimState& state, float cursor);
    void  SetPlaybackRate(SpriteAnimState& state, float rate);
    // Recomputes the frame from the timer; true when it changed.
    bool  UpdateCurrentAnimationFrame(SpriteAnimState& state, const TextureSetResource* set);
    // Steps the timer by dt when playing, then the frame when it must be.
    void  Animate(SpriteAnimState& state, const TextureSetResource* set, float dt);
    // A one-shot animation whose timer has reached its end (it then sends "animation_done" once).
    bool  IsOneShotDone(const SpriteAnimState& state, const TextureSetResource* set);
    // Pixel size of the frame shown (z = 1); zero for an animation the set lacks.
    zvVectormath::Vector3 GetFrameSize(const SpriteAnimState& state, const TextureSetResource* set);
}

#endif
