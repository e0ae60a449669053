// Animation players: playback modes, cursor and rate, keyframe and completion events, cross-fades.
#include <float.h>
#include <math.h>

#include "rig/rig_private.h"
#include "rig/test/rig_test_util.h"

using namespace zvRig;

// m_Keys and m_Weights grow together, so the same index in both is the same keyframe event. That
// pairing holds only while both are reset together; a test that clears m_Keys alone must not read
// the weights afterwards.
struct EventLog
{
    std::vector<int32_t> m_Keys;   // the integer of every keyframe event, in order
    std::vector<RigCompletedEventData> m_Completed;
    std::vector<float> m_Weights;
};

// user1 is the EventLog handed over as m_EventCBUserData1. Whatever is not a keyframe event is
// read as a completion, so a further event type would need its own branch here before the cast.
static void OnEvent(RigEventType type, void* data, void* user1, void*)
{
    EventLog* log = (EventLog*)user1;
    if (type == RIG_EVENT_TYPE_KEYFRAME)
    {
        log->m_Keys.push_back(((RigKeyframeEventData*)data)->m_Integer);
        log->m_Weights.push_back(((RigKeyframeEventData*)data)->m_BlendWeight);
    }
    else
    {
        // Copied by value, so the log does not depend on the event data once the callback has
        // returned.
        log->m_Completed.push_back(*(RigCompletedEventData*)data);
    }
}

// The member order matters: members are destroyed in reverse, so m_Scope destroys the instance and
// context while the messages, bind pose and maps in m_Data still exist.
struct PlayerFixture : ::testing::Test
{
    PlayerFixture() : m_Data("ik_skeleton", "players_animations", "slots_mesh_set")
    {
        // Context and instance are passed as 0 because RigContextScope::Create fills in both. The
        // callback has to be in the parameters before that call.
        InstanceCreateParams p = m_Data.Params(0, 0, 400);
        p.m_EventCallback = OnEvent;
        p.m_EventCBUserData1 = &m_Log;
        m_Instance = m_Scope.Create(p);
    }
    RigData m_Data;
    RigContextScope m_Scope;
    HRigInstance m_Instance;
    EventLog m_Log;
};

struct PlaybackCase
{
    const char* name;
    RigPlayback playback;
    zvhash_t animation;   // 500: 2 s, keys 0, 0.5, 1, 2 -> 1..4; 501: 1 s, keys 0.25, 0.95 -> 1, 2
    // The offset is a fraction of the duration, counted in the direction of play: 0.25 backwards
    // on the 2 s animation starts at 1.5 s, and a step of 1 s then leaves the cursor at 0.5 s.
    float offset, rate;
    std::vector<float> steps;
    float cursor;         // GetCursor, seconds, afterwards
    bool playing;
    // A key exactly where a step stops belongs to the next step, unless playback ends there.
    // Backwards from 2 s, a step of 1 s gives only 4; the next one, running to the start, gives 1,
    // 2, 3, in key order although the cursor moves the other way.
    std::vector<int32_t> keys;   // integers of the keyframe events, per interval in key order
};

