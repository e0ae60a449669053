// The "window" Lua module: one process-wide window listener, the last reported window size and the
// (absent on this platform) screen dimming control.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "zvsdk/script/script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // Turns window events from the engine into calls of one Lua listener and keeps the last known
    // size for scripts to read. The ScriptWindowOn functions pass focus, iconify and resize events
    // to Deliver, which packs them for RunCallback. All of them share g_Window, whose callback is
    // replaced by SetListener and released by ScriptWindowFinalize. The enum values are exported
    // to Lua by name at registration, so scripts compare against the same numbers.
    enum WindowEvent
    {
        WINDOW_EVENT_FOCUS_LOST = 0,
        WINDOW_EVENT_FOCUS_GAINED = 1,
        WINDOW_EVENT_RESIZED = 2,
        WINDOW_EVENT_ICONFIED = 3,
        WINDOW_EVENT_DEICONIFIED = 4,
    };

    enum DimMode
    {
        DIMMING_UNKNOWN = 0,
        DIMMING_ON = 1,
        DIMMING_OFF = 2,
    };

    struct WindowInfo
    {
        // Null means no listener is set. The callback is owned here and released through
        // ClearListener.
        zvScript::LuaCallbackInfo* m_Callback;
        int32_t                    m_Width;
        int32_t                    m_Height;
    };

    struct CallbackInfo
    {
        WindowInfo* m_Info;
        WindowEvent m_Event;
        // Width, then height; read only for WINDOW_EVENT_RESIZED and 0 for the other events.
        int32_t     m_Size[2];
    };

    // Static storage starts zeroed: no listener, and a size of 0 by 0 until the window is created
    // or resized.
    static WindowInfo g_Window;

    // This desktop platform has no screen dimming.
    static void PlatformSetDimMode(DimMode) {}
    static DimMode PlatformGetDimMode() { return DIMMING_UNKNOWN; }

    // The pointer is cleared after the callback is destroyed, so calling this again, or with no
    // listener set, does nothing.
    static void ClearListener()
    {
        if (g_Window.m_Callback)
            zvScript::DestroyCallback(g_Window.m_Callback);
        g_Window.m_Callback = 0;
    }

    static void RunCallback(CallbackInfo* info)
    {
        zvScript::LuaCallbackInfo* cbk = info->m_Info->m_Callback;
        // With no listener, or one that is no longer valid, the event is dropped silently.
        if (!cbk || !zvScript::IsCallbackValid(cbk))
            return;
        lua_State* L = zvScript::GetCallbackLuaContext(cbk);
        // Remembered so that every way out restores the stack, whatever the setup or the call left
        // on it.
        int top = lua_gettop(L);
        if (!zvScript::SetupCallback(cbk))
        {
            lua_settop(L, top);
            return;
        }
        lua_pushnumber(L, (lua_Number)info->m_Event);
        lua_newtable(L);
        // The table is passed with every event, so a listener may index it without a check; only a
        // resize fills in width and height.
        if (info->m_Event == WINDOW_EVENT_RESIZED)
        {
            lua_pushnumber(L, info->m_Size[0]);
            lua_setfield(L, -2, "width");
            lua_pushnumber(L, info->m_Size[1]);
            lua_setfield(L, -2, "height");
        }
        // Three arguments although two are pushed here: the first one and the function below it
        // must come from SetupCallback. A further argument would have to raise this count.
        zvScript::PCall(L, 3, 0);
        zvScript::TeardownCallback(cbk);
        lua_settop(L, top);
    }

    static void Deliver(WindowEvent event, int32_t width, int32_t height)
    {
        CallbackInfo info;
        info.m_Info = &g_Window;
        info.m_Event = event;
        info.m_Size[0] = width;
        info.m_Size[1] = height;
        RunCallback(&info);
    }

    static int SetListener(lua_State* L)
    {
        // A missing argument is an error, so removing the listener takes an explicit nil.
        luaL_checkany(L, 1);
        if (lua_isnil(L, 1))
        {
            ClearListener();
            return 0;
        }
        // Checked before the old listener is cleared, so a call with a wrong type leaves that
        // listener in place.
        luaL_checktype(L, 1, LUA_TFUNCTION);
        ClearListener();
        g_Window.m_Callback = zvScript::CreateCallback(L, 1);
        // An unusable callback is destroyed before the error is raised, which leaves no listener
        // at all; the former one is already gone.
        if (!g_Window.m_Callback || !zvScript::IsCallbackValid(g_Window.m_Callback))
        {
            ClearListener();
            return luaL_error(L, "Failed to create callback");
        }
        return 0;
    }

    static int SetDimMode(lua_State* L)
    {
        int mode = luaL_checkinteger(L, 1);
        // DIMMING_UNKNOWN can be reported by get_dim_mode but not requested.
        if (mode != DIMMING_ON && mode != DIMMING_OFF)
            return luaL_error(L, "The dim mode specified is not supported.");
        PlatformSetDimMode((DimMode)mode);
        return 0;
    }

    static int GetDimMode(lua_State* L)
    {
        lua_pushnumber(L, PlatformGetDimMode());
        return 1;
    }

    static int GetSize(lua_State* L)
    {
        lua_pushnumber(L, g_Window.m_Width);
        lua_pushnumber(L, g_Window.m_Height);
        return 2;
    }

    static const luaL_Reg WINDOW_FUNCTIONS[] = {
        {"set_listener", SetListener},
        {"set_dim_mode", SetDimMode},
        {"get_dim_mode", GetDimMode},
        {"get_size", GetSize},
        {0, 0},
    };

    void ScriptWindowRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        luaL_register(L, "window", WINDOW_FUNCTIONS);
