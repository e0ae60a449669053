// Script worlds and the hook records (script extensions) that attach state to contexts, worlds and
// instances. Every hook list is walked in registration order.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_private.h"

#include <assert.h>
#include <stdlib.h>

namespace zvScript
{
    // Ties a script world to its context and to a Lua table kept in the registry, where values can
    // be stored per world. World and instance events are passed on to the hook records registered
    // on the context. A world holds only the context pointer and the table reference, so the
    // context and its Lua state must outlive it.
    static const uint32_t SCRIPT_EXTENSIONS_GROWTH = 8;

    void RegisterScriptExtension(HContext context, ScriptExtension* extension)
    {
        assert(context != 0);
        assert(extension != 0);
        // Push needs a free slot, so a full array grows first: with 8 of 8 used, capacity becomes
        // 16.
        if (context->m_ScriptExtensions.Full())
            context->m_ScriptExtensions.OffsetCapacity(SCRIPT_EXTENSIONS_GROWTH);
        context->m_ScriptExtensions.Push(extension);
    }

    HScriptWorld NewScriptWorld(HContext context)
    {
        assert(context != 0);
        ScriptWorld* script_world = (ScriptWorld*)malloc(sizeof(ScriptWorld));
        assert(script_world != 0);
        script_world->m_Context = context;
        lua_State* L = context->m_LuaState;
        lua_newtable(L);
        script_world->m_WorldContextTableRef = Ref(L, LUA_REGISTRYINDEX);

        // The hooks run last because they receive the world and may already use its context and
        // table.
        CallScriptExtensionHooks(context, &ScriptExtension::NewScriptWorld, script_world);
        return script_world;
    }

    void DeleteScriptWorld(HScriptWorld script_world)
    {
        assert(script_world != 0);
        HContext context = script_world->m_Context;
        // Hooks go first, while the table reference and the world's memory are still valid for
        // their own cleanup.
        CallScriptExtensionHooks(context, &ScriptExtension::DeleteScriptWorld, script_world);
        Unref(context->m_LuaState, LUA_REGISTRYINDEX, script_world->m_WorldContextTableRef);
        free(script_world);
    }

    void UpdateScriptWorld(HScriptWorld script_world, float dt)
    {
        if (!script_world)
            return;
        HContext context = script_world->m_Context;
        CallScriptExtensionHooks(context, &ScriptExtension::UpdateScriptWorld, script_world, dt);
    }

    void InitializeInstance(HScriptWorld script_world)
    {
        if (!script_world)
            return;
        HContext context = script_world->m_Context;
        CallScriptExtensionHooks(context, &ScriptExtension::InitializeScriptInstance, script_world);
    }

    void FinalizeInstance(HScriptWorld script_world)
    {
        if (!script_world)
            return;
        HContext context = script_world->m_Context;
        CallScriptExtensionHooks(context, &ScriptExtension::FinalizeScriptInstance, script_world);
    }

    HContext GetScriptWorldContext(HScriptWorld script_world)
    {
        return script_world ? script_world->m_Context : 0;
    }

    // Expects the key below the value on top of the stack and pops both. The stack goes from key,
    // value, table to table, key, value, the order lua_settable needs. A nil value removes the
    // entry; a nil key raises a Lua error.
    void SetScriptWorldContextValue(HScriptWorld script_world)
    {
        lua_State* L = script_world->m_Context->m_LuaState;
        lua_rawgeti(L, LUA_REGISTRYINDEX, script_world->m_WorldContextTableRef);
        lua_insert(L, -3);
        lua_settable(L, -3);
        lua_pop(L, 1);
    }

    // Replaces the key on top of the stack with its value, or nil if unset, so the stack height is
    // unchanged.
    void GetScriptWorldContextValue(HScriptWorld script_world)
    {
        lua_State* L = script_world->m_Context->m_LuaState;
        lua_rawgeti(L, LUA_REGISTRYINDEX, script_world->m_WorldContextTableRef);
        lua_insert(L, -2);
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }
}