TEST_F(PlayerFixture, PlaybackTable)
{
    // Ping-pong passes a key once each way: 0.6 s twice on the 1 s animation turns at the end,
    // stops at 0.8 s and meets the key at 0.95 s out and back. Steps longer than a round trip
    // report only the remainder: 1000.5 s is 500 round trips of 2 s plus 0.5 s, so the one
    // expected event is the key at 0.25 s.
    const PlaybackCase cases[] = {
        {"once forward past the end", PLAYBACK_ONCE_FORWARD, 500, 0, 1, {2.5f}, 2.0f, false, {1, 2, 3, 4}},
        {"once forward in steps", PLAYBACK_ONCE_FORWARD, 500, 0, 1, {0.5f, 0.5f, 1.0f}, 2.0f, false, {1, 2, 3, 4}},
        {"loop forward wraps", PLAYBACK_LOOP_FORWARD, 501, 0.9f, 1, {0.3f}, 0.2f, true, {2}},
        {"loop forward passes", PLAYBACK_LOOP_FORWARD, 501, 0, 1, {0.5f, 0.5f, 0.5f}, 0.5f, true, {1, 2, 1}},
        {"once backward from 75 %", PLAYBACK_ONCE_BACKWARD, 500, 0.25f, 1, {1.0f}, 0.5f, true, {3}},
        {"once backward to the start", PLAYBACK_ONCE_BACKWARD, 500, 0, 1, {1.0f, 1.5f}, 0.0f, false, {4, 1, 2, 3}},
        {"loop backward", PLAYBACK_LOOP_BACKWARD, 500, 0, 1, {0.5f}, 1.5f, true, {4}},
        {"once pingpong out and back", PLAYBACK_ONCE_PINGPONG, 501, 0, 1, {0.5f, 1.0f, 0.6f}, 0.0f, false, {1, 2, 2, 1}},
        {"loop pingpong flips", PLAYBACK_LOOP_PINGPONG, 501, 0, 1, {0.6f, 0.6f}, 0.8f, true, {1, 2, 2}},
        {"half rate", PLAYBACK_LOOP_FORWARD, 500, 0, 0.5f, {1.0f}, 0.5f, true, {1}},
        {"negative rate stands still", PLAYBACK_LOOP_FORWARD, 500, 0, -2, {1.0f}, 0.0f, true, {}},
        {"none keeps the cursor", PLAYBACK_NONE, 500, 0.5f, 1, {1.0f}, 1.0f, true, {}},
        {"many passes in one step", PLAYBACK_LOOP_PINGPONG, 501, 0, 1, {1000.5f}, 0.5f, true, {1}},
        {"a step float cannot subtract from", PLAYBACK_LOOP_PINGPONG, 501, 0, 1, {3e9f}, 0.0f, true, {}},
    };
    for (const PlaybackCase& c : cases)
    {
        // All cases share one instance, so the log is emptied before each; the blend duration of 0
        // makes the new animation replace the last one without a fade.
        m_Log = EventLog();
        ASSERT_EQ(RESULT_OK, PlayAnimation(m_Instance, c.animation, c.playback, 0, c.offset, c.rate)) << c.name;
        for (float dt : c.steps)
            Update(m_Scope.m_Context, dt);
        EXPECT_NEAR(c.cursor, GetCursor(m_Instance, false), 1e-4f) << c.name;
        EXPECT_EQ(c.playing, (bool)GetPlayer(m_Instance)->m_Playing) << c.name;
        EXPECT_EQ(c.keys, m_Log.m_Keys) << c.name;
        // Completion is tied to the playing flag: a player that still plays has reported none, one
        // that stopped has reported exactly one.
        if (c.playing)
        {
            EXPECT_TRUE(m_Log.m_Completed.empty()) << c.name;
        }
        else
        {
            ASSERT_EQ(1u, m_Log.m_Completed.size()) << c.name;
            EXPECT_EQ(c.animation, m_Log.m_Completed[0].m_AnimationId) << c.name;
            EXPECT_EQ((uint32_t)c.playback, m_Log.m_Completed[0].m_Playback) << c.name;
        }
    }
}

