// Spine model components in a real collection on a real OpenGL context, with content made from text:
// keyframe events, completion functions, IK targets that follow a game object, skins, playback checks
// and reloads that fail.
#include <string>

#include <gtest/gtest.h>

#include "gamesys/proto/spine_rsf.h"
#include "gamesys/test/rig_component_test.h"

namespace
{
    using zvRigTest::RigComponentTest;

    class SpineModelTest : public RigComponentTest
    {
    protected:
        std::string Hex(const char* name) { return Eval(std::string("hash_to_hex(hash('") + name + "'))"); }
    };

    TEST_F(SpineModelTest, KeyframeEventsWithoutListenerReachTheOwnObject)
    {
        ASSERT_TRUE(Spawn("/test/wave.goc", "/wave"));
        Frames(0.75f);
        ASSERT_EQ("1", Eval("#MESSAGES"));
        EXPECT_EQ("spine_event:" + Hex("step") + ":7", Eval("MESSAGES[1]"));

        // With a completion function the events still come through on_message, and the function hears
        // the end of the once-playback instead.
        Run("MESSAGES = {}");
        Step("spine.play_anim('#spine', 'wave', 1, {}, function(self, id, m) DONE = hash_to_hex(m.animation_id) end)");
        Frames(1.5f);
        EXPECT_EQ(Hex("wave"), Eval("DONE"));
        ASSERT_EQ("1", Eval("#MESSAGES"));
        EXPECT_EQ("spine_event:" + Hex("step") + ":7", Eval("MESSAGES[1]"));
    }

    TEST_F(SpineModelTest, IKTargetFollowsAnObjectUntilItIsDeleted)
    {
        ASSERT_TRUE(Spawn("/test/still.goc", "/still"));
        zvGameObject::HInstance target = Spawn("/test/target.goc", "/target", zvVectormath::Point3(0, 2, 0));
        ASSERT_TRUE(target);
        Frame();
        Step("spine.set_ik_target('#spine', 'aim', '/target') HAND = spine.get_go('#spine', 'hand')");
        Frames(0.1f);
        Step("P = go.get_world_position(HAND)");
        EXPECT_NEAR(0.0, EvalNumber("P.x"), 1e-4);
        EXPECT_NEAR(1.0, EvalNumber("P.y"), 1e-4);

        zvGameObject::SetPosition(target, zvVectormath::Point3(-3, 0, 0));
        Frames(0.1f);
        Step("P = go.get_world_position(HAND)");
        EXPECT_NEAR(-1.0, EvalNumber("P.x"), 1e-4);
        EXPECT_NEAR(0.0, EvalNumber("P.y"), 1e-4);

        LogCapture log;
        zvGameObject::Delete(m_Collection, target, false);
        Frames(0.25f);
        EXPECT_EQ(1u, log.Count("Could not get IK position for target /target, removed?")) << log.Text();
        // The arm stays where the last update left it and follows nothing any more (mix 0: back to bind).
        Step("P = go.get_world_position(HAND)");
        EXPECT_NEAR(1.0, EvalNumber("P.x"), 1e-4);

        // A position target works in world space too; unknown constraints and objects are Lua errors.
        Step("spine.set_ik_target_position('#spine', 'aim', vmath.vector3(0, -5, 0))");
        Frames(0.1f);
        Step("P = go.get_world_position(HAND) "
             "E1 = select(2, pcall(spine.set_ik_target, '#spine', 'elbow', '/still')) "
             "E2 = select(2, pcall(spine.set_ik_target, '#spine', 'aim', '/nobody')) "
             "E3 = select(2, pcall(spine.reset_ik_target, '#spine', 'elbow'))");
        EXPECT_NEAR(-1.0, EvalNumber("P.y"), 1e-4);
        EXPECT_NE(std::string::npos, Eval("E1").find("the IK constraint target 'elbow' could not be found"));
        EXPECT_NE(std::string::npos, Eval("E2").find("Could not find any instance with id '/nobody'."));
        EXPECT_NE(std::string::npos, Eval("E3").find("the IK constraint target 'elbow' could not be found"));
    }

