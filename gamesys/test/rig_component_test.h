// A harness for the model and spine model tests: the GL component harness over the rig test content
// with reload support, every frame stepped by DT. Objects of the content run the test's STEP function
// inside their update (test/step.script) and record what reaches their on_message in MESSAGES.
#ifndef GAMESYS_TEST_RIG_COMPONENT_TEST_H
#define GAMESYS_TEST_RIG_COMPONENT_TEST_H

#include <string>

#include <gtest/gtest.h>

#include "gamesys/test/component_test_util.h"
#include "gamesys/test/rig_test_util.h"
#include "zvlib/test/log_capture.h"

namespace zvRigTest
{
    const float DT = 1.0f / 60.0f;

    class RigComponentTest : public zvGameSystemTest::GLComponentTest
    {
    protected:
        RigComponentTest()
        {
            m_ContentDir = ZV_RIG_CONTENT "/content";
            m_FactoryFlags = zvResource::FACTORY_FLAG_RELOAD; // a test may clear it before SetUp
            m_Model.m_MaxModelCount = 8;
            m_Spine.m_MaxSpineModelCount = 8;
            m_ParticleFX.m_MaxParticleFXCount = 1;
            m_ParticleFX.m_MaxParticleCount = 1;
            m_Sound.m_MaxComponentCount = 1;
        }

        // One frame of DT: the number of render objects drawn, copies of them in m_LastObjects.
        uint32_t Frame() { return GLComponentTest::Frame(DT); }

        void Frames(float seconds)
        {
            for (int i = 0; i < (int)(seconds / DT + 0.5f); ++i)
                Frame();
        }

        // Runs `code` inside the update of a stepping object on the next frame.
        uint32_t Step(const std::string& code)
        {
            Run("STEP = function(self) " + code + " end");
            return Frame();
        }

        // Rig data that no rig instance could follow, reloaded under a model or spine model that draws:
        // each reload is refused with the rig's line and the component goes on drawing the old data,
        // answering go.get and finding its bones. `component` is the component's URL, `bone_lookup`
        // its module's get_go ("model.get_go").
        void ExpectBadRigReloadsRefused(const char* scene_path, const char* component, const char* bone_lookup)
        {
            struct Case
            {
                const char* m_Path;
                const char* m_Source;
                const char* m_Log;
            };
            const Case cases[] = {
                {"/main/lift.animationsetc", "/main/short_lift.animationsetc", "fewer keys than the animation needs"},
                {"/main/quad.skeletonc", "/test/cyclic.skeletonc", "a parent must come before its child"},
                {scene_path, "/test/bad_index.rigscenec", "influence index 5"},
            };
            for (const Case& c : cases)
            {
                LogCapture log;
                EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, ReloadFrom(c.m_Path, c.m_Source)) << c.m_Source;
                EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Source << ": " << log.Text();
                EXPECT_FALSE(log.Contains("Failed to create a rig instance")) << c.m_Source;
                ASSERT_EQ(1u, Frame()) << c.m_Source;
                EXPECT_EQ(6u, m_LastObjects[0].m_VertexCount) << c.m_Source;
                Step(std::string("CURSOR = go.get('") + component + "', 'cursor') BONE = select(2, pcall(" +
                     bone_lookup + ", '" + component + "', 'root'))");
                EXPECT_GT(EvalNumber("CURSOR"), 0.0) << c.m_Source << ": " << Eval("CURSOR");
                EXPECT_EQ(std::string::npos, Eval("tostring(BONE)").find("no game object")) << Eval("tostring(BONE)");
            }
        }

