// Game object scripts: the loaded script (one per "scriptc" resource, shared by every game object that
// uses it) and the script instance (one per script component, the `self` of the callbacks), both full
// userdata of the shared Lua state taking part in the current-instance protocol through their meta
// functions; the script's default property layer and the writing of property values into `self`.
#include <new>
#include <string.h>

#include "gameobject/script_private.h"
#include "script/script_instance_meta.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/zvlib/log.h"

// Log domain for the error messages below.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // A name's position here is also its slot in m_FunctionReferences, so reordering the names
    // changes which function each slot holds. LoadScript looks up all MAX_SCRIPT_FUNCTION_COUNT
    // entries, so none may be left null.
    const char* SCRIPT_FUNCTION_NAMES[MAX_SCRIPT_FUNCTION_COUNT] = {
        "init", "final", "update", "on_message", "on_input", "on_reload",
    };

    // Both hashes are 0 until RegisterScriptUserTypes has run, and the type checks below compare
    // userdata against them.
    uint32_t SCRIPT_TYPE_HASH = 0;
    uint32_t SCRIPTINSTANCE_TYPE_HASH = 0;

    // These names are also the keys under which NewScript and NewScriptInstance look up their
    // metatables, so they must match the ones given to RegisterUserType.
    static const char* SCRIPT_TYPE_NAME = "GOScript";
    static const char* SCRIPTINSTANCE_TYPE_NAME = "GOScriptInstance";

    // ---- declarations ----

    void DeclLists(const zvPropertiesRSF::PropertyDeclarations* d, DeclList out[7])
    {
        // Gathers the seven typed lists into one array, so that lookups can loop over them with
        // the type alongside. A new property type needs an entry here, a larger array in each
        // caller and a case in DeclValue.
        out[0] = { d->m_NumberEntries.m_Data, d->m_NumberEntries.m_Count, PROPERTY_TYPE_NUMBER };
        out[1] = { d->m_HashEntries.m_Data, d->m_HashEntries.m_Count, PROPERTY_TYPE_HASH };
        out[2] = { d->m_UrlEntries.m_Data, d->m_UrlEntries.m_Count, PROPERTY_TYPE_URL };
        out[3] = { d->m_Vector3Entries.m_Data, d->m_Vector3Entries.m_Count, PROPERTY_TYPE_VECTOR3 };
        out[4] = { d->m_Vector4Entries.m_Data, d->m_Vector4Entries.m_Count, PROPERTY_TYPE_VECTOR4 };
        out[5] = { d->m_QuatEntries.m_Data, d->m_QuatEntries.m_Count, PROPERTY_TYPE_QUAT };
        out[6] = { d->m_BoolEntries.m_Data, d->m_BoolEntries.m_Count, PROPERTY_TYPE_BOOLEAN };
    }

    // The indices were checked against the value lists when the script was made.
    PropertyResult DeclValue(HProperties properties, const zvPropertiesRSF::PropertyDeclarations* decls,
                             PropertyType type, const zvPropertiesRSF::PropertyDeclarationEntry& entry,
                             PropertyVar& out)
    {
        // Numbers, vectors, quaternions and booleans share one float list, with m_Index as the
        // first float: a vector3 at index 4 reads floats 4, 5 and 6. For hashes and URLs m_Index
        // counts in another list, so it must not be added to this pointer.
        const float* f = decls->m_FloatValues.m_Data + (type == PROPERTY_TYPE_HASH || type == PROPERTY_TYPE_URL ? 0 : entry.m_Index);
        switch (type)
        {
        case PROPERTY_TYPE_NUMBER: out = PropertyVar((double)f[0]); return PROPERTY_RESULT_OK;
        case PROPERTY_TYPE_HASH: out = PropertyVar((zvhash_t)decls->m_HashValues.m_Data[entry.m_Index]); return PROPERTY_RESULT_OK;
        // URLs are stored as text and resolved anew at each lookup, so this is the one declared
        // type whose result depends on more than the declaration.
        case PROPERTY_TYPE_URL: return ResolveURLText(properties, decls->m_StringValues.m_Data[entry.m_Index], out);
        case PROPERTY_TYPE_VECTOR3: out = PropertyVar(Vector3(f[0], f[1], f[2])); return PROPERTY_RESULT_OK;
        case PROPERTY_TYPE_VECTOR4: out = PropertyVar(zvVectormath::Vector4(f[0], f[1], f[2], f[3])); return PROPERTY_RESULT_OK;
        case PROPERTY_TYPE_QUAT: out = PropertyVar(Quat(f[0], f[1], f[2], f[3])); return PROPERTY_RESULT_OK;
        // Booleans are stored as floats; anything other than zero is true.
        case PROPERTY_TYPE_BOOLEAN: out = PropertyVar(f[0] != 0.0f); return PROPERTY_RESULT_OK;
        default: return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        }
    }

    // Callback of the default layer, with the Script as user data. It reads m_LuaModule at every
    // lookup, so after ReloadScript the new defaults apply without touching the property set. The
    // search is linear, and the first entry with the id wins, in the order set by DeclLists.
    static PropertyResult GetPropertyDefault(HProperties properties, uintptr_t user_data, zvhash_t id, PropertyVar& out)
    {
        Script* script = (Script*)user_data;
        // A script that has been reset has no module and so no defaults.
        if (!script || !script->m_LuaModule)
            return PROPERTY_RESULT_NOT_FOUND;
        const zvPropertiesRSF::PropertyDeclarations* decls = &script->m_LuaModule->m_Properties;
        DeclList lists[7];
        DeclLists(decls, lists);
        for (const DeclList& list : lists)
        {
            for (uint32_t i = 0; i < list.m_Count; ++i)
            {
                if (list.m_Entries[i].m_Id == id)
                    return DeclValue(properties, decls, list.m_Type, list.m_Entries[i], out);
            }
        }
        return PROPERTY_RESULT_NOT_FOUND;
    }

    // ---- loading a file into a script ----

    static void ResetScript(Script* script)
    {
        // Brings every field to a known empty state. References use LUA_NOREF, because 0 is not
        // Lua's value for a missing reference.
        script->m_LuaState = 0;
        for (int& ref : script->m_FunctionReferences)
            ref = LUA_NOREF;
        script->m_PropertySet = PropertySet();
        script->m_LuaModule = 0;
        script->m_InstanceReference = LUA_NOREF;
    }

    // Needs m_LuaState, so it has to run before ResetScript. Putting LUA_NOREF back keeps a slot
    // from naming a registry entry that may since belong to something else.
    static void ReleaseFunctions(Script* script)
    {
        for (int& ref : script->m_FunctionReferences)
        {
            zvScript::Unref(script->m_LuaState, LUA_REGISTRYINDEX, ref);
            ref = LUA_NOREF;
        }
    }

    // Runs the file once with the script as current instance, then moves the callbacks it defined
    // as globals into registry references. It overwrites the reference slots without releasing
    // them, so a reload must call ReleaseFunctions first. On failure the functions collected so
    // far stay in the script for the caller to release.
    static bool LoadScript(lua_State* L, zvLuaRSF::LuaSource* source, Script* script)
    {
        for (int& ref : script->m_FunctionReferences)
            ref = LUA_NOREF;
        int top = lua_gettop(L);
        // Nothing has been run or made current yet, so restoring the stack is the only tidying
        // this exit needs.
        if (zvScript::LuaLoad(L, source) != 0)
        {
            ZV_LOG_ERROR("Error running script: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            return false;
        }
        // The file's top-level code runs with the Script as current instance, which is what lets
        // GetScript find it during that time.
        lua_rawgeti(L, LUA_REGISTRYINDEX, script->m_InstanceReference);
        zvScript::SetInstance(L);
        bool ok = zvScript::PCall(L, 0, 0) == 0;
        for (uint32_t i = 0; ok && i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
        {
            lua_getglobal(L, SCRIPT_FUNCTION_NAMES[i]);
            // Callbacks are optional: a name that was not defined leaves its slot at LUA_NOREF.
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
            }
            else if (lua_isfunction(L, -1))
            {
                // Ref also takes the function off the stack, so this branch needs no pop.
                script->m_FunctionReferences[i] = zvScript::Ref(L, LUA_REGISTRYINDEX);
            }
            else
            {
                ZV_LOG_ERROR("The global name '%s' in '%s' must be a function.", SCRIPT_FUNCTION_NAMES[i],
                             source->m_Filename);
                lua_pop(L, 1);
                // Stops the loop, but the clean-up below still runs.
                ok = false;
            }
        }
        // Done after success and failure alike, so that the script does not remain the current
        // instance once its file has run.
        lua_pushnil(L);
        zvScript::SetInstance(L);
        // The next file loaded into the shared state must not inherit these.
        for (const char* name : SCRIPT_FUNCTION_NAMES)
        {
            lua_pushnil(L);
            lua_setglobal(L, name);
        }
        lua_settop(L, top);
        return ok;
    }

    // The script lives in a Lua userdata that a registry reference keeps alive until DeleteScript.
    // The module is kept by pointer, so it must outlive the script or be replaced through
    // ReloadScript. Returns null on failure and leaves the stack as it was either way.
    HScript NewScript(lua_State* L, zvLuaRSF::LuaModule* lua_module)
    {
        // Checked first, because DeclValue later uses the indices without a bounds check.
        if (!CheckPropertyDeclarations(&lua_module->m_Properties))
        {
            ZV_LOG_ERROR("The property declarations of '%s' point outside their values.",
                         lua_module->m_Source.m_Filename);
            return 0;
        }
        int top = lua_gettop(L);
        Script* script = (Script*)lua_newuserdata(L, sizeof(Script));
        // lua_newuserdata returns raw memory, so the object is constructed in place before its
        // members are assigned.
        new (script) Script();
        ResetScript(script);
        script->m_LuaState = L;
        lua_pushvalue(L, -1);
        // Ref consumes the copy pushed above; the original stays on the stack for
        // lua_setmetatable.
        script->m_InstanceReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        script->m_PropertySet.m_GetPropertyCallback = GetPropertyDefault;
        script->m_PropertySet.m_UserData = (uintptr_t)script;
        // The module and the metatable must be in place before LoadScript: the file runs with this
        // userdata as current instance, and Script_is_valid answers false while there is no
        // module.
        script->m_LuaModule = lua_module;
        luaL_getmetatable(L, SCRIPT_TYPE_NAME);
        lua_setmetatable(L, -2);
        bool ok = LoadScript(L, &lua_module->m_Source, script);
        if (!ok)
        {
            // Releases whatever functions were collected before the failure, along with the
            // registry reference.
            DeleteScript(script);
            script = 0;
        }
        lua_settop(L, top);
        return script;
    }

    // Keeps the same userdata, so existing script instances go on pointing at a valid script.
    // Their `self` tables are not touched here.
    bool ReloadScript(HScript script, zvLuaRSF::LuaModule* lua_module)
    {
        // Comes before any change, so a module with bad declarations leaves the script as it was.
        // Past this point the former functions are gone, whether or not the load succeeds.
        if (!CheckPropertyDeclarations(&lua_module->m_Properties))
        {
            ZV_LOG_ERROR("The property declarations of '%s' point outside their values.",
                         lua_module->m_Source.m_Filename);
            return false;
        }
        ReleaseFunctions(script);
        script->m_LuaModule = lua_module;
        return LoadScript(script->m_LuaState, &lua_module->m_Source, script);
    }

    // Script instances reach the Lua state through their script, so they have to be deleted before
    // it.
    void DeleteScript(HScript script)
    {
        lua_State* L = script->m_LuaState;
        ReleaseFunctions(script);
        // Copied out, like L above, because ResetScript clears both fields and the final Unref
        // needs them.
        int ref = script->m_InstanceReference;
        script->~Script();
        ResetScript(script);
        // The last reference goes last: the userdata may be collected from here on.
        zvScript::Unref(L, LUA_REGISTRYINDEX, ref);
    }

    // Gives the script only while its file is being run by LoadScript. In callbacks the current
    // instance is a script instance, and the result is null.
    HScript GetScript(lua_State* L)
    {
        zvScript::GetInstance(L);
        Script* script = (Script*)zvScript::ToUserType(L, -1, SCRIPT_TYPE_HASH);
        lua_pop(L, 1);
        return script;
    }

    // Reads through m_Script, which is null once the instance has been deleted.
    lua_State* GetLuaState(HScriptInstance script_instance)
    {
        return script_instance->m_Script->m_LuaState;
    }

    // ---- GOScript meta functions ----

    static int Script_is_valid(lua_State* L)
    {
        // Answers false for a value of another type instead of raising an error.
        Script* script = (Script*)zvScript::ToUserType(L, 1, SCRIPT_TYPE_HASH);
        lua_pushboolean(L, script != 0 && script->m_LuaModule != 0);
        return 1;
    }

    static const luaL_Reg Script_meta[] = {
        { "__get_url", zvScript::ScriptMetaGetURL },
        { "__resolve_path", zvScript::ScriptMetaResolvePath },
        { "__is_valid", Script_is_valid },
        { 0, 0 },
    };

    // ---- GOScriptInstance meta functions ----

    static ScriptInstance* CheckScriptInstance(lua_State* L, int index)
    {
        // Raises a Lua error when the value has another type, so it belongs in functions called
        // from Lua; the ToUserType calls elsewhere give null instead.
        return (ScriptInstance*)zvScript::CheckUserType(L, index, SCRIPTINSTANCE_TYPE_HASH, 0);
    }

    // Socket from the collection, path from the game object's id, fragment from the component's
    // id. Without a game object the URL stays as its constructor left it.
    zvMessage::URL ScriptInstanceURL(HScriptInstance script_instance)
    {
        zvMessage::URL url;
        HInstance instance = script_instance->m_Instance;
        if (instance)
        {
            url.m_Socket = instance->m_Collection->m_ComponentSocket;
            url.m_Path = instance->m_Identifier;
            GetComponentId(instance, script_instance->m_ComponentIndex, &url.m_Fragment);
        }
        return url;
    }

    // The game object's id for an empty path, else the path against the object's own path prefix.
    static zvhash_t ResolveInstancePath(HInstance instance, const char* path, uint32_t size)
    {
        // Without an object there is no prefix to resolve against, so the path is hashed as
        // written, even when empty.
        if (!instance)
            return zvHashBuffer64(path, size);
        if (size == 0)
            return instance->m_Identifier;
        return GetAbsoluteIdentifier(instance, path, size);
    }

    static int ScriptInstance_tostring(lua_State* L)
    {
        lua_pushfstring(L, "Script: %p", lua_touserdata(L, 1));
        return 1;
    }

    static int ScriptInstance_index(lua_State* L)
    {
        // Fields of `self` live in a separate Lua table, not in the userdata; this and __newindex
        // both go through that table's registry reference.
        return zvScript::InstanceMetaIndex(L, CheckScriptInstance(L, 1)->m_ScriptDataReference);
    }

    static int ScriptInstance_newindex(lua_State* L)
    {
        return zvScript::InstanceMetaNewIndex(L, CheckScriptInstance(L, 1)->m_ScriptDataReference);
    }

    static int ScriptInstance_get_url(lua_State* L)
    {
        zvScript::PushURL(L, ScriptInstanceURL(CheckScriptInstance(L, 1)));
        return 1;
    }

    static int ScriptInstance_get_user_data(lua_State* L)
    {
        // A missing game object is pushed as a null light userdata, which is not nil in Lua.
        lua_pushlightuserdata(L, CheckScriptInstance(L, 1)->m_Instance);
        return 1;
    }

    static int ScriptInstance_resolve_path(lua_State* L)
    {
        ScriptInstance* si = CheckScriptInstance(L, 1);
        size_t size = 0;
        // Raises a Lua error if the argument is neither a string nor a number.
        const char* path = luaL_checklstring(L, 2, &size);
        zvScript::PushHash(L, ResolveInstancePath(si->m_Instance, path, (uint32_t)size));
        return 1;
    }

    static int ScriptInstance_is_valid(lua_State* L)
    {
        ScriptInstance* si = (ScriptInstance*)zvScript::ToUserType(L, 1, SCRIPTINSTANCE_TYPE_HASH);
        // Lua code can hold on to `self` after DeleteScriptInstance. The reset has cleared
        // m_Instance by then, so the answer is false.
        lua_pushboolean(L, si != 0 && si->m_Instance != 0);
        return 1;
    }

    static int ScriptInstance_get_instance_context_table_ref(lua_State* L)
    {
        ScriptInstance* si = (ScriptInstance*)zvScript::ToUserType(L, 1, SCRIPTINSTANCE_TYPE_HASH);
        // Hands out the registry reference number rather than the table; LUA_NOREF tells the
        // caller that the value is no script instance.
        lua_pushnumber(L, si ? si->m_ContextTableReference : LUA_NOREF);
        return 1;
    }

    static const luaL_Reg ScriptInstance_meta[] = {
        { "__tostring", ScriptInstance_tostring },
        { "__index", ScriptInstance_index },
        { "__newindex", ScriptInstance_newindex },
        { "__get_url", ScriptInstance_get_url },
        { "__get_user_data", ScriptInstance_get_user_data },
        { "__resolve_path", ScriptInstance_resolve_path },
        { "__is_valid", ScriptInstance_is_valid },
        { "__get_instance_context_table_ref", ScriptInstance_get_instance_context_table_ref },
        { 0, 0 },
    };

    // Has to run before the first script or script instance is made, since those fetch the
    // metatables by name and the checks rely on the two hashes.
    void RegisterScriptUserTypes(lua_State* L)
    {
        SCRIPT_TYPE_HASH = zvScript::RegisterUserType(L, SCRIPT_TYPE_NAME, 0, Script_meta);
        SCRIPTINSTANCE_TYPE_HASH = zvScript::RegisterUserType(L, SCRIPTINSTANCE_TYPE_NAME, 0, ScriptInstance_meta);
    }

    // Raises a Lua error with the message below when the current instance is something else, for
    // example a Script whose file is still running, so it must be called from within a protected
    // call.
    HScriptInstance ScriptInstance_Check(lua_State* L)
    {
        zvScript::GetInstance(L);
        ScriptInstance* si = (ScriptInstance*)zvScript::CheckUserType(
            L, -1, SCRIPTINSTANCE_TYPE_HASH,
            "You can only access go.* functions and values from a script instance (.script file)");
        // The pointer stays good after the pop because the registry reference keeps the userdata
        // alive.
        lua_pop(L, 1);
        return si;
    }

    // ---- script instances ----

    // Property lookups also run from native code outside any protected call (spawning), so this answers
    // false rather than raising when the current instance is not a script instance.
    static bool ScriptInstanceGetURLCB(lua_State* L, zvMessage::URL* out_url)
    {
        zvScript::GetInstance(L);
        ScriptInstance* si = (ScriptInstance*)zvScript::ToUserType(L, -1, SCRIPTINSTANCE_TYPE_HASH);
        lua_pop(L, 1);
        if (!si)
            return false;
        *out_url = ScriptInstanceURL(si);
        return true;
    }

    static zvhash_t ScriptInstanceResolvePathCB(uintptr_t user_data, const char* path, uint32_t path_size)
    {
        ScriptInstance* si = (ScriptInstance*)user_data;
        return ResolveInstancePath(si->m_Instance, path ? path : "", path ? path_size : 0);
    }

    static void ResetScriptInstance(ScriptInstance* si)
    {
        // Fresh userdata holds arbitrary bytes. Zeroing is not enough for the references, whose
        // empty value is LUA_NOREF.
        memset((void*)si, 0, sizeof(*si));
        si->m_InstanceReference = LUA_NOREF;
        si->m_ScriptDataReference = LUA_NOREF;
        si->m_ContextTableReference = LUA_NOREF;
    }

    // Each instance owns three registry references: the userdata, the table behind `self` and the
    // context table. DeleteScriptInstance releases them. The script must outlive the instance,
    // which keeps a plain pointer to it.
    HScriptInstance NewScriptInstance(CompScriptWorld* world, HScript script, HInstance instance,
                                      uint16_t component_index)
    {
        lua_State* L = script->m_LuaState;
        int top = lua_gettop(L);
        ScriptInstance* si = (ScriptInstance*)lua_newuserdata(L, sizeof(ScriptInstance));
        ResetScriptInstance(si);
        si->m_Script = script;
        lua_pushvalue(L, -1);
        si->m_InstanceReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        si->m_ScriptDataReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        si->m_ContextTableReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        si->m_Instance = instance;
        si->m_World = world;
        // Without a world the script world is null, and both the initialise step below and its
        // counterpart in DeleteScriptInstance are skipped.
        si->m_ScriptWorld = world ? world->m_ScriptWorld : 0;
        si->m_ComponentIndex = component_index;

        NewPropertiesParams params;
        params.m_ResolvePathCallback = ScriptInstanceResolvePathCB;
        params.m_ResolvePathUserData = (uintptr_t)L;
        params.m_GetURLCallback = ScriptInstanceGetURLCB;
        si->m_Properties = NewProperties(params);
        // Points the default layer at the script's GetPropertyDefault, so the declared defaults
        // are read from the script's module instead of being copied into each instance.
        SetPropertySet(si->m_Properties, PROPERTY_LAYER_DEFAULT, script->m_PropertySet);

        luaL_getmetatable(L, SCRIPTINSTANCE_TYPE_NAME);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);

        // Comes last, when the fields and the metatable are set, because InitializeInstance works
        // on the current instance. Afterwards the current instance is nil, whatever it was before
        // the call.
        if (si->m_ScriptWorld)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, si->m_InstanceReference);
            zvScript::SetInstance(L);
            zvScript::InitializeInstance(si->m_ScriptWorld);
            lua_pushnil(L);
            zvScript::SetInstance(L);
        }
        lua_settop(L, top);
        return si;
    }

    // The order matters: cancelling callbacks and finalising need the instance intact, the reset
    // needs the references saved, and the references are released last.
    void DeleteScriptInstance(HScriptInstance si)
    {
        lua_State* L = si->m_Script->m_LuaState;
        int top = lua_gettop(L);
        // Animation callbacks are registered under the script instance: none may run after this.
        if (si->m_Instance)
            CancelAnimationCallbacks(si->m_Instance->m_Collection->m_HCollection, si);
        if (si->m_ScriptWorld)
        {
            // FinalizeInstance needs this instance to be current, just as InitializeInstance did,
            // and therefore must run while the registry reference is still valid.
            lua_rawgeti(L, LUA_REGISTRYINDEX, si->m_InstanceReference);
            zvScript::SetInstance(L);
            zvScript::FinalizeInstance(si->m_ScriptWorld);
            lua_pushnil(L);
            zvScript::SetInstance(L);
        }
        // The reset below wipes these fields, so the values to release are taken out first.
        int context_ref = si->m_ContextTableReference;
        int instance_ref = si->m_InstanceReference;
        int data_ref = si->m_ScriptDataReference;
        HProperties properties = si->m_Properties;
        // Cleared before the userdata's own reference goes, after which it may be collected.
        ResetScriptInstance(si);
        zvScript::Unref(L, LUA_REGISTRYINDEX, context_ref);
        zvScript::Unref(L, LUA_REGISTRYINDEX, instance_ref);
        zvScript::Unref(L, LUA_REGISTRYINDEX, data_ref);
        DeleteProperties(properties);
        lua_settop(L, top);
    }

    // Writes the effective value of each declared property into the value at index, under its
    // declared name. It stops at the first property that fails, and those already written stay.
    PropertyResult PropertiesToLuaTable(HInstance instance, HScript script, HProperties properties, lua_State* L,
                                        int index)
    {
        (void)instance;
        int top = lua_gettop(L);
        // The pushes below would shift a relative index, so it is made absolute: with 5 values on
        // the stack, -1 becomes 5 + -1 + 1 = 5. Pseudo-indices such as the registry do not depend
        // on the top and are left alone.
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = top + index + 1;
        DeclList lists[7];
        DeclLists(&script->m_LuaModule->m_Properties, lists);
        for (const DeclList& list : lists)
        {
            for (uint32_t i = 0; i < list.m_Count; ++i)
            {
                const zvPropertiesRSF::PropertyDeclarationEntry& entry = list.m_Entries[i];
                PropertyVar var;
                PropertyResult result = GetProperty(properties, entry.m_Id, var);
                if (result != PROPERTY_RESULT_OK)
                    return result;
                // A layer above the defaults may supply a value of another type than the script
                // declared; it is refused rather than converted.
                if (var.m_Type != list.m_Type)
                {
                    ZV_LOG_ERROR("The property '%s' must be of type '%s'.", entry.m_Key, TYPE_NAMES[list.m_Type]);
                    return PROPERTY_RESULT_TYPE_MISMATCH;
                }
                lua_pushstring(L, entry.m_Key);
                LuaPushVar(L, var);
                // Honours metamethods, so when index holds a script instance the value goes
                // through its __newindex into the table behind `self`. It pops key and value,
                // which leaves the stack level for the next round and for the early returns.
                lua_settable(L, index);
            }
        }
        lua_settop(L, top);
        return PROPERTY_RESULT_OK;
    }
}
