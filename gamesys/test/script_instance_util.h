// A bare script instance for the module tests: the current instance with a context table of its own,
// so that native code can bind Lua functions to it (callbacks) as it does in a running game.
#ifndef GAMESYS_TEST_SCRIPT_INSTANCE_UTIL_H
#define GAMESYS_TEST_SCRIPT_INSTANCE_UTIL_H

#include "zvsdk/script/script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace gamesys_test
{
    struct TestInstance
    {
        bool m_Valid;
        int  m_ContextTableRef;
    };

    inline TestInstance* ToInstance(lua_State* L)
    {
        return *(TestInstance**)lua_touserdata(L, 1);
    }

    inline int InstanceIsValid(lua_State* L)
    {
        lua_pushboolean(L, ToInstance(L)->m_Valid);
        return 1;
    }

    inline int InstanceContextTableRef(lua_State* L)
    {
        lua_pushinteger(L, ToInstance(L)->m_ContextTableRef);
        return 1;
    }

    // Makes a new instance current; the caller owns the record and calls ClearInstance before deleting it.
    inline TestInstance* MakeCurrentInstance(lua_State* L)
    {
        static const luaL_Reg meta[] = {
            {"__is_valid", InstanceIsValid},
            {"__get_instance_context_table_ref", InstanceContextTableRef},
            {0, 0},
        };
        zvScript::RegisterUserType(L, "test_instance", 0, meta);
        TestInstance* instance = new TestInstance;
        instance->m_Valid = true;
        lua_newtable(L);
        instance->m_ContextTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
        *(TestInstance**)lua_newuserdata(L, sizeof(TestInstance*)) = instance;
        luaL_getmetatable(L, "test_instance");
        lua_setmetatable(L, -2);
        zvScript::SetInstance(L);
        return instance;
    }

    inline void ClearInstance(lua_State* L, TestInstance* instance)
    {
        lua_pushnil(L);
        zvScript::SetInstance(L);
        luaL_unref(L, LUA_REGISTRYINDEX, instance->m_ContextTableRef);
        delete instance;
    }
}

#endif
