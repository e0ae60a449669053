// A headless harness for the component tests: the real factory over the built fixtures, a game object
// script context with the game Lua modules, the game object and game system types, and one collection
// stepped frame by frame. A test sets m_ContentDir for content of its own, m_FactoryFlags and the
// capacities of the game system contexts before SetUp; SetUp hands the factory and m_Render to the
// contexts that take them. A test that draws sets m_Render before SetUp (GLComponentTest opens a real
// OpenGL window for it); its frames then run the render pass through the render list and keep copies
// of the render objects drawn.
#ifndef GAMESYS_TEST_COMPONENT_TEST_UTIL_H
#define GAMESYS_TEST_COMPONENT_TEST_UTIL_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "gamesys/test/render_window.h"
#include "render/render.h"
#include "render/render_private.h"
#include "rsf/rsf.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/time.h"

namespace zvGameSystemTest
{
    class ComponentTest : public ::testing::Test
    {
    public:
        void SetUp() override
        {
            zvHashEnableReverseHash(true);
            zvRSF::RegisterAllTypes();
            zvResource::NewFactoryParams params;
            params.m_Flags = m_FactoryFlags;
            std::string dir = m_ContentDir.empty() ? std::string(ZV_TEST_BINARY_DIR) + "/fixtures/components"
                                                   : m_ContentDir;
            m_Factory = zvResource::NewFactory(&params, dir.c_str());
            ASSERT_TRUE(m_Factory);
            m_Context = zvScript::NewContext(0, m_Factory, false);
            zvScript::Initialize(m_Context);
            m_L = zvScript::GetLuaState(m_Context);
            m_Modules.m_ScriptContexts.SetCapacity(1);
            m_Modules.m_ScriptContexts.Push(m_Context);
            SetUpContexts();
            if (HasFatalFailure())
                return;
            m_Register = zvGameObject::NewRegister();
            ASSERT_EQ(zvResource::RESULT_OK,
                      zvGameObject::RegisterResourceTypes(m_Factory, m_Register, m_Context, &m_Modules));
            ASSERT_EQ(zvResource::RESULT_OK, zvGameSystem::RegisterResourceTypes(m_Factory, m_Render, &m_Gui, 0, &m_Physics));
            zvGameObject::InitializeScript(m_Register, m_Context);
            ASSERT_EQ(zvGameObject::RESULT_OK, zvGameObject::RegisterComponentTypes(m_Factory, m_Register, m_Context));
            if (!m_Sound.m_MaxComponentCount)
                m_Sound.m_MaxComponentCount = 32;
            m_Sprite.m_RenderContext = m_Render;
            m_Tilemap.m_RenderContext = m_Render;
            m_ParticleFX.m_Factory = m_Factory;
            m_ParticleFX.m_RenderContext = m_Render;
            m_Spine.m_Factory = m_Factory;
            m_Spine.m_RenderContext = m_Render;
            m_Model.m_Factory = m_Factory;
            m_Model.m_RenderContext = m_Render;
            ASSERT_EQ(zvGameObject::RESULT_OK,
                      zvGameSystem::RegisterComponentTypes(m_Factory, m_Register, m_Render, &m_Physics, &m_ParticleFX, &m_Gui,
                                                           &m_Sprite, &m_CollectionProxy, &m_FactoryContext,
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
            TearDownContexts();
            zvGameSystem::FinalizeScriptLibs(m_LibContext);
            zvScript::Finalize(m_Context);
            zvScript::DeleteContext(m_Context);
            zvResource::DeleteFactory(m_Factory);
        }

        // The place for contexts that need the factory or the script context: called once both exist,
        // before any type is registered, and again once the collection and the register are gone.
        virtual void SetUpContexts() {}
        virtual void TearDownContexts() {}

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
                                       0, 0, position, zvVectormath::Quat::identity(),
                                       zvVectormath::Vector3(1, 1, 1));
        }

        // One frame of dt seconds; with `paced` it also takes dt of wall time, so that what the sound
        // device plays keeps time with the frames. Returns the number of render objects drawn.
        uint32_t Frame(float dt, bool paced = false)
        {
            uint64_t start = zvTime::GetTime();
            zvGameObject::UpdateContext context;
            context.m_DT = dt;
            zvGameObject::Update(m_Collection, &context);
            if (m_Render)
            {
                zvRender::RenderListBegin(m_Render);
                zvGameObject::Render(m_Collection);
                zvRender::RenderListEnd(m_Render);
                zvRender::DrawRenderList(m_Render, 0, 0);
                m_LastObjects.clear();
                for (uint32_t i = 0; i < m_Render->m_RenderObjects.Size(); ++i)
                    m_LastObjects.push_back(*m_Render->m_RenderObjects[i]);
                zvRender::ClearRenderObjects(m_Render);
            }
            zvGameObject::PostUpdate(m_Collection);
            zvGameObject::PostUpdate(m_Register);
            if (paced)
            {
                uint64_t spent = zvTime::GetTime() - start;
                uint64_t wanted = (uint64_t)(dt * 1e6f);
                if (spent < wanted)
                    zvTime::Sleep((uint32_t)(wanted - spent));
            }
            return (uint32_t)m_LastObjects.size();
        }

        uint32_t RefCount(const char* path)
        {
            zvResource::SResourceDescriptor* d = zvResource::FindByHash(m_Factory, zvHashString64(path));
            return d ? d->m_ReferenceCount : 0;
        }

        // Posts an rsf message without sender to path#fragment of the collection.
        void PostTo(const char* path, const char* fragment, const zvRSF::Descriptor* desc, const void* data,
                    uint32_t size)
        {
            zvMessage::URL receiver;
            receiver.m_Socket = zvGameObject::GetMessageSocket(m_Collection);
            receiver.m_Path = zvHashString64(path);
            receiver.m_Fragment = zvHashString64(fragment);
            ASSERT_EQ(zvMessage::RESULT_OK,
                      zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, data, size, 0));
        }

        std::string                            m_ContentDir;
        uint32_t                               m_FactoryFlags = 0;
        zvRender::HRenderContext               m_Render = 0;
        std::vector<zvRender::RenderObject>    m_LastObjects; // copies of those drawn in the last frame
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

    // The harness drawing on a real OpenGL context under its own Xvfb.
    class GLComponentTest : public ComponentTest
    {
    public:
        void SetUp() override
        {
            m_Window.Open(64);
            if (HasFatalFailure())
                return;
            m_Render = m_Window.m_Render;
            ComponentTest::SetUp();
        }

        void TearDown() override
        {
            if (m_Factory)
                ComponentTest::TearDown();
            m_Window.Close();
        }

        RenderWindow m_Window;
    };
}

#endif