    TEST_F(SpineModelTest, SkinsAndPlaybacks)
    {
        ASSERT_TRUE(Spawn("/test/still.goc", "/still"));
        Frame();
        Step("E1 = select(2, pcall(spine.set_skin, '#spine', 'other')) "
             "E2 = select(2, pcall(spine.play_anim, '#spine', 'wave', 7)) "
             "spine.set_skin('#spine', 'default')");
        EXPECT_NE(std::string::npos, Eval("E1").find("failed to set spine skin 'other' for spine component"))
            << Eval("E1");
        EXPECT_NE(std::string::npos, Eval("E2").find("invalid playback value 7")) << Eval("E2");
        // A message with a playback past the rig's seven is refused with a log line, not followed.
        LogCapture log;
        zvGameSystemRSF::SpinePlayAnimation play = {};
        play.m_AnimationId = zvHashString64("wave");
        play.m_Playback = 9;
        play.m_PlaybackRate = 1.0f;
        zvMessage::URL receiver;
        receiver.m_Socket = zvGameObject::GetMessageSocket(m_Collection);
        receiver.m_Path = zvHashString64("/still");
        receiver.m_Fragment = zvHashString64("spine");
        const zvRSF::Descriptor* desc = zvGameSystemRSF::SpinePlayAnimation::m_RSFDescriptor;
        ASSERT_EQ(zvMessage::RESULT_OK,
                  zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &play, sizeof(play), 0));
        Frame();
        EXPECT_TRUE(log.Contains("Unknown playback 9.")) << log.Text();
        Step("A = go.get('#spine', 'animation')");
        EXPECT_EQ(Eval("hash('')"), Eval("A"));
        // Playback 4 loops forward.
        Step("spine.play('#spine', 'wave', 4, 0)");
        Frames(2.5f);
        Step("A = go.get('#spine', 'animation')");
        EXPECT_EQ(Eval("hash('wave')"), Eval("A"));
    }

    struct BatchCase
    {
        const char* m_Second;
        uint32_t    m_RenderObjects;
        uint32_t    m_SourceFactor; // of the second object's draw
        uint32_t    m_DestinationFactor;
    };

    TEST_F(SpineModelTest, BlendModesSeparateBatches)
    {
        static const BatchCase cases[] = {
            { "/test/quad_spine.goc", 1, zvGraphics::BLEND_FACTOR_ONE, zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA },
            { "/test/add_spine.goc", 2, zvGraphics::BLEND_FACTOR_ONE, zvGraphics::BLEND_FACTOR_ONE },
        };
        for (const BatchCase& c : cases)
        {
            zvGameObject::HInstance a = Spawn("/test/quad_spine.goc", "/a");
            zvGameObject::HInstance b = Spawn(c.m_Second, "/b");
            ASSERT_TRUE(a && b);
            Frame();
            ASSERT_EQ(c.m_RenderObjects, Frame()) << c.m_Second;
            uint32_t total = 0;
            bool found = false;
            for (const zvRender::RenderObject& ro : m_LastObjects)
            {
                total += ro.m_VertexCount;
                EXPECT_TRUE(ro.m_SetBlendFactors);
                found |= ro.m_SourceBlendFactor == c.m_SourceFactor && ro.m_DestinationBlendFactor == c.m_DestinationFactor;
            }
            EXPECT_EQ(12u, total) << c.m_Second;
            EXPECT_TRUE(found) << c.m_Second;
            zvGameObject::Delete(m_Collection, a, false);
            zvGameObject::Delete(m_Collection, b, false);
            Frame();
        }
    }

    // A spine model reload that fails keeps the old one drawing, with the same vertices.
    TEST_F(SpineModelTest, FailedReloadKeepsTheSpineModelDrawing)
    {
        ASSERT_TRUE(Spawn("/test/quad_spine.goc", "/a"));
        Frame();
        ASSERT_EQ(1u, Frame());
        LogCapture log;
        EXPECT_EQ(zvResource::RESULT_INVALID_DATA, ReloadFrom("/main/quad.spinemodelc", "/test/no_texture.spinemodelc"));
        EXPECT_TRUE(log.Contains("needs a skeleton, an animation set and a texture set"));
        ASSERT_EQ(1u, Frame());
        EXPECT_EQ(6u, m_LastObjects[0].m_VertexCount);
        EXPECT_EQ(1u, zvRigTest::RefCount(m_Factory, "/main/spine.rigscenec"));
        // Rig data that no rig instance could follow is refused and the spine model keeps drawing; a good
        // reload rebuilds it.
        ExpectBadRigReloadsRefused("/main/spine.rigscenec", "/a#spine", "spine.get_go");
        EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom("/main/spine.rigscenec", "/main/spine.rigscenec"));
        EXPECT_EQ(1u, Frame());
    }

    TEST_F(SpineModelTest, SpineModelMadeOverMismatchedPartsWaitsForAReloadThatFits)
    {
        ExpectComponentsMadeOverMismatchedPartsWait("/test/quad_spine.goc", "/main/spine_quad.meshsetc", "spine",
                                                    "spine model", "spine.get_go");
    }

    TEST_F(SpineModelTest, SpineModelMadeAfterAGoodReloadOfAnotherPartStillWaitsForOneThatFits)
    {
        ExpectMismatchOutlivesAGoodReloadOfAnotherPart("/test/quad_spine.goc", "/main/spine_quad.meshsetc", "spine",
                                                       "spine model", "spine.get_go");
    }
}
