// The current script instance and its meta functions, user types, counted references, instance
// context tables and callbacks bound to instances.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_private.h"
#include "script/script_instance_meta.h"
#include "zvsdk/script/script_msg.h"

#include <assert.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvlib/profile.h"

namespace zvScript
{
    // Keeps track of which script instance is running and lets engine code ask it for its URL,
    // paths and data through metamethods of its type. One registry slot holds the current
    // instance; the queries, the context table functions and CreateCallback start from it. A
    // callback keeps its function and its instance as references inside the instance's context
    // table, while its record is held by the registry. Invoking one goes through SetupCallback,
    // PCall and TeardownCallback, which make the bound instance current and afterwards put the
    // previous one back.
    const char* INSTANCE_NAME = "__zv_script_instance__";
    const uint32_t INSTANCE_NAME_HASH = zvHashBuffer32(INSTANCE_NAME, (uint32_t)strlen(INSTANCE_NAME));
    const char* SCRIPT_METATABLE_TYPE_HASH_KEY_NAME = "__zvengine_type";
    // Metatables carry their type hash under this number instead of under the name, so GetUserType
    // looks up an integer key and pushes no string.
    const uint32_t SCRIPT_METATABLE_TYPE_HASH_KEY =
        zvHashBufferNoReverse32(SCRIPT_METATABLE_TYPE_HASH_KEY_NAME, (uint32_t)strlen(SCRIPT_METATABLE_TYPE_HASH_KEY_NAME));

    // Counts references taken through Ref and given back through Unref or ForgetRef. The luaL_ref
    // calls on context tables bypass it. It is one count for the process, not one per Lua state.
    int g_LuaReferenceCount = 0;

    // The type hash of "url", the user type of the url values "__get_url" returns.
    static const uint32_t URL_TYPE_HASH = zvHashBufferNoReverse32("url", 3);

    // ---- Current instance --------------------------------------------------------------------------