TEST_F(PlayerFixture, CursorAndRate)
{
    EXPECT_FLOAT_EQ(1.0f, GetPlaybackRate(m_Instance));   // no animation yet
    ASSERT_EQ(RESULT_OK, PlayAnimation(m_Instance, 500, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
    // Cursors outside the 2 s animation wrap: 1.25 normalized becomes 0.25, which is 0.5 s, and
    // -0.5 s becomes 1.5 s. An overshoot of 0.00005 s must land on the end instead of wrapping to
    // the start, and NaN gives 0.
    struct { float set; bool normalized; float seconds; } cases[] = {
        {1.25f, true, 0.5f}, {-0.5f, false, 1.5f}, {2.00005f, false, 2.0f}, {0.25f, true, 0.5f}, {NAN, false, 0.0f},
    };
    for (auto& c : cases)
    {
        SetCursor(m_Instance, c.set, c.normalized);
        EXPECT_NEAR(c.seconds, GetCursor(m_Instance, false), 1e-5f) << c.set;
        EXPECT_NEAR(c.seconds / 2.0f, GetCursor(m_Instance, true), 1e-5f) << c.set;
    }
    SetPlaybackRate(m_Instance, -2.0f);
    EXPECT_EQ(0.0f, GetPlaybackRate(m_Instance));
    SetPlaybackRate(m_Instance, 3.0f);
    EXPECT_EQ(3.0f, GetPlaybackRate(m_Instance));
    // Cancelling stops the player but keeps its animation id.
    CancelAnimation(m_Instance);
    EXPECT_FALSE(GetPlayer(m_Instance)->m_Playing);
    EXPECT_EQ(500u, GetAnimation(m_Instance));
}

// A rate that is not finite stands the player still, and a finite rate whose step overflows a float
// still leaves a finite cursor: either way setting the rate back to 1 moves the cursor again and the
// keyframe events flow.
TEST_F(PlayerFixture, RatesThatAreNotFiniteKeepTheCursorFinite)
{
    struct Case { float rate; float stored; };
    // FLT_MAX is finite and so is stored unchanged; the overflow comes only when the update
    // multiplies it by the 1.5 s step.
    const Case cases[] = {
        {INFINITY, 0.0f}, {-INFINITY, 0.0f}, {NAN, 0.0f}, {FLT_MAX, FLT_MAX},
    };
    const RigPlayback modes[] = {PLAYBACK_LOOP_FORWARD, PLAYBACK_LOOP_PINGPONG, PLAYBACK_ONCE_FORWARD};
    for (RigPlayback mode : modes)
    {
        for (const Case& c : cases)
        {
            ASSERT_EQ(RESULT_OK, PlayAnimation(m_Instance, 500, mode, 0, 0.1f, 1));
            SetPlaybackRate(m_Instance, c.rate);
            EXPECT_EQ(c.stored, GetPlaybackRate(m_Instance)) << c.rate;
            Update(m_Scope.m_Context, 1.5f);
            float cursor = GetCursor(m_Instance, false);
            EXPECT_TRUE(isfinite(cursor)) << mode << " " << c.rate << ": " << cursor;
            // A once-playback may already have run to its end here, so it need not move again.
            if (mode == PLAYBACK_ONCE_FORWARD)
                continue;
            m_Log.m_Keys.clear();
            SetPlaybackRate(m_Instance, 1.0f);
            Update(m_Scope.m_Context, 0.25f);
            float moved = GetCursor(m_Instance, false);
            EXPECT_TRUE(isfinite(moved) && moved != cursor) << mode << " " << c.rate << ": " << cursor << " " << moved;
            // With the step above this makes 2.25 s, longer than the 2 s animation, so some key is
            // passed wherever the cursor stood.
            for (int i = 0; i < 8; ++i)
                Update(m_Scope.m_Context, 0.25f);
            EXPECT_FALSE(m_Log.m_Keys.empty()) << mode << " " << c.rate;
        }
    }
}

TEST_F(PlayerFixture, CrossFadeBlendsPoseAndHandsOverSlots)
{
    ASSERT_EQ(RESULT_OK, PlayAnimation(m_Instance, 510, PLAYBACK_LOOP_FORWARD, 0, 0, 1));
    // A step of zero poses the instance without moving the cursor.
    Update(m_Scope.m_Context, 0.0f);
    EXPECT_FLOAT_EQ(-1.0f, (*GetPose(m_Instance))[0].m_Translation.x);
    EXPECT_EQ(3, m_Instance->m_DrawOrder[1]);   // slot 3 moved two back: 0, 3, 1, 2

    ASSERT_EQ(RESULT_OK, PlayAnimation(m_Instance, 511, PLAYBACK_LOOP_FORWARD, 1.0f, 0, 1));
    // The steps add up, so their order matters. The bone goes from x = -1 to x = 1, giving x = 2f
    // - 1: f 0.25 gives -0.5 and f 0.45 gives -0.1. Attachments and draw order cannot be mixed, so
    // they switch over at f 0.5.
    struct { float dt, x; int attachment; int second_drawn; bool blending; } steps[] = {
        {0.25f, -0.5f, 0, 3, true},    // f 0.25: the secondary player drives the slots
        {0.2f, -0.1f, 0, 3, true},     // f 0.45
        {0.05f, 0.0f, 1, 1, true},     // f 0.5: the current player takes over
        {0.5f, 1.0f, 1, 1, false},     // f 1: the fade ends
    };
    for (auto& s : steps)
    {
        Update(m_Scope.m_Context, s.dt);
        EXPECT_NEAR(s.x, (*GetPose(m_Instance))[0].m_Translation.x, 1e-5f) << s.dt;
        EXPECT_EQ(s.attachment, m_Instance->m_MeshSlotPose[0].m_ActiveAttachment) << s.dt;
        EXPECT_EQ(s.second_drawn, m_Instance->m_DrawOrder[1]) << s.dt;
        EXPECT_EQ(s.blending, (bool)m_Instance->m_Blending) << s.dt;
    }
    EXPECT_FALSE(GetSecondaryPlayer(m_Instance)->m_Playing);
    EXPECT_TRUE(GetPlayer(m_Instance)->m_Playing);
}

TEST_F(PlayerFixture, SecondaryPlayerCompletesSilently)
{
    ASSERT_EQ(RESULT_OK, PlayAnimation(m_Instance, 501, PLAYBACK_ONCE_FORWARD, 0, 0.9f, 1));
    ASSERT_EQ(RESULT_OK, PlayAnimation(m_Instance, 500, PLAYBACK_LOOP_FORWARD, 1.0f, 0, 1));
    // The older animation goes from 0.9 s past its end at 1 s, meeting the key at 0.95 s, while
    // the new one meets its key at 0 s.
    Update(m_Scope.m_Context, 0.2f);
    EXPECT_FALSE(GetSecondaryPlayer(m_Instance)->m_Playing);
    EXPECT_TRUE(m_Log.m_Completed.empty());
    // Events of both players arrive with their blend weights: 0.95 of the secondary (0.8), 0 of the current (0.2).
    ASSERT_EQ(2u, m_Log.m_Keys.size());
    // Checking the sum, 0.8 + 0.2, keeps the test independent of which player reports first.
    EXPECT_NEAR(0.2f, m_Log.m_Weights[0] + m_Log.m_Weights[1] - 0.8f, 1e-5f);
}

// A playback saved from an instance whose animation set is already freed (ASan watches the read) plays
// on from the same place on an instance over other data.
TEST_F(PlayerFixture, SavedPlaybackOutlivesItsData)
{
    RigData gone("ik_skeleton", "players_animations", "slots_mesh_set");
    // A context of its own, so updating one instance does not advance the other. It is declared
    // after the data and therefore destroyed before it.
    RigContextScope scope;
    HRigInstance old = scope.Create(gone.Params(0, 0, 400));
    ASSERT_EQ(RESULT_OK, PlayAnimation(old, 500, PLAYBACK_LOOP_BACKWARD, 0, 0, 0.5f));
    Update(scope.m_Context, 1.0f);
    zvRSF::FreeMessage(gone.m_AnimationSet);
    // Cleared so that the RigData destructor does not free the message a second time.
    gone.m_AnimationSet = 0;
    PlaybackState state;
    SavePlayback(old, &state);
    ASSERT_EQ(RESULT_OK, RestorePlayback(m_Instance, state));
    EXPECT_EQ(500u, GetAnimation(m_Instance));
    EXPECT_NEAR(1.5f, GetCursor(m_Instance, false), 1e-5f);   // a quarter back from the end
    EXPECT_EQ(0.5f, GetPlaybackRate(m_Instance));
    // 1.5 s at the restored rate of 0.5 moves 0.75 s backwards, from 1.5 s to 0.75 s.
    Update(m_Scope.m_Context, 1.5f);
    EXPECT_NEAR(0.75f, GetCursor(m_Instance, false), 1e-5f);
    EXPECT_EQ((std::vector<int32_t>{3}), m_Log.m_Keys);   // the key at 1 s, passed backwards
}

// Saved states restored over an animation of another length: loops wrap, once-playbacks stand at their
// end and complete on the next update, finished ones stay finished; an id the set lacks changes nothing.
TEST_F(PlayerFixture, RestoredPlaybackFitsTheAnimationItFinds)
{
    struct Case
    {
        const char*   m_Name;
        PlaybackState m_State;
        Result        m_Result;
        zvhash_t      m_Animation;   // afterwards
        float         m_Cursor;      // seconds, GetCursor
        bool          m_Playing;
        size_t        m_Completed;   // completion events of an update of 0.1 s
    };
    // The 1 s animation is shorter than the saved cursor of 1.5 s: a loop wraps to 0.5 s, a
    // once-playback is held at 1 s and still counts as playing, so that the next update can report
    // its completion.
    const Case cases[] = {
        {"loop wraps", {501, 1.5f, 1.0f, PLAYBACK_LOOP_FORWARD, true, false}, RESULT_OK, 501, 0.5f, true, 0},
        {"once ends", {501, 1.5f, 1.0f, PLAYBACK_ONCE_FORWARD, true, false}, RESULT_OK, 501, 1.0f, true, 1},
        {"finished stays", {501, 1.0f, 1.0f, PLAYBACK_ONCE_FORWARD, false, false}, RESULT_OK, 501, 1.0f, false, 0},
        {"not a cursor", {501, NAN, 1.0f, PLAYBACK_LOOP_FORWARD, true, false}, RESULT_OK, 501, 0.0f, true, 0},
        {"unknown id", {999, 0.5f, 1.0f, PLAYBACK_LOOP_FORWARD, true, false}, RESULT_ANIM_NOT_FOUND, 500, 0.25f, true, 0},
        {"nothing played", {0, 0.5f, 1.0f, PLAYBACK_LOOP_FORWARD, true, false}, RESULT_OK, 500, 0.25f, true, 0},
    };
    for (const Case& c : cases)
    {
        // Every case starts from animation 500 at 0.125 * 2 s = 0.25 s, which is what the cases
        // that must change nothing expect to find again.
        ASSERT_EQ(RESULT_OK, PlayAnimation(m_Instance, 500, PLAYBACK_LOOP_FORWARD, 0, 0.125f, 1)) << c.m_Name;
        EXPECT_EQ(c.m_Result, RestorePlayback(m_Instance, c.m_State)) << c.m_Name;
        EXPECT_EQ(c.m_Animation, GetAnimation(m_Instance)) << c.m_Name;
        EXPECT_NEAR(c.m_Cursor, GetCursor(m_Instance, false), 1e-5f) << c.m_Name;
        EXPECT_EQ(c.m_Playing, (bool)GetPlayer(m_Instance)->m_Playing) << c.m_Name;
        // Emptied after the restore, so only events of the update below are counted.
        m_Log = EventLog();
        Update(m_Scope.m_Context, 0.1f);
        EXPECT_EQ(c.m_Completed, m_Log.m_Completed.size()) << c.m_Name;
    }
}
