// Flipbook playback at a fixed dt: the frame sequences of the playback modes, the cursor, one-shot ends
// and rates that are negative or not numbers, over a texture set record built in memory.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "gamesys/components/sprite_animation.h"

namespace
{
    using namespace zvGameSystem;

    // Builds a texture set in memory for the tests to play from. m_Set points at m_Message, which
    // points at m_Animations, so a copy would still refer to the object it was copied from; pass
    // it by reference.
    struct Set
    {
        Set()
        {
            // The end is exclusive: 0 to 4 is four frames, 2 to 3 is one. Apart from "still",
            // every cycle lasts one second (4 frames at 4 fps, or a ping-pong of 6 at 6 fps). A
            // new row also needs the array size, the capacity, the loop bound and m_Count raised.
            const struct { const char* id; uint32_t start, end, fps; zvGameSystemRSF::Playback playback; } rows[] = {
                {"once", 0, 4, 4, zvGameSystemRSF::PLAYBACK_ONCE_FORWARD},
                {"back", 0, 4, 4, zvGameSystemRSF::PLAYBACK_ONCE_BACKWARD},
                {"loop", 0, 4, 4, zvGameSystemRSF::PLAYBACK_LOOP_FORWARD},
                {"pingpong", 0, 4, 6, zvGameSystemRSF::PLAYBACK_LOOP_PINGPONG},
                {"single", 2, 3, 1, zvGameSystemRSF::PLAYBACK_ONCE_PINGPONG},
                {"still", 1, 2, 30, zvGameSystemRSF::PLAYBACK_NONE},
            };
            memset(&m_Message, 0, sizeof(m_Message));
            memset(m_Animations, 0, sizeof(m_Animations));
            m_Set.m_AnimationIds.SetCapacity(7, 6);
            for (uint32_t i = 0; i < 6; ++i)
            {
                m_Animations[i].m_Id = rows[i].id;
                // The width tells the rows apart: row 5, "still", is 15 wide.
                m_Animations[i].m_Width = 10 + i;
                m_Animations[i].m_Height = 20;
                m_Animations[i].m_Start = rows[i].start;
                m_Animations[i].m_End = rows[i].end;
                m_Animations[i].m_Fps = rows[i].fps;
                m_Animations[i].m_Playback = rows[i].playback;
                m_Set.m_AnimationIds.Put(zvHashString64(rows[i].id), i);
            }
            m_Message.m_Animations.m_Data = m_Animations;
            m_Message.m_Animations.m_Count = 6;
            m_Set.m_TextureSet = &m_Message;
        }
        // The record is a member of this object and not m_Set's own, so the pointer is dropped
        // before m_Set is destroyed.
        ~Set() { m_Set.m_TextureSet = 0; }

        zvGameSystemRSF::TextureSetAnimation m_Animations[6];
        zvGameSystemRSF::TextureSet          m_Message;
        TextureSetResource                   m_Set;
    };

    // Returns steps + 1 entries, because the frame shown right after PlayAnimation comes first.
    std::vector<uint32_t> Frames(Set& set, const char* id, uint32_t steps, float dt, float rate = 1.0f)
    {
        SpriteAnimState state;
        EXPECT_TRUE(PlayAnimation(state, &set.m_Set, zvHashString64(id), 0.0f, rate));
        std::vector<uint32_t> frames{state.m_CurrentAnimationFrame};
        for (uint32_t i = 0; i < steps; ++i)
        {
            Animate(state, &set.m_Set, dt);
            frames.push_back(state.m_CurrentAnimationFrame);
        }
        return frames;
    }