    // The current instance lives in a registry slot, like the context out of the scripts' reach: a
    // script cannot make another instance current by writing a global, and setting and clearing it
    // around every callback writes no table that scripts share.
    void GetInstance(lua_State* L)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_SLOT_INSTANCE);
    }

    // Takes the new instance from the top of the stack and pops it; a nil there leaves no current
    // instance.
    void SetInstance(lua_State* L)
    {
        lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_SLOT_INSTANCE);
    }

    // An instance whose type has no "__is_valid" counts as invalid: luaL_callmeta then pushes
    // nothing and the initial false stands.
    bool IsInstanceValid(lua_State* L)
    {
        GetInstance(L);
        bool valid = false;
        if (luaL_callmeta(L, -1, "__is_valid"))
        {
            valid = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return valid;
    }

    // Returns false and leaves out_url untouched when the current instance's type has no
    // "__get_url".
    bool GetURL(lua_State* L, zvMessage::URL* out_url)
    {
        GetInstance(L);
        if (!luaL_callmeta(L, -1, "__get_url"))
        {
            lua_pop(L, 1);
            return false;
        }
        // The value is copied as raw bytes below, so anything but a url userdata has to raise a
        // Lua error first.
        if (GetUserType(L, -1) != URL_TYPE_HASH)
            luaL_typerror(L, lua_gettop(L), "url");
        memcpy(out_url, lua_touserdata(L, -1), sizeof(zvMessage::URL));
        lua_pop(L, 2);
        return true;
    }

    bool ResolvePath(lua_State* L, const char* path, uint32_t path_size, zvhash_t& out_hash)
    {
        GetInstance(L);
        // luaL_callmeta passes the object alone. The path has to follow it as argument 2, so the
        // metamethod is fetched and called by hand.
        if (!luaL_getmetafield(L, -1, "__resolve_path"))
        {
            lua_pop(L, 1);
            return false;
        }
        lua_pushvalue(L, -2);
        lua_pushlstring(L, path, path_size);
        lua_call(L, 2, 1);
        out_hash = CheckHash(L, -1);
        lua_pop(L, 2);
        return true;
    }

    bool GetUserData(lua_State* L, uintptr_t* out_user_data, uint32_t user_type_hash)
    {
        GetInstance(L);
        // The type hash is compared first, so the metamethod of another type is not called and its
        // pointer is not taken for the structure the caller expects.
        if (GetUserType(L, -1) != user_type_hash || !luaL_callmeta(L, -1, "__get_user_data"))
        {
            lua_pop(L, 1);
            return false;
        }
        *out_user_data = (uintptr_t)lua_touserdata(L, -1);
        lua_pop(L, 2);
        return true;
    }

    // The userdata's address serves as the id. It is unique among live instances but may return
    // after one is collected; it is 0 when the current instance is no userdata.
    uintptr_t GetInstanceId(lua_State* L)
    {
        GetInstance(L);
        uintptr_t id = (uintptr_t)lua_touserdata(L, -1);
        lua_pop(L, 1);
        return id;
    }

    // ---- User types ------------------------------------------------------------------------------------

    uint32_t RegisterUserType(lua_State* L, const char* name, const luaL_Reg* methods, const luaL_Reg* meta)
    {
        // luaL_register wants a list closed by a null entry, so a missing list is replaced by this
        // empty one.
        static const luaL_Reg empty[] = { { 0, 0 } };
        luaL_register(L, name, methods ? methods : empty);
        int methods_index = lua_gettop(L);
        luaL_newmetatable(L, name);
        uint32_t type_hash = SetUserType(L, -1, name);
        luaL_register(L, 0, meta ? meta : empty);
        lua_pushvalue(L, methods_index);
        // With this field set, getmetatable in a script returns the methods table instead of the
        // metatable that carries the type hash.
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 2);
        return type_hash;
    }

    uint32_t SetUserType(lua_State* L, int meta_table_index, const char* name)
    {
        // A relative index would shift with the pushes below, so it is made absolute: with 5
        // values on the stack, -1 becomes 5. Pseudo-indices such as LUA_REGISTRYINDEX stay as they
        // are.
        if (meta_table_index < 0 && meta_table_index > LUA_REGISTRYINDEX)
            meta_table_index = lua_gettop(L) + meta_table_index + 1;
        uint32_t type_hash = zvHashString32(name);
        lua_pushinteger(L, (lua_Integer)SCRIPT_METATABLE_TYPE_HASH_KEY);
        lua_pushinteger(L, (lua_Integer)type_hash);
        lua_rawset(L, meta_table_index);
        return type_hash;
    }

    // Returns 0 for a value that is not a full userdata, has no metatable or whose metatable holds
    // no type hash, so 0 means "no user type".
    uint32_t GetUserType(lua_State* L, int index)
    {
        if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
            return 0;
        lua_pushinteger(L, (lua_Integer)SCRIPT_METATABLE_TYPE_HASH_KEY);
        lua_rawget(L, -2);
        uint32_t type_hash = lua_type(L, -1) == LUA_TNUMBER ? (uint32_t)lua_tointeger(L, -1) : 0;
        lua_pop(L, 2);
        return type_hash;
    }

    void* ToUserType(lua_State* L, int index, uint32_t type_hash)
    {
        if (GetUserType(L, index) != type_hash)
            return 0;
        return lua_touserdata(L, index);
    }

    // A mismatch ends in a Lua error that jumps out of the calling code, so a caller continues
    // only with a pointer of the wanted type.
    void* CheckUserType(lua_State* L, int index, uint32_t type_hash, const char* error_message)
    {
        void* user_data = ToUserType(L, index, type_hash);
        if (user_data)
            return user_data;
        if (error_message)
            luaL_error(L, "%s", error_message);
        uint32_t length = 0;
        const char* type_name = (const char*)zvHashReverse32(type_hash, &length);
        char name[64];
        zvStrlCpy(name, "<unknown>", sizeof(name));
        if (type_name)
        {
            // The name comes with a length and is cut to fit: at most 63 characters and the
            // terminator.
            uint32_t n = length < sizeof(name) - 1 ? length : (uint32_t)sizeof(name) - 1;
            memcpy(name, type_name, n);
            name[n] = 0;
        }
        luaL_typerror(L, index, name);
        return 0;
    }

    // ---- References ------------------------------------------------------------------------------------

    int Ref(lua_State* L, int table)
    {
        ++g_LuaReferenceCount;
        // Pops the value on top of the stack. Each reference is to be given back once through
        // Unref, which keeps the count level.
        return luaL_ref(L, table);
    }

    // Lowers the count alone; no reference is released in any table.
    void ForgetRef()
    {
        if (g_LuaReferenceCount < 1)
            ZV_LOG_ERROR("Unbalanced number of Lua refs - possibly double calls to zvScript::Unref");
        --g_LuaReferenceCount;
    }

    void Unref(lua_State* L, int table, int reference)
    {
        // Returns before the count is touched, so a handle that was reset to LUA_NOREF can be
        // passed again without upsetting the balance.
        if (reference == LUA_NOREF)
            return;
        if (g_LuaReferenceCount < 1)
            ZV_LOG_ERROR("Unbalanced number of Lua refs - possibly double calls to zvScript::Unref");
        --g_LuaReferenceCount;
        luaL_unref(L, table, reference);
    }

    int GetLuaRefCount()
    {
        return g_LuaReferenceCount;
    }

    // Resets the number alone; references still held in tables stay there.
    void ClearLuaRefCount()
    {
        g_LuaReferenceCount = 0;
    }

    // ---- Instance context table --------------------------------------------------------------------

    // The registry reference of the current instance's context table, LUA_NOREF when it has none.
    static int GetInstanceContextTableRef(lua_State* L)
    {
        GetInstance(L);
        int ref = LUA_NOREF;
        if (luaL_callmeta(L, -1, "__get_instance_context_table_ref"))
        {
            // An instance type that answers with anything else breaks its contract.
            assert(lua_type(L, -1) == LUA_TNUMBER);
            ref = (int)lua_tointeger(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return ref;
    }

    // Pushes the current instance's context table and returns true, or pushes nothing and returns false.
    static bool PushInstanceContextTable(lua_State* L)
    {
        int ref = GetInstanceContextTableRef(L);
        if (ref == LUA_NOREF)
            return false;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        // A reference that was already released can yield something else, since luaL_unref leaves
        // its free-list link, a number, in the slot.
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        return true;
    }

    // Expects the key and, on top of it, the value; both are consumed, on failure too.
    bool SetInstanceContextValue(lua_State* L)
    {
        if (!PushInstanceContextTable(L))
        {
            lua_pop(L, 2);
            return false;
        }
        // Turns key, value, table into table, key, value, the order lua_settable needs with the
        // table at -3.
        lua_insert(L, -3);
        lua_settable(L, -3);
        lua_pop(L, 1);
        return true;
    }

    // Replaces the key on top with its value, or with nil when there is no context table, so the
    // stack height stays the same.
    void GetInstanceContextValue(lua_State* L)
    {
        if (!PushInstanceContextTable(L))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_insert(L, -2);
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }

    // Consumes the value on top in either case. The reference is an index into the current
    // instance's context table, so UnrefInInstance and ResolveInInstance have to run with the same
    // instance current.
    int RefInInstance(lua_State* L)
    {
        if (!PushInstanceContextTable(L))
        {
            lua_pop(L, 1);
            return LUA_NOREF;
        }
        lua_insert(L, -2);
        int ref = luaL_ref(L, -2);
        lua_pop(L, 1);
        return ref;
    }

    void UnrefInInstance(lua_State* L, int ref)
    {
        if (!PushInstanceContextTable(L))
            return;
        luaL_unref(L, -1, ref);
        lua_pop(L, 1);
    }

    // Pushes one value on each path, nil when there is no context table, so the caller can pop
    // without testing.
    void ResolveInInstance(lua_State* L, int ref)
    {
        if (!PushInstanceContextTable(L))
        {
            lua_pushnil(L);
            return;
        }
        lua_rawgeti(L, -1, ref);
        lua_remove(L, -2);
    }

    // ---- Callbacks ---------------------------------------------------------------------------------------

    LuaCallbackInfo* CreateCallback(lua_State* L, int callback_stack_index)
    {
        // Raises a Lua error for anything but a function before a record or a reference exists.
        luaL_checktype(L, callback_stack_index, LUA_TFUNCTION);
        if (callback_stack_index < 0 && callback_stack_index > LUA_REGISTRYINDEX)
            callback_stack_index = lua_gettop(L) + callback_stack_index + 1;

        int context_table_ref = GetInstanceContextTableRef(L);
        if (context_table_ref == LUA_NOREF)
            return 0;
        GetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, context_table_ref);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 2);
            return 0;
        }
        // stack: instance, context table
        LuaCallbackInfo* cbk = (LuaCallbackInfo*)lua_newuserdata(L, sizeof(LuaCallbackInfo));
        // L may be a coroutine that is collected before the callback runs, so the main thread is
        // kept instead.
        cbk->m_L = GetMainThread(L);
        cbk->m_ContextTableRef = context_table_ref;
        // The record is Lua memory, and this counted registry reference keeps it from being
        // collected while native code holds the pointer. Ref pops the userdata, which leaves the
        // instance and the context table on the stack.
        cbk->m_CallbackInfoRef = Ref(L, LUA_REGISTRYINDEX);
        lua_pushvalue(L, callback_stack_index);
        // Function and instance are referenced from the context table rather than the registry, so
        // when that table goes, both references go with it even if DestroyCallback was not called.
        cbk->m_Callback = luaL_ref(L, -2);
        lua_pushvalue(L, -2);
        cbk->m_Self = luaL_ref(L, -2);
        lua_pop(L, 2);
        return cbk;
    }

    // Tests the record alone: DestroyCallback sets its references to LUA_NOREF, which makes this
    // false. Whether the instance still lives is found out by SetupCallback.
    bool IsCallbackValid(LuaCallbackInfo* cbk)
    {
        return cbk != 0 && cbk->m_L != 0 && cbk->m_ContextTableRef != LUA_NOREF &&
               cbk->m_CallbackInfoRef != LUA_NOREF && cbk->m_Callback != LUA_NOREF && cbk->m_Self != LUA_NOREF;
    }

    lua_State* GetCallbackLuaContext(LuaCallbackInfo* cbk)
    {
        return cbk ? cbk->m_L : 0;
    }

    void DestroyCallback(LuaCallbackInfo* cbk)
    {
        if (cbk->m_ContextTableRef == LUA_NOREF)
        {
            ZV_LOG_WARNING("Failed to unregister callback (it was not registered)");
            return;
        }
        lua_State* L = cbk->m_L;
        int context_table_ref = cbk->m_ContextTableRef;
        int callback_info_ref = cbk->m_CallbackInfoRef;
        int callback = cbk->m_Callback;
        int self = cbk->m_Self;
        // The record goes with its last reference: clear it before releasing that reference.
        cbk->m_ContextTableRef = LUA_NOREF;
        cbk->m_CallbackInfoRef = LUA_NOREF;
        cbk->m_Callback = LUA_NOREF;
        cbk->m_Self = LUA_NOREF;

        lua_rawgeti(L, LUA_REGISTRYINDEX, context_table_ref);
        if (lua_istable(L, -1))
        {
            luaL_unref(L, -1, self);
            luaL_unref(L, -1, callback);
        }
        lua_pop(L, 1);
        // The callback's own registry reference does not depend on the instance: release it also when
        // the instance (and its context table) went first, or the record would stay in the registry.
        Unref(L, LUA_REGISTRYINDEX, callback_info_ref);
    }

    // On success the stack gains the previous instance, the context table, the function and the
    // bound instance, which is now current and serves as first argument. The call has to consume
    // the function and its arguments before TeardownCallback runs. On failure the stack and the
    // current instance are as they were.
    bool SetupCallback(LuaCallbackInfo* cbk)
    {
        if (cbk->m_CallbackInfoRef == LUA_NOREF)
        {
            ZV_LOG_WARNING("Failed to invoke callback (it was not registered)");
            return false;
        }
        lua_State* L = cbk->m_L;
        GetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, cbk->m_ContextTableRef);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 2);
            return false;
        }
        lua_rawgeti(L, -1, cbk->m_Callback);
        if (!lua_isfunction(L, -1))
        {
            lua_pop(L, 3);
            return false;
        }
        lua_rawgeti(L, -2, cbk->m_Self);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 4);
            return false;
        }
        // SetInstance pops its value, so a copy is made and the original stays as the first
        // argument.
        lua_pushvalue(L, -1);
        SetInstance(L);
        // IsInstanceValid asks the current instance, which is why the bound one is made current
        // before the test. When it fails, three values are popped to reach the saved instance, and
        // that one is restored.
        if (!IsInstanceValid(L))
        {
            lua_pop(L, 3);
            SetInstance(L);
            return false;
        }
        return true;
    }

    // Expects the context table on top and the previous instance below it, as a call without
    // results leaves them.
    void TeardownCallback(LuaCallbackInfo* cbk)
    {
        lua_State* L = cbk->m_L;
        lua_pop(L, 1);
        SetInstance(L);
    }

    // The profiler scope of callback calls, allocated the first time a call is profiled.
    static uint32_t g_ScriptScopeIndex = zvProfile::INVALID_INDEX;

    // Passes the bound instance first and then whatever push_args pushes. False stands for a
    // failed setup as well as for an error in the script.
    bool InvokeCallback(LuaCallbackInfo* cbk, void (*push_args)(lua_State* L, void* user_context), void* user_context)
    {
        if (!SetupCallback(cbk))
            return false;
        lua_State* L = cbk->m_L;
        // stack: previous instance, context table, function, instance
        int function_index = lua_gettop(L) - 1;
        if (push_args)
            push_args(L, user_context);
        // The bound instance counts too: with the function at index 3 and the instance at 4, two
        // pushed arguments bring the top to 6, so nargs is 3.
        int nargs = lua_gettop(L) - function_index;

        uint32_t profiler_hash = 0;
        // With a function index given, the name comes from the function's debug information and
        // "on_timer" goes unused; "?" remains as the source if that lookup fails.
        const char* profiler_string = GetProfilerString(L, function_index, "?", "on_timer", 0, &profiler_hash);
        if (profiler_string && g_ScriptScopeIndex == zvProfile::INVALID_INDEX)
            g_ScriptScopeIndex = zvProfile::AllocateScope("Script");
        int ret;
        {
            // The enclosing braces end this scope before TeardownCallback, so the sample covers
            // the call alone.
            zvProfile::ProfileScope scope(profiler_string ? g_ScriptScopeIndex : zvProfile::INVALID_INDEX,
                                          profiler_string, profiler_hash);
            ret = PCall(L, nargs, 0);
        }
        // Runs after a failed call as well, so an error in a callback does not leave its instance
        // current.
        TeardownCallback(cbk);
        return ret == 0;
    }

    // Joins function, optional message and source: "update", "tick" and "/a.lua" give
    // "update[tick]@/a.lua". Returns null without setting the hash while the profiler is not
    // initialised. The name is internalised because the buffer ends with this call.
    const char* GetProfilerString(lua_State* L, int optional_callback_index, const char* source_file_name,
                                  const char* function_name, const char* optional_message_name,
                                  uint32_t* out_profiler_hash)
    {
        if (!zvProfile::g_IsInitialized)
            return 0;

        char buffer[128];
        const char* source = source_file_name;
        if (optional_callback_index == 0)
            zvStrlCpy(buffer, function_name, sizeof(buffer));
        else
        {
            lua_Debug ar;
            lua_pushvalue(L, optional_callback_index);
            // The ">" option makes lua_getinfo pop the function it describes, so just the other
            // branch has to pop the copy.
            if (lua_isfunction(L, -1) && lua_getinfo(L, ">Sn", &ar))
            {
                // A function without a known name is labelled by the line its definition starts
                // on, such as "l(42)".
                if (ar.name)
                    zvStrlCpy(buffer, ar.name, sizeof(buffer));
                else
                    zvSnPrintf(buffer, sizeof(buffer), "l(%d)", ar.linedefined);
                // Skips the marker character a chunk name starts with: "@/a.lua" becomes "/a.lua".
                source = ar.source[0] ? ar.source + 1 : ar.source; // the function's prototype keeps it
            }
            else
            {
                lua_pop(L, 1);
                zvStrlCpy(buffer, "<unknown>", sizeof(buffer));
            }
        }
        if (optional_message_name)
        {
            zvStrlCat(buffer, "[", sizeof(buffer));
            zvStrlCat(buffer, optional_message_name, sizeof(buffer));
            zvStrlCat(buffer, "]", sizeof(buffer));
        }
        zvStrlCat(buffer, "@", sizeof(buffer));
        zvStrlCat(buffer, source ? source : "?", sizeof(buffer));

        uint32_t length = (uint32_t)strlen(buffer);
        uint32_t hash = zvProfile::GetNameHash(buffer, length);
        *out_profiler_hash = hash;
        return zvProfile::Internalize(buffer, length, hash);
    }

    // ---- meta functions shared by the script types of game objects and GUI scenes ----

    int ScriptMetaGetURL(lua_State* L)
    {
        zvMessage::URL url;
        PushURL(L, url);
        return 1;
    }

    int ScriptMetaResolvePath(lua_State* L)
    {
        size_t size = 0;
        // Argument 1 is the object itself, which ResolvePath pushes ahead of the path.
        const char* path = luaL_checklstring(L, 2, &size);
        PushHash(L, zvHashBuffer64(path, (uint32_t)size));
        return 1;
    }

    // Expects the instance at 1 and the key at 2, as Lua passes them to "__index"; a field that
    // was not set yields nil.
    int InstanceMetaIndex(lua_State* L, int data_ref)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, data_ref);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        return 1;
    }

    int InstanceMetaNewIndex(lua_State* L, int data_ref)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, data_ref);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        // Assigning nil removes the field from the data table.
        lua_settable(L, -3);
        lua_pop(L, 1);
        return 0;
    }
}
