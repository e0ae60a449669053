// Model components in a real collection on a real OpenGL context, with content made from text: bone
// game objects at the numpy bind pose, batching of equal models, completion messages of once-playbacks,
// properties, resources that cannot load and reloads that fail.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "gamesys/resources/res_model.h"
#include "gamesys/test/rig_component_test.h"

namespace
{
    using zvRigTest::RigComponentTest;

    class ModelTest : public RigComponentTest
    {
    };

    TEST_F(ModelTest, BoneGameObjectsSitAtTheBindPose)
    {
        ASSERT_TRUE(Spawn("/test/chain.goc", "/chain"));
        Step("BONES = {} for _, b in ipairs({'root', 'upper', 'lower'}) do BONES[b] = model.get_go('#model', b) end");
        Step("POS = {} for b, id in pairs(BONES) do POS[b] = go.get_world_position(id) end "
             "ERR = select(2, pcall(model.get_go, '#model', 'elbow'))");
        const char* names[] = {"root", "upper", "lower"};
        for (uint32_t i = 0; i < 3; ++i)
        {
            std::vector<float> expected = zvRigTest::Oracle("chain_bind_position_" + std::to_string(i));
            ASSERT_EQ(3u, expected.size());
            std::string p = std::string("POS.") + names[i];
            EXPECT_NEAR(expected[0], EvalNumber(p + ".x"), 1e-5) << names[i];
            EXPECT_NEAR(expected[1], EvalNumber(p + ".y"), 1e-5) << names[i];
            EXPECT_NEAR(expected[2], EvalNumber(p + ".z"), 1e-5) << names[i];
        }
        // Every bone has its own game object with an id of its own.
        EXPECT_EQ("true", Eval("BONES.root ~= BONES.upper and BONES.upper ~= BONES.lower"));
        EXPECT_NE(std::string::npos, Eval("ERR").find("the bone 'elbow' could not be found")) << Eval("ERR");
    }

    TEST_F(ModelTest, EqualModelsDrawAsOneRenderObject)
    {
        ASSERT_TRUE(Spawn("/test/quad_model.goc", "/a"));
        ASSERT_TRUE(Spawn("/test/quad_model.goc", "/b"));
        Frame();
        ASSERT_EQ(1u, Frame());
        ASSERT_EQ(1u, m_LastObjects.size());
        EXPECT_EQ(12u, m_LastObjects[0].m_VertexCount); // two quads of two triangles
        // A constant of its own gives one of them another batch key from the next update on.
        Step("go.set('/b#model', 'tint', vmath.vector4(0, 1, 0, 1))");
        EXPECT_EQ(2u, Frame());
        Step("go.set('/b#model', 'tint', vmath.vector4(1, 0, 0, 1)) model.reset_constant('/b#model', 'tint')");
        Frame();
        EXPECT_EQ(1u, Frame());
    }

    TEST_F(ModelTest, OncePlaybackSendsOneAnimationDone)
    {
        ASSERT_TRUE(Spawn("/test/once.goc", "/once"));
        Frame();
        Step("model.play_anim('#model', 'lift', 1)");
        Frames(2.0f);
        EXPECT_EQ("1", Eval("#MESSAGES"));
        EXPECT_EQ("model_animation_done:" + Eval("hash_to_hex(hash('lift'))") + ":1", Eval("MESSAGES[1]"));
        // Nothing more until the next play; an unknown animation neither plays nor listens.
        Step("model.play('#model', 'nothing', 1, 0)");
        Frames(2.0f);
        EXPECT_EQ("1", Eval("#MESSAGES"));
        // A completion function takes the reply instead of on_message.
        Step("model.play_anim('#model', 'lift', 1, {playback_rate = 2}, function(self, id, m) DONE = m.playback end)");
        Frames(1.0f);
        EXPECT_EQ("1", Eval("DONE"));
        EXPECT_EQ("1", Eval("#MESSAGES"));
        // The fourth argument of play_anim must be a table.
        Step("ERR = select(2, pcall(model.play_anim, '#model', 'lift', 1, nil))");
        EXPECT_NE(std::string::npos, Eval("ERR").find("table expected")) << Eval("ERR");
    }