    TEST(SpriteAnimation, FrameSequences)
    {
        Set set;
        // 4 frames at 4 fps, stepped at 1/4 s (a small bias keeps the float timer off frame edges).
        const float dt = 0.25f + 1e-4f;
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 3, 3}), Frames(set, "once", 5, dt));
        EXPECT_EQ((std::vector<uint32_t>{3, 2, 1, 0, 0}), Frames(set, "back", 4, dt));
        // The fourth step takes the time to about 1.0004 s, past the one-second cycle, so frame 0
        // follows frame 3.
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 0, 1, 2}), Frames(set, "loop", 6, dt));
        // Ping-pong of 4 frames: a cycle of 6 frames at 6 fps.
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 0, 1}), Frames(set, "pingpong", 7, 1.0f / 6 + 1e-4f));
        // Frames count from the animation's own start, hence 0 although "single" begins at 2. A
        // ping-pong cycle of 2n - 2 frames would be empty for n = 1, so one frame is a case of its
        // own.
        EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), Frames(set, "single", 2, dt));
        // Half rate: every frame shows twice.
        EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 1, 2}), Frames(set, "loop", 4, dt, 0.5f));
    }

    TEST(SpriteAnimation, CursorAndOneShotEnd)
    {
        Set set;
        SpriteAnimState state;
        ASSERT_TRUE(PlayAnimation(state, &set.m_Set, zvHashString64("back"), 0.0f, 1.0f));
        EXPECT_FLOAT_EQ(1.0f, GetCursor(state)); // offset 0 of a backward animation: its last frame
        EXPECT_EQ(3u, state.m_CurrentAnimationFrame);

        ASSERT_TRUE(PlayAnimation(state, &set.m_Set, zvHashString64("pingpong"), 0.0f, 1.0f));
        SetCursor(state, 0.25f);
        // The cursor spans the way out only, half of the there-and-back cycle the timer covers:
        // 0.25 becomes 0.125, and GetCursor doubles it back.
        EXPECT_FLOAT_EQ(0.125f, state.m_AnimTimer);
        EXPECT_FLOAT_EQ(0.25f, GetCursor(state));

        ASSERT_TRUE(PlayAnimation(state, &set.m_Set, zvHashString64("once"), 0.5f, 1.0f));
        EXPECT_EQ(2u, state.m_CurrentAnimationFrame);
        EXPECT_FALSE(IsOneShotDone(state, &set.m_Set));
        // From 0.5 a full second would reach 1.5; the timer is held at 1.0, and the frame at 3
        // rather than at the exclusive end 4.
        Animate(state, &set.m_Set, 1.0f);
        EXPECT_TRUE(IsOneShotDone(state, &set.m_Set));
        EXPECT_FLOAT_EQ(1.0f, state.m_AnimTimer);
        EXPECT_EQ(3u, state.m_CurrentAnimationFrame);

        ASSERT_TRUE(PlayAnimation(state, &set.m_Set, zvHashString64("still"), 0.0f, 1.0f));
        // PLAYBACK_NONE is found and selected, so PlayAnimation succeeds, but nothing runs.
        EXPECT_FALSE(state.m_Playing);
        EXPECT_EQ(15.0f, GetFrameSize(state, &set.m_Set).getX());

        // An id the set lacks stops the sprite at frame 0 and keeps its animation index.
        EXPECT_FALSE(PlayAnimation(state, &set.m_Set, zvHashString64("none"), 0.0f, 1.0f));
        EXPECT_FALSE(state.m_Playing);
        EXPECT_EQ(5u, state.m_AnimationID);
        EXPECT_EQ(0u, state.m_CurrentAnimationFrame);
    }

    TEST(SpriteAnimation, NegativeRatesStopAtAValidFrame)
    {
        Set set;
        // NAN compares unequal to everything, so the check against 0.0f below passes only if the
        // rate was replaced.
        const float rates[] = {-1.0f, -1e30f, NAN, -0.0f};
        for (float rate : rates)
        {
            SpriteAnimState state;
            ASSERT_TRUE(PlayAnimation(state, &set.m_Set, zvHashString64("loop"), 0.5f, 1.0f));
            SetPlaybackRate(state, rate); // the property path
            // Three seconds in all, three whole loops at rate 1; the timer must not leave 0.5.
            for (int i = 0; i < 10; ++i)
                Animate(state, &set.m_Set, 0.3f);
            EXPECT_EQ(0.0f, state.m_PlaybackRate);
            EXPECT_FLOAT_EQ(0.5f, state.m_AnimTimer);
            EXPECT_EQ(2u, state.m_CurrentAnimationFrame);

            ASSERT_TRUE(PlayAnimation(state, &set.m_Set, zvHashString64("back"), 0.0f, rate)); // the message path
            Animate(state, &set.m_Set, 0.3f);
            // Frame 3 is where a backward animation starts, so the refused rate leaves it on its
            // first frame.
            EXPECT_EQ(3u, state.m_CurrentAnimationFrame);
        }
    }

    TEST(SpriteAnimation, AnimationIndexBeyondAReloadedSet)
    {
        Set set;
        SpriteAnimState state;
        ASSERT_TRUE(PlayAnimation(state, &set.m_Set, zvHashString64("still"), 0.0f, 1.0f));
        // Only the count shrinks. The id table and the six records stay, so a lookup of index 5
        // that ignored the count would still find "still" and its width of 15 instead of null and
        // 0.
        set.m_Message.m_Animations.m_Count = 2; // the reloaded set has fewer animations
        Animate(state, &set.m_Set, 0.1f);
        EXPECT_FALSE(UpdateCurrentAnimationFrame(state, &set.m_Set));
        EXPECT_EQ(0, GetAnimation(state, &set.m_Set));
        EXPECT_EQ(0.0f, GetFrameSize(state, &set.m_Set).getX());
    }
}
