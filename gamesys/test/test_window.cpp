// The window Lua module in a real script context: sizes reported by the engine, dimming, and the
// refusals of its arguments.
#include <string>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "zvsdk/script/script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
    // Checks the Lua window functions by running small chunks in a fresh script context and
    // comparing the error text each one leaves. SetUp creates the context, passes its Lua state to
    // the library context and registers the script libraries. Tests then feed engine events in
    // through the OnWindow functions or call the module directly. A failed Lua assert comes back
    // from Run as a non-empty string, so an expected "" means every condition in the chunk held.
    struct WindowModule : ::testing::Test
    {
        void SetUp() override
        {
            m_Context = zvScript::NewContext(0, 0, false);
            zvScript::Initialize(m_Context);
            m_L = zvScript::GetLuaState(m_Context);
            m_Lib.m_LuaState = m_L;
            ASSERT_TRUE(zvGameSystem::InitializeScriptLibs(m_Lib));
        }

        void TearDown() override
        {
            // The libraries go first, because m_Lib still holds the Lua state obtained from
            // m_Context.
            zvGameSystem::FinalizeScriptLibs(m_Lib);
            zvScript::Finalize(m_Context);
            zvScript::DeleteContext(m_Context);
        }

        // Runs the chunk; the error text, or "" when it succeeded.
        std::string Run(const char* chunk)
        {
            int top = lua_gettop(m_L);
            std::string error;
            // Either call leaves its message on top of the stack when it fails; the short-circuit
            // keeps lua_pcall from running on a chunk that did not compile.
            if (luaL_loadstring(m_L, chunk) != 0 || lua_pcall(m_L, 0, 0, 0) != 0)
                error = lua_tostring(m_L, -1);
            // Drops the message only after it was copied into error, so repeated runs start from
            // the same stack height.
            lua_settop(m_L, top);
            return error;
        }

        zvScript::HContext             m_Context;
        lua_State*                     m_L;
        zvGameSystem::ScriptLibContext m_Lib;
    };
}

TEST_F(WindowModule, SizeFollowsCreationAndResize)
{
    zvGameSystem::OnWindowCreated(320, 240);
    EXPECT_EQ("", Run("local w, h = window.get_size() assert(w == 320 and h == 240)"));
    // Without a listener a resize changes only the stored size.
    zvGameSystem::OnWindowResized(640, 480);
    // A focus event between the resize and the read must leave the stored size alone.
    zvGameSystem::OnWindowFocus(true);
    EXPECT_EQ("", Run("local w, h = window.get_size() assert(w == 640 and h == 480)"));
}

TEST_F(WindowModule, ConstantsAndDimming)
{
    EXPECT_EQ("", Run("assert(window.WINDOW_EVENT_FOCUS_LOST == 0 and window.WINDOW_EVENT_FOCUS_GAINED == 1 and "
                      "window.WINDOW_EVENT_RESIZED == 2 and window.WINDOW_EVENT_ICONFIED == 3 and "
                      "window.WINDOW_EVENT_DEICONIFIED == 4 and window.DIMMING_UNKNOWN == 0 and "
                      "window.DIMMING_ON == 1 and window.DIMMING_OFF == 2)"));
    // Setting DIMMING_ON raises no error, yet the mode read back is expected to be 0
    // (DIMMING_UNKNOWN), not 1.
    EXPECT_EQ("", Run("window.set_dim_mode(window.DIMMING_ON) assert(window.get_dim_mode() == 0)"));
    EXPECT_NE(std::string::npos, Run("window.set_dim_mode(window.DIMMING_UNKNOWN)").find(
                                     "The dim mode specified is not supported."));
}

TEST_F(WindowModule, ListenerArguments)
{
    // A missing argument is refused, while an explicit nil below is accepted.
    EXPECT_NE(std::string::npos, Run("window.set_listener()").find("value expected"));
    EXPECT_NE(std::string::npos, Run("window.set_listener(3)").find("function expected"));
    EXPECT_EQ("", Run("window.set_listener(nil)"));
    // Outside a script instance there is nothing to bind the function to.
    EXPECT_NE(std::string::npos, Run("window.set_listener(function() end)").find("Failed to create callback"));
}

TEST_F(WindowModule, NoInstanceOutsideGameObjectScripts)
{
    // Wrapped as a Lua global so that the check runs under the lua_pcall in Run, which turns its
    // error into text.
    lua_pushcfunction(m_L, [](lua_State* L) -> int {
        zvGameSystem::CheckGoInstance(L);
        return 0;
    });
    lua_setglobal(m_L, "check_instance");
    EXPECT_NE(std::string::npos,
              Run("check_instance()").find("no instance could be found in the current script environment"));
}