        // A part reloaded alone that does not fit its scene's other parts, under a model or spine model
        // that draws: one made over it afterwards is made without a rig instance (with the line the
        // reload gives the first), so that nothing skins over the mismatch (ASan watches), and the reload
        // of the good part brings both back, drawing, answering go.get and finding their bones.
        // `prototype` is the component's game object, `mesh_set` its scene's mesh set, `component` the
        // component's id, `type_name` its type in the log lines and `bone_lookup` its module's get_go.
        void ExpectComponentsMadeOverMismatchedPartsWait(const char* prototype, const char* mesh_set,
                                                         const char* component, const char* type_name,
                                                         const char* bone_lookup)
        {
            struct Case
            {
                const char* m_Path;
                const char* m_Source;
                const char* m_Log;
            };
            const Case cases[] = {
                {mesh_set, "/test/bad_index.meshsetc", "influence index 5"},
                {"/main/lift.animationsetc", "/test/slot_lift.animationsetc", "mesh track 0: slot 3 of 1"},
            };
            const std::string refused = std::string("Failed to create a rig instance needed by ") + type_name +
                                        ": its reloaded rig data do not fit together.";
            for (const Case& c : cases)
            {
                zvGameObject::HInstance a = Spawn(prototype, "/a");
                ASSERT_TRUE(a);
                ASSERT_EQ(1u, Frame());
                EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom(c.m_Path, c.m_Source)) << c.m_Source;
                zvGameObject::HInstance b = 0;
                {
                    LogCapture log;
                    b = Spawn(prototype, "/b");
                    ASSERT_TRUE(b) << c.m_Source;
                    EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Source << ": " << log.Text();
                    EXPECT_TRUE(log.Contains(refused)) << c.m_Source << ": " << log.Text();
                }
                EXPECT_EQ(0u, Frame()) << c.m_Source;
                EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom(c.m_Path, c.m_Path)) << c.m_Path;
                ASSERT_EQ(1u, Frame()) << c.m_Source;
                EXPECT_EQ(12u, m_LastObjects[0].m_VertexCount) << c.m_Source; // both quads in one batch
                std::string url = std::string("/b#") + component;
                Step("CURSOR = go.get('" + url + "', 'cursor') BONE = select(2, pcall(" + bone_lookup + ", '" + url +
                     "', 'root'))");
                EXPECT_GT(EvalNumber("CURSOR"), 0.0) << c.m_Source << ": " << Eval("CURSOR");
                EXPECT_EQ(std::string::npos, Eval("tostring(BONE)").find("no game object")) << Eval("tostring(BONE)");
                zvGameObject::Delete(m_Collection, a, false);
                zvGameObject::Delete(m_Collection, b, false);
                Frame();
            }
        }

        // A part reloaded alone that does not fit (the mesh set), then another part reloaded with data
        // that fits the first's old data (the animation set, its own file): the pairing still does not fit,
        // so a component made then waits, with the line, although the last reload was good; the reload of
        // the first part that fits brings it back, and one made after that has its instance at once.
        // The arguments as for ExpectComponentsMadeOverMismatchedPartsWait.
        void ExpectMismatchOutlivesAGoodReloadOfAnotherPart(const char* prototype, const char* mesh_set,
                                                            const char* component, const char* type_name,
                                                            const char* bone_lookup)
        {
            const std::string refused = std::string("Failed to create a rig instance needed by ") + type_name +
                                        ": its reloaded rig data do not fit together.";
            ASSERT_TRUE(Spawn(prototype, "/a"));
            ASSERT_EQ(1u, Frame());
            EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom(mesh_set, "/test/bad_index.meshsetc"));
            EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom("/main/lift.animationsetc", "/main/lift.animationsetc"));
            {
                LogCapture log;
                ASSERT_TRUE(Spawn(prototype, "/b"));
                EXPECT_TRUE(log.Contains("influence index 5")) << log.Text();
                EXPECT_TRUE(log.Contains(refused)) << log.Text();
            }
            EXPECT_EQ(0u, Frame());
            EXPECT_EQ(zvResource::RESULT_OK, ReloadFrom(mesh_set, mesh_set));
            {
                LogCapture log;
                ASSERT_TRUE(Spawn(prototype, "/c"));
                EXPECT_FALSE(log.Contains(refused)) << log.Text();
            }
            ASSERT_EQ(1u, Frame());
            EXPECT_EQ(18u, m_LastObjects[0].m_VertexCount); // three quads in one batch
            Step(std::string("CURSOR = go.get('/c#") + component + "', 'cursor') BONE = select(2, pcall(" +
                 bone_lookup + ", '/c#" + component + "', 'root'))");
            EXPECT_GT(EvalNumber("CURSOR"), 0.0) << Eval("CURSOR");
            EXPECT_EQ(std::string::npos, Eval("tostring(BONE)").find("no game object")) << Eval("tostring(BONE)");
        }

        // Recreates a loaded resource from the compiled bytes of another file of the content.
        zvResource::Result ReloadFrom(const char* path, const char* source)
        {
            std::string bytes = zvTest::ReadFile(m_ContentDir + source);
            EXPECT_FALSE(bytes.empty()) << source;
            return zvResource::SetResource(m_Factory, zvHashString64(path), (void*)bytes.data(), (uint32_t)bytes.size());
        }
    };
}

#endif
