// A headless harness for game object scripts: the real resource factory over a directory (with hot
// reload), a game object script context with the go module, the built-in component types, and one
// collection whose instances run compiled ".script" files through the frame passes.
#ifndef GAMEOBJECT_TEST_SCRIPT_TEST_UTIL_H
#define GAMEOBJECT_TEST_SCRIPT_TEST_UTIL_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gameobject/script_private.h"
#include "rsf/rsf.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

namespace zvGameObjectTest
{
    using namespace zvGameObject;

    inline std::string ScriptFixture(const std::string& name)
    {
        return zvTest::ReadFile(std::string(ZV_TEST_BINARY_DIR) + "/fixtures/scripts/" + name);
    }

    class ScriptTest : public ::testing::Test
    {
    public:
        void SetUp() override
        {
            zvHashEnableReverseHash(true);
            zvRSF::RegisterAllTypes();
            zvResource::NewFactoryParams params;
            params.m_Flags = zvResource::FACTORY_FLAG_RELOAD;
            for (const char* name : { "probe", "probe_bc", "probe_v2", "update_only", "update_only_bc", "bad_init",
                                      "bad_syntax", "raises", "failing", "missing_module" })
                m_Dir.Write(std::string(name) + ".scriptc", ScriptFixture(std::string(name) + ".scriptc"));
            m_Dir.Write("helpers/util.luac", ScriptFixture("util.luac"));
            for (const char* name : { "probe", "probe_bc", "failing", "plain" })
                m_Dir.Write(std::string(name) + ".goc", ScriptFixture(std::string(name) + ".goc"));
            m_Factory = zvResource::NewFactory(&params, m_Dir.Path().c_str());
            ASSERT_TRUE(m_Factory);
            m_Context = zvScript::NewContext(0, m_Factory, false);
            zvScript::Initialize(m_Context);
            m_L = zvScript::GetLuaState(m_Context);
            m_Modules.m_ScriptContexts.SetCapacity(1);
            m_Modules.m_ScriptContexts.Push(m_Context);
            m_Register = NewRegister();
            ASSERT_EQ(zvResource::RESULT_OK, RegisterResourceTypes(m_Factory, m_Register, m_Context, &m_Modules));
            InitializeScript(m_Register, m_Context);
            ASSERT_EQ(RESULT_OK, RegisterComponentTypes(m_Factory, m_Register, m_Context));
            // Failures of script callbacks land here with their text, through the runtime's error hook.
            Run("LOG = {} INPUT = {} ERRORS = {} "
                "debug.__error_handler = function(kind, err, tb) ERRORS[#ERRORS + 1] = err end");
            m_Collection = NewCollection("main", m_Factory, m_Register, 64);
            ASSERT_TRUE(m_Collection);
            m_RefBaseline = zvScript::GetLuaRefCount();
        }

        void TearDown() override
        {
            if (m_Collection)
            {
                Final(m_Collection);
                DeleteCollection(m_Collection);
            }
            PostUpdate(m_Register);
            DeleteRegister(m_Register);
            for (void* resource : m_Prototypes)
                zvResource::Release(m_Factory, resource);
            zvScript::Finalize(m_Context);
            zvScript::DeleteContext(m_Context);
            zvResource::DeleteFactory(m_Factory);
        }

        // Runs Lua text in the shared state outside any script instance.
        void Run(const char* code)
        {
            ASSERT_EQ(0, luaL_dostring(m_L, code)) << lua_tostring(m_L, -1);
        }

        // A global Lua expression's value as text (tostring).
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

        double Number(const std::string& expression)
        {
            return atof(Eval(expression).c_str());
        }

        // An instance of the prototype file, given its properties (the declared defaults) and
        // initialised as spawning does; it joins the update at the next frame.
        HInstance Spawn(const char* prototype, const char* id)
        {
            void* resource = 0;
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, prototype, &resource)) << prototype;
            if (!resource)
                return 0;
            m_Prototypes.push_back(resource);
            return zvGameObject::Spawn(m_Collection, (Prototype*)resource, prototype, zvHashString64(id), 0, 0,
                                       Point3(0, 0, 0), Quat::identity(), Vector3(1, 1, 1));
        }

        // An instance made without spawning: its components exist, nothing has run yet.
        HInstance NewUninitialised(const char* prototype, const char* id)
        {
            HInstance instance = New(m_Collection, prototype);
            EXPECT_TRUE(instance) << prototype;
            if (instance)
            {
                EXPECT_EQ(RESULT_OK, SetIdentifier(m_Collection, instance, id));
            }
            return instance;
        }

        void Frame(float dt = 0.25f)
        {
            UpdateContext context;
            context.m_DT = dt;
            Update(m_Collection, &context);
            PostUpdate(m_Collection);
            PostUpdate(m_Register);
        }

        // Runs code inside the update of the probe with id `target` (any probe when null) and answers
        // what it returned ("ok" for nothing) or the error it raised.
        std::string RunInScript(const std::string& code, const char* target = "/a")
        {
            lua_pushstring(m_L, code.c_str());
            lua_setglobal(m_L, "CODE");
            if (target)
                zvScript::PushHash(m_L, zvHashString64(target));
            else
                lua_pushnil(m_L);
            lua_setglobal(m_L, "CODE_TARGET");
            Run("RESULT = nil");
            Frame();
            return Eval("RESULT");
        }

        // Posts a message without payload to path#fragment on the collection's socket.
        void PostTo(const char* path, const char* fragment, const char* message_id)
        {
            zvMessage::URL receiver;
            receiver.m_Socket = GetMessageSocket(m_Collection);
            receiver.m_Path = zvHashString64(path);
            receiver.m_Fragment = fragment ? zvHashString64(fragment) : 0;
            ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, zvHashString64(message_id), 0, 0, 0, 0, 0));
        }

        std::string Errors()
        {
            return Eval("table.concat(ERRORS, ' | ')");
        }

        zvTest::TempDir      m_Dir{ "zv_goscript" };
        zvResource::HFactory m_Factory = 0;
        zvScript::HContext   m_Context = 0;
        lua_State*           m_L = 0;
        ModuleContext        m_Modules;
        HRegister            m_Register = 0;
        HCollection          m_Collection = 0;
        int                  m_RefBaseline = 0;
        std::vector<void*>   m_Prototypes;
    };
}

#endif
