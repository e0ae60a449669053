// The libraries every script context opens and the script extensions it registers, in the order
// Initialize walks them. A slot with a null function belongs to a library that a later part of the
// script runtime provides; it plugs its open (or register) function in here.
#include "script/script_private.h"
#include "script/script_http.h"
#include "script/script_image.h"
#include "script/script_json.h"
#include "script/script_sys.h"
#include "script/script_timer.h"
#include "script/script_zlib.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_vmath.h"

extern "C"
{
#include <lualib.h>

    // LuaSocket's C core. Its own header is not usable on its own (it pulls a missing compat header).
    int luaopen_socket_core(lua_State* L);
}

namespace zvScript
{
    // Browser builds need a step here; on this platform there is nothing to do.
    static void InitializeHtml5(lua_State* L)
    {
        (void)L;
    }

    // The LuaSocket core as the `socket` module: a global, and loaded for `require "socket"`.
    // LuaSocket 3 hands its table back without publishing it anywhere, so this does what its older
    // releases did themselves.
    static void InitializeSocket(lua_State* L)
    {
        int top = lua_gettop(L);
        luaopen_socket_core(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "socket");
        lua_getglobal(L, "package");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "loaded");
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, top + 1);
                lua_setfield(L, -2, "socket");
            }
        }
        lua_settop(L, top);
    }

    static void InitializeBit(lua_State* L)
    {
        int top = lua_gettop(L);
        luaopen_bit(L);
        lua_settop(L, top);
    }

    const ScriptLibrary g_ScriptLibraries[] = {
        { "hash", InitializeHash },     // hash, hash_to_hex, hashmd5
        { "msg", InitializeMsg },       // msg and the url type
        { "vmath", InitializeVmath },
        { "sys", InitializeSys },
        { "module", InitializeModule }, // the module loader behind require
        { "image", InitializeImage },
        { "json", InitializeJson },
        { "zlib", InitializeZlib },
        { "html5", InitializeHtml5 },
        { "socket", InitializeSocket },
        { "bit", InitializeBit },
    };
    const uint32_t g_ScriptLibraryCount = sizeof(g_ScriptLibraries) / sizeof(g_ScriptLibraries[0]);

    // Registered before the native extension bridge, in this order, so their hooks run first.
    const BuiltinScriptExtension g_BuiltinScriptExtensions[] = {
        { "http", InitializeHttp },
        { "timer", InitializeTimer },
    };
    const uint32_t g_BuiltinScriptExtensionCount =
        sizeof(g_BuiltinScriptExtensions) / sizeof(g_BuiltinScriptExtensions[0]);
}