    TEST_F(ModelTest, Properties)
    {
        zvGameObject::HInstance instance = Spawn("/test/once.goc", "/once");
        ASSERT_TRUE(instance);
        Frame();
        zvhash_t model = zvHashString64("model");
        LogCapture log;
        EXPECT_EQ(zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH,
                  zvGameObject::SetProperty(instance, model, zvHashString64("skin"), zvGameObject::PropertyVar(1.0)));
        EXPECT_EQ(zvGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE,
                  zvGameObject::SetProperty(instance, model, zvHashString64("skin"),
                                            zvGameObject::PropertyVar(zvHashString64("unknown"))));
        EXPECT_TRUE(log.Contains("Could not find skin 'unknown' on the model."));
        EXPECT_EQ(zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH,
                  zvGameObject::SetProperty(instance, model, zvHashString64("cursor"),
                                            zvGameObject::PropertyVar(zvHashString64("x"))));
        Step("model.play_anim('#model', 'lift', 4)");
        EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK,
                  zvGameObject::SetProperty(instance, model, zvHashString64("cursor"), zvGameObject::PropertyVar(0.25)));
        zvGameObject::PropertyDesc desc;
        ASSERT_EQ(zvGameObject::PROPERTY_RESULT_OK,
                  zvGameObject::GetProperty(instance, model, zvHashString64("animation"), desc));
        EXPECT_EQ(zvHashString64("lift"), desc.m_Variant.m_Hash);
        ASSERT_EQ(zvGameObject::PROPERTY_RESULT_OK,
                  zvGameObject::GetProperty(instance, model, zvHashString64("cursor"), desc));
        EXPECT_NEAR(0.25, desc.m_Variant.m_Number, 1e-5);
    }

    // A mesh set reloaded alone is checked by itself; one whose influence index is fine for a mesh set but
    // beyond the scene's one-bone skeleton leaves the model without a rig instance (and skinning never
    // reads past the influences, ASan watches) until a good reload.
    TEST_F(ModelTest, ReloadedPartThatDoesNotFitTheSceneIsNotFollowed)
    {
        ASSERT_TRUE(Spawn("/test/quad_model.goc", "/a"));
        Frame();
        ASSERT_EQ(1u, Frame());
        {
            LogCapture log;
            EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom("/main/model_quad.meshsetc", "/test/bad_index.meshsetc"));
            EXPECT_TRUE(log.Contains("influence index 5")) << log.Text();
            EXPECT_TRUE(log.Contains("its reloaded rig data do not fit together")) << log.Text();
        }
        EXPECT_EQ(0u, Frame());
        EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom("/main/model_quad.meshsetc", "/main/model_quad.meshsetc"));
        Frame();
        EXPECT_EQ(1u, Frame());
    }

    TEST_F(ModelTest, ModelMadeOverMismatchedPartsWaitsForAReloadThatFits)
    {
        ExpectComponentsMadeOverMismatchedPartsWait("/test/quad_model.goc", "/main/model_quad.meshsetc", "model",
                                                    "model", "model.get_go");
    }

    TEST_F(ModelTest, ModelMadeAfterAGoodReloadOfAnotherPartStillWaitsForOneThatFits)
    {
        ExpectMismatchOutlivesAGoodReloadOfAnotherPart("/test/quad_model.goc", "/main/model_quad.meshsetc", "model",
                                                       "model", "model.get_go");
    }

    // A rate or cursor that is not finite (or too large for a float) is refused with a Lua error and the
    // animation plays on: set back to 1 the rate moves a finite cursor.
    TEST_F(ModelTest, PlaybackRateAndCursorMustBeFinite)
    {
        ASSERT_TRUE(Spawn("/test/quad_model.goc", "/a"));
        Frame();
        const char* values[] = {"math.huge", "-math.huge", "0/0", "1e300"};
        for (const char* v : values)
        {
            LogCapture log;
            Step(std::string("RATE_OK, RATE_ERR = pcall(go.set, '#model', 'playback_rate', ") + v + ") "
                 "CURSOR_OK = pcall(go.set, '#model', 'cursor', " + v + ")");
            EXPECT_EQ("false", Eval("tostring(RATE_OK)")) << v;
            EXPECT_NE(std::string::npos, Eval("tostring(RATE_ERR)").find("unsupported")) << v << ": " << Eval("tostring(RATE_ERR)");
            EXPECT_EQ("false", Eval("tostring(CURSOR_OK)")) << v;
            EXPECT_TRUE(log.Contains("Could not set playback rate")) << v;
            Frame();
            Step("go.set('#model', 'playback_rate', 1) C1 = go.get('#model', 'cursor')");
            Frame();
            Frame();
            Step("C2 = go.get('#model', 'cursor') RATE = go.get('#model', 'playback_rate')");
            double c1 = EvalNumber("C1"), c2 = EvalNumber("C2");
            EXPECT_TRUE(std::isfinite(c1) && std::isfinite(c2)) << v << ": " << c1 << " " << c2;
            EXPECT_NE(c1, c2) << v;
            EXPECT_EQ(1.0, EvalNumber("RATE")) << v;
        }
    }

    // A local-space model draws the resource's static buffers, indexed, with its own world matrix.
    TEST_F(ModelTest, LocalSpaceModelsDrawStaticBuffers)
    {
        ASSERT_TRUE(Spawn("/test/local_quad.goc", "/a", zvVectormath::Point3(0.25f, 0, 0)));
        ASSERT_TRUE(Spawn("/test/local_quad.goc", "/b"));
        Frame();
        ASSERT_EQ(2u, Frame());
        EXPECT_EQ(3u, m_LastObjects[0].m_VertexCount);
        bool moved = false;
        for (const zvRender::RenderObject& ro : m_LastObjects)
        {
            EXPECT_TRUE(ro.m_IndexBuffer);
            EXPECT_EQ(zvGraphics::TYPE_UNSIGNED_SHORT, ro.m_IndexType);
            moved |= ro.m_WorldTransform.getCol3().getX() == 0.25f;
        }
        EXPECT_TRUE(moved);
        // An index past the vertices refuses the resource.
        LogCapture log;
        void* resource = 0;
        EXPECT_EQ(zvResource::RESULT_INVALID_DATA, zvResource::Get(m_Factory, "/test/bad_local_quad.modelc", &resource));
        EXPECT_TRUE(log.Contains("names vertex 3 of 3"));
    }

    TEST_F(ModelTest, ResourcesThatCannotLoad)
    {
        LogCapture log;
        void* resource = 0;
        EXPECT_EQ(zvResource::RESULT_NOT_SUPPORTED, zvResource::Get(m_Factory, "/test/local_skinned.modelc", &resource));
        EXPECT_TRUE(log.Contains("Material vertex space option VERTEX_SPACE_LOCAL does not support skinning."));
        EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND,
                  zvResource::Get(m_Factory, "/test/missing_scene.modelc", &resource));
        EXPECT_EQ(0u, zvRigTest::RefCount(m_Factory, "/main/model.materialc"));
    }

    // A model reload that fails keeps the old model drawing, and so do reloads of rig data that no rig
    // instance could follow (a track too short, a cyclic skeleton, an influence index out of range):
    // they are refused before any model rebuilds. A good reload afterwards rebuilds the model.
    TEST_F(ModelTest, FailedReloadsKeepTheModelDrawing)
    {
        ASSERT_TRUE(Spawn("/test/quad_model.goc", "/a"));
        Frame();
        ASSERT_EQ(1u, Frame());
        EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND, ReloadFrom("/main/quad.modelc", "/test/missing_scene.modelc"));
        EXPECT_EQ(1u, Frame());
        ASSERT_EQ(1u, m_LastObjects.size());
        EXPECT_EQ(6u, m_LastObjects[0].m_VertexCount);
        EXPECT_EQ(1u, zvRigTest::RefCount(m_Factory, "/main/model.rigscenec"));

        ExpectBadRigReloadsRefused("/main/model.rigscenec", "/a#model", "model.get_go");
        EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom("/main/model.rigscenec", "/main/model.rigscenec"));
        Frame();
        EXPECT_EQ(1u, Frame());
    }
}

namespace
{
    // A factory without reload support (a release build): content replaced through SetResource, as
    // resource.set and live update do, still reaches the components, which rebuild instead of reading
    // the replaced skeleton's freed message.
    class ModelWithoutReloadSupportTest : public RigComponentTest
    {
    protected:
        void SetUp() override
        {
            m_FactoryFlags = 0;
            RigComponentTest::SetUp();
        }
    };

    TEST_F(ModelWithoutReloadSupportTest, ReplacedSkeletonRebuildsTheModel)
    {
        ASSERT_TRUE(Spawn("/test/quad_model.goc", "/a"));
        Frame();
        ASSERT_EQ(1u, Frame());
        EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom("/main/quad.skeletonc", "/rig/chain.skeletonc"));
        Frame();
        Frame();
        EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom("/main/quad.skeletonc", "/main/quad.skeletonc"));
        Frame();
        EXPECT_EQ(1u, Frame());
    }
}