// #name makes the Lua key equal to the C name. Each use expects the module table on top of the
// stack, so all of them stand between luaL_register and the final pop.
#define ZV_SETCONSTANT(name)                   \
        lua_pushnumber(L, (lua_Number)name);   \
        lua_setfield(L, -2, #name);
        ZV_SETCONSTANT(WINDOW_EVENT_FOCUS_LOST)
        ZV_SETCONSTANT(WINDOW_EVENT_FOCUS_GAINED)
        ZV_SETCONSTANT(WINDOW_EVENT_RESIZED)
        ZV_SETCONSTANT(WINDOW_EVENT_ICONFIED)
        ZV_SETCONSTANT(WINDOW_EVENT_DEICONIFIED)
        ZV_SETCONSTANT(DIMMING_UNKNOWN)
        ZV_SETCONSTANT(DIMMING_ON)
        ZV_SETCONSTANT(DIMMING_OFF)
#undef ZV_SETCONSTANT
        lua_pop(L, 1);
    }

    // The listener sits in a process-wide variable and is not released on its own, so it is
    // destroyed here.
    void ScriptWindowFinalize(const ScriptLibContext&)
    {
        ClearListener();
    }

    void ScriptWindowOnWindowFocus(bool focus)
    {
        Deliver(focus ? WINDOW_EVENT_FOCUS_GAINED : WINDOW_EVENT_FOCUS_LOST, 0, 0);
    }

    void ScriptWindowOnWindowIconify(bool iconify)
    {
        Deliver(iconify ? WINDOW_EVENT_ICONFIED : WINDOW_EVENT_DEICONIFIED, 0, 0);
    }

    void ScriptWindowOnWindowResized(int width, int height)
    {
        // The size is stored before the event goes out, so a listener calling window.get_size
        // already reads the new one.
        g_Window.m_Width = width;
        g_Window.m_Height = height;
        Deliver(WINDOW_EVENT_RESIZED, width, height);
    }

    // Records the starting size without an event, so the listener first hears of a size on a
    // resize.
    void ScriptWindowOnWindowCreated(int width, int height)
    {
        g_Window.m_Width = width;
        g_Window.m_Height = height;
    }
}
