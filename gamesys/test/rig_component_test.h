// A harness for the model and spine model tests: a real OpenGL context under its own Xvfb, the real
// factory over the rig test content, a game object script context with the game Lua modules, every
// game object and game system type, and one collection stepped frame by frame through the render list.
// Objects of the content run the test's STEP function inside their update (test/step.script) and
// record what reaches their on_message in MESSAGES.
#ifndef GAMESYS_TEST_RIG_COMPONENT_TEST_H
#define GAMESYS_TEST_RIG_COMPONENT_TEST_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "gamesys/test/rig_test_util.h"
#include "graphics/graphics.h"
#include "render/render.h"
#include "render/render_private.h"
#include "rsf/rsf.h"
#include "zvlib/test/test_util.h"
#include "zvlib/test/xvfb.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvRigTest
{
    const float DT = 1.0f / 60.0f;

    class RigComponentTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_Xvfb.Ok()) << m_Xvfb.Error();
            m_DisplayEnv.reset(new zvTest::ScopedEnv("DISPLAY", m_Xvfb.Display().c_str()));
            static bool registered = false;
            if (!registered)
                GraphicsAdapterOpenGL();
            registered = true;
            ASSERT_TRUE(zvGraphics::Initialize());
            zvGraphics::ContextParams graphics_params;
            m_Graphics = zvGraphics::NewContext(graphics_params);
            zvGraphics::WindowParams window;
            window.m_Width = 64;
            window.m_Height = 48;
            ASSERT_EQ(zvGraphics::WINDOW_RESULT_OK, zvGraphics::OpenWindow(m_Graphics, &window));
            zvRender::RenderContextParams render_params;
            render_params.m_MaxInstances = 64;
            render_params.m_MaxCharacters = 256;
            render_params.m_CommandBufferSize = 16;
            m_Render = zvRender::NewRenderContext(m_Graphics, render_params);

            zvHashEnableReverseHash(true);
            zvRSF::RegisterAllTypes();
            zvResource::NewFactoryParams params;
            params.m_Flags = m_FactoryFlags;
            m_Factory = zvResource::NewFactory(&params, ZV_RIG_CONTENT "/content");
            ASSERT_TRUE(m_Factory);
            m_Context = zvScript::NewContext(0, m_Factory, false);
            zvScript::Initialize(m_Context);
            m_L = zvScript::GetLuaState(m_Context);
            m_Modules.m_ScriptContexts.SetCapacity(1);
            m_Modules.m_ScriptContexts.Push(m_Context);
            m_Register = zvGameObject::NewRegister();
            ASSERT_EQ(zvResource::RESULT_OK,
                      zvGameObject::RegisterResourceTypes(m_Factory, m_Register, m_Context, &m_Modules));
            ASSERT_EQ(zvResource::RESULT_OK,
                      zvGameSystem::RegisterResourceTypes(m_Factory, m_Render, &m_Gui, 0, &m_Physics));
            zvGameObject::InitializeScript(m_Register, m_Context);
            ASSERT_EQ(zvGameObject::RESULT_OK, zvGameObject::RegisterComponentTypes(m_Factory, m_Register, m_Context));
            m_Model.m_Factory = m_Factory;
            m_Model.m_RenderContext = m_Render;
            m_Model.m_MaxModelCount = 8;
            m_Spine.m_Factory = m_Factory;
            m_Spine.m_RenderContext = m_Render;
            m_Spine.m_MaxSpineModelCount = 8;
            m_ParticleFX.m_Factory = m_Factory;
            m_ParticleFX.m_MaxParticleFXCount = 1;
            m_ParticleFX.m_MaxParticleCount = 1;
            m_Sound.m_MaxComponentCount = 1;
            ASSERT_EQ(zvGameObject::RESULT_OK,
                      zvGameSystem::RegisterComponentTypes(m_Factory, m_Register, m_Render, &m_Physics, &m_ParticleFX,
                                                           &m_Gui, &m_Sprite, &m_CollectionProxy, &m_FactoryContext,
                                                           &m_CollectionFactory, &m_Spine, &m_Model, &m_Mesh,
                                                           &m_Label, &m_Tilemap, &m_Sound));
            zvGameObject::SortComponentTypes(m_Register);
            m_LibContext.m_LuaState = m_L;
            m_LibContext.m_Factory = m_Factory;
            m_LibContext.m_Register = m_Register;
            ASSERT_TRUE(zvGameSystem::InitializeScriptLibs(m_LibContext));
            Run("MESSAGES = {}");
            m_Collection = zvGameObject::NewCollection("main", m_Factory, m_Register, 64);
            ASSERT_TRUE(m_Collection);
        }

        void TearDown() override
        {
            if (m_Collection)
            {
                zvGameObject::Final(m_Collection);
                zvGameObject::DeleteCollection(m_Collection);
            }
            zvGameObject::PostUpdate(m_Register);
            zvGameObject::DeleteRegister(m_Register);
            for (void* resource : m_Prototypes)
                zvResource::Release(m_Factory, resource);
            zvGameSystem::FinalizeScriptLibs(m_LibContext);
            if (m_Context)
            {
                zvScript::Finalize(m_Context);
                zvScript::DeleteContext(m_Context);
            }
            if (m_Factory)
                zvResource::DeleteFactory(m_Factory);
            if (m_Render)
                zvRender::DeleteRenderContext(m_Render, 0);
            if (m_Graphics)
            {
                zvGraphics::CloseWindow(m_Graphics);
                zvGraphics::DeleteContext(m_Graphics);
            }
            zvGraphics::Finalize();
            m_Xvfb.Stop();
        }

        void Run(const std::string& code) { ASSERT_EQ(0, luaL_dostring(m_L, code.c_str())) << lua_tostring(m_L, -1); }

        std::string Eval(const std::string& expression)
        {
            std::string code = "return tostring(" + expression + ")";
            if (luaL_dostring(m_L, code.c_str()) != 0)
            {
                std::string error = lua_tostring(m_L, -1);
                lua_pop(m_L, 1);
                return "eval error: " + error;
            }
            std::string value = lua_tostring(m_L, -1);
            lua_pop(m_L, 1);
            return value;
        }

        double EvalNumber(const std::string& expression) { return atof(Eval(expression).c_str()); }

        zvGameObject::HInstance Spawn(const char* prototype, const char* id,
                                      const zvVectormath::Point3& position = zvVectormath::Point3(0, 0, 0))
        {
            void* resource = 0;
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, prototype, &resource)) << prototype;
            if (!resource)
                return 0;
            m_Prototypes.push_back(resource);
            return zvGameObject::Spawn(m_Collection, (zvGameObject::Prototype*)resource, prototype, zvHashString64(id),
                                       0, 0, position, zvVectormath::Quat::identity(), zvVectormath::Vector3(1, 1, 1));
        }

        // One frame: update, a render pass through the render list, post-update. Returns the number of
        // render objects drawn.
        uint32_t Frame()
        {
            zvGameObject::UpdateContext context;
            context.m_DT = DT;
            zvGameObject::Update(m_Collection, &context);
            zvRender::RenderListBegin(m_Render);
            zvGameObject::Render(m_Collection);
            zvRender::RenderListEnd(m_Render);
            zvRender::DrawRenderList(m_Render, 0, 0);
            uint32_t drawn = m_Render->m_RenderObjects.Size();
            m_LastVertexCounts.clear();
            m_LastObjects.clear();
            for (uint32_t i = 0; i < drawn; ++i)
            {
                m_LastVertexCounts.push_back(m_Render->m_RenderObjects[i]->m_VertexCount);
                m_LastObjects.push_back(*m_Render->m_RenderObjects[i]);
            }
            zvRender::ClearRenderObjects(m_Render);
            zvGameObject::PostUpdate(m_Collection);
            zvGameObject::PostUpdate(m_Register);
            return drawn;
        }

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

        // Recreates a loaded resource from the compiled bytes of another file of the content.
        zvResource::Result ReloadFrom(const char* path, const char* source)
        {
            std::string bytes = ReadFile(std::string(ZV_RIG_CONTENT "/content") + source);
            EXPECT_FALSE(bytes.empty()) << source;
            return zvResource::SetResource(m_Factory, zvHashString64(path), (void*)bytes.data(), (uint32_t)bytes.size());
        }

        uint32_t                               m_FactoryFlags = zvResource::FACTORY_FLAG_RELOAD; // set before SetUp
        std::vector<uint32_t>                  m_LastVertexCounts; // of each render object of the last frame
        std::vector<zvRender::RenderObject>    m_LastObjects;      // copies of them
        zvTest::Xvfb                           m_Xvfb;
        std::unique_ptr<zvTest::ScopedEnv>     m_DisplayEnv;
        zvGraphics::HContext                   m_Graphics = 0;
        zvRender::HRenderContext               m_Render = 0;
        zvResource::HFactory                   m_Factory = 0;
        zvScript::HContext                     m_Context = 0;
        lua_State*                             m_L = 0;
        zvGameObject::ModuleContext            m_Modules;
        zvGameObject::HRegister                m_Register = 0;
        zvGameObject::HCollection              m_Collection = 0;
        std::vector<void*>                     m_Prototypes;
        zvGameSystem::PhysicsContext           m_Physics = {};
        zvGameSystem::ParticleFXContext        m_ParticleFX;
        zvGameSystem::GuiContext               m_Gui;
        zvGameSystem::SpriteContext            m_Sprite;
        zvGameSystem::CollectionProxyContext   m_CollectionProxy;
        zvGameSystem::FactoryContext           m_FactoryContext;
        zvGameSystem::CollectionFactoryContext m_CollectionFactory;
        zvGameSystem::SpineModelContext        m_Spine;
        zvGameSystem::ModelContext             m_Model;
        zvGameSystem::MeshContext              m_Mesh;
        zvGameSystem::LabelContext             m_Label;
        zvGameSystem::TilemapContext           m_Tilemap;
        zvGameSystem::SoundContext             m_Sound;
        zvGameSystem::ScriptLibContext         m_LibContext;
    };
}

#endif
