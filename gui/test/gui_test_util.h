// Shared by the GUI tests: a script context with a GUI context and one scene, scene descriptions
// loaded from fixtures that the build encoded with protoc, and render entries captured from a render.
#ifndef GUI_TEST_GUI_TEST_UTIL_H
#define GUI_TEST_GUI_TEST_UTIL_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/gui.h"
#include "gui/gui_private.h"
#include "gui/gui_scene_desc.h"
#include "rsf/rsf.h"
#include "zvsdk/script/script.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

namespace zvGuiTest
{
    using namespace zvGui;

    // Every entry of one RenderScene call, in the order the callback got them.
    struct Rendered
    {
        // Holds copies of all values, the stencil scope included, so that tests can read them
        // after the callback's arrays are gone.
        struct Entry
        {
            uint64_t     m_Key;
            HNode        m_Node;
            Matrix4      m_Transform;
            float        m_Opacity;
            bool         m_HasStencil;
            StencilScope m_Stencil;
        };
        std::vector<Entry> m_Entries;

        // The arrays run in parallel: index i of each describes the same entry. The context is the
        // Rendered object that Render passes in.
        static void Callback(HScene, const RenderEntry* entries, const Matrix4* transforms, const float* opacities,
                             const StencilScope** scopes, uint32_t count, void* context)
        {
            Rendered* r = (Rendered*)context;
            // Keeps the entries of the latest call only; a call with a count of 0 leaves the list
            // empty.
            r->m_Entries.clear();
            for (uint32_t i = 0; i < count; ++i)
            {
                Entry e;
                e.m_Key = entries[i].m_RenderKey;
                e.m_Node = entries[i].m_Node;
                e.m_Transform = transforms[i];
                e.m_Opacity = opacities[i];
                e.m_HasStencil = scopes[i] != 0;
                // A null scope means that no stencil applies to the entry. The copy is zeroed for
                // that case, so it never holds stray values, and m_HasStencil tells it from a real
                // scope.
                memset(&e.m_Stencil, 0, sizeof(e.m_Stencil));
                if (scopes[i])
                    e.m_Stencil = *scopes[i];
                r->m_Entries.push_back(e);
            }
        }
    };

    // Fixture for tests that drive a scene from C++ without rig or particle contexts. Tests build
    // nodes with Box or load a description with LoadDesc, and look at the outcome through node
    // getters or Render.
    class GuiTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            zvLib::SetDebugMode(true);
            zvHashEnableReverseHash(true);
            m_ScriptContext = zvScript::NewContext(0, 0, false);
            zvScript::Initialize(m_ScriptContext);
            NewContextParams params;
            SetDefaultNewContextParams(&params);
            params.m_ScriptContext = m_ScriptContext;
            params.m_PhysicalWidth = PhysicalWidth();
            params.m_PhysicalHeight = PhysicalHeight();
            params.m_DefaultProjectWidth = 640;
            params.m_DefaultProjectHeight = 960;
            params.m_MaxTextureSize = 16384;
            m_Context = NewContext(&params);
            NewSceneParams scene_params;
            SetDefaultNewSceneParams(&scene_params);
            m_Scene = NewScene(m_Context, &scene_params);
        }

        // Frees the descriptions before the scene, so no scene may still read from a loaded
        // message when it is deleted. The contexts go after the scene that was made from them.
        void TearDown() override
        {
            for (void* m : m_Messages)
                zvRSF::FreeMessage(m);
            DeleteScene(m_Scene);
            DeleteContext(m_Context, m_ScriptContext);
            zvScript::Finalize(m_ScriptContext);
            zvScript::DeleteContext(m_ScriptContext);
        }

        // Equal to the project size by default, so that project and screen units match. Override
        // both to test how a scene adapts to another screen.
        virtual uint32_t PhysicalWidth() { return 640; }
        virtual uint32_t PhysicalHeight() { return 960; }

        // A scene description that the build encoded from test/fixtures/<name>.txt.
        const zvGuiRSF::SceneDesc* LoadDesc(const char* name)
        {
            // Read or decode errors are recorded as failures without stopping the test, and the
            // result may then be null.
            std::string path = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/" + name + ".guic";
            std::string bytes;
            EXPECT_TRUE(zvTest::ReadFile(path, &bytes)) << path;
            void* message = 0;
            EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(),
                                                           zvGuiRSF::SceneDesc::m_RSFDescriptor, &message));
            // The fixture owns the message from here on: the returned pointer is valid until
            // TearDown and must not be freed by the test.
            if (message)
                m_Messages.push_back(message);
            return (const zvGuiRSF::SceneDesc*)message;
        }

        HNode Box(float x, float y, float w, float h)
        {
            return NewNode(m_Scene, Point3(x, y, 0.0f), Vector3(w, h, 0.0f), NODE_TYPE_BOX);
        }

        Rendered Render()
        {
            // The callback fills r before RenderScene returns. The result is an independent copy,
            // so a test can compare two renders.
            Rendered r;
            RenderScene(m_Scene, &Rendered::Callback, &r);
            return r;
        }

        zvScript::HContext  m_ScriptContext = 0;
        HContext            m_Context = 0;
        HScene              m_Scene = 0;
        std::vector<void*>  m_Messages;
    };
}

#endif
