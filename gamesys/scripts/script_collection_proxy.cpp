// The "collectionproxy" Lua module: which resources a proxied collection still needs from live update.
#include <stdlib.h>

#include "gamesys/components/comp_spawn.h"
#include "gamesys/gamesys.h"
#include "liveupdate/liveupdate.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    using namespace zvGameObject;

    // Returns an array of strings, in the order live update lists them, for the proxy named by
    // argument 1. The object must exist in the caller's own collection before its component is
    // looked up; an object or a proxy that is not found gives the same error. An empty table means
    // that nothing is missing.
    static int MissingResources(lua_State* L)
    {
        int top = lua_gettop(L);
        zvMessage::URL url;
        zvScript::ResolveURL(L, 1, &url, 0);
        HCollection collection = GetCollection(CheckGoInstance(L));
        if (!GetInstanceFromIdentifier(collection, url.m_Path))
            return luaL_error(L, "Unable to find collection proxy component.");
        uintptr_t user_data = 0;
        GetComponentUserDataFromLua(L, 1, collection, "collectionproxyc", &user_data, 0, 0);
        CollectionProxyComponent* proxy = (CollectionProxyComponent*)user_data;
        if (!proxy || !proxy->m_Resource)
            return luaL_error(L, "Unable to find collection proxy component.");
        char** missing = 0;
        // The array and each string in it belong to this function after the call and are released
        // with free below.
        uint32_t count = zvLiveUpdate::GetMissingResources(proxy->m_Resource->m_UrlHash, &missing);
        lua_createtable(L, (int)count, 0);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Lua makes its own copy, so the C string can be freed straight after. Index 0 in C
            // becomes slot 1 in Lua.
            lua_pushstring(L, missing[i]);
            lua_rawseti(L, -2, (int)i + 1);
            free(missing[i]);
        }
        if (count)
            free(missing);
        assert(lua_gettop(L) == top + 1);
        (void)top;
        return 1;
    }

    static const luaL_Reg COLLECTION_PROXY_FUNCTIONS[] = {
        {"missing_resources", MissingResources},
        {0, 0},
    };

    void ScriptCollectionProxyRegister(const ScriptLibContext& context)
    {
        luaL_register(context.m_LuaState, "collectionproxy", COLLECTION_PROXY_FUNCTIONS);
        // luaL_register leaves the module table on the stack.
        lua_pop(context.m_LuaState, 1);
    }
}
