#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_private.h"

#include <assert.h>
#include <math.h>
#include <string.h>

extern "C"
{
#include <lualib.h>
#include <luajit.h>
}

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvlib/math.h"
#include "zvlib/pprint.h"

namespace zvScript
{
    uint32_t SCRIPT_CONTEXT_HASH = 0;

    // print and pprint build one log line of at most this many bytes, terminator included.
    static const uint32_t PRINT_BUFFER_SIZE = 3983;

    // The 4-byte random state of math.random. It is a userdata of the Lua state, held by the two
    // functions as their upvalue, so a script that overwrites the "__random_seed" global cannot make
    // them write through a foreign pointer, and a call after Finalize finds it still there.
    struct RandomState
    {
        uint32_t m_Seed;
    };

    static const char* RANDOM_SEED_NAME = "__random_seed";

    // Native code finds the context and the main state under these registry keys (their addresses),
    // out of the scripts' reach: the globals "__script_context" and "__script_main_thread" are for
    // scripts to read, and a script may overwrite or clear them.
    static const char CONTEXT_REGISTRY_KEY = 0;
    static const char MAIN_THREAD_REGISTRY_KEY = 0;

    static void SetRegistryPointer(lua_State* L, const char* key, void* value)
    {
        lua_pushlightuserdata(L, (void*)key);
        lua_pushlightuserdata(L, value);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }

    static void* GetRegistryPointer(lua_State* L, const char* key)
    {
        lua_pushlightuserdata(L, (void*)key);
        lua_rawget(L, LUA_REGISTRYINDEX);
        void* value = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : 0;
        lua_pop(L, 1);
        return value;
    }

    HContext NewContext(zvConfigFile::HConfig config, zvResource::HFactory factory, bool enable_extensions)
    {
        Context* context = new Context();
        context->m_ConfigFile = config;
        context->m_ResourceFactory = factory;
        context->m_Modules.SetCapacity(127, 256);
        context->m_PathToModule.SetCapacity(127, 256);
        context->m_HashInstances.SetCapacity(443, 256);
        context->m_ScriptExtensions.SetCapacity(8);
        context->m_LuaState = luaL_newstate();
        context->m_ContextTableRef = LUA_NOREF;
        context->m_EnableExtensions = enable_extensions;
        return context;
    }

    void DeleteContext(HContext context)
    {
        ClearModules(context);
        // Finalisers that lua_close runs may still intern hashes: the context table stays until then.
        lua_close(context->m_LuaState);
        if (context->m_ContextTableRef != LUA_NOREF)
            ForgetRef();
        delete context;
    }

    // The tostring text of the value at `index`, or a raised error as for print.
    static const char* ToStringChecked(lua_State* L, int index)
    {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, index);
        lua_call(L, 1, 1);
        const char* s = lua_tostring(L, -1);
        if (s == 0)
            luaL_error(L, "'tostring' must return a string to 'print'");
        return s; // kept alive by the stack slot; the caller pops it
    }

    // Joins the tostring texts of all arguments with tabs into `buffer` (cut at its size). Leaves the
    // stack as it found it; a tostring result that is no string raises.
    static void JoinToStrings(lua_State* L, char* buffer, uint32_t buffer_size)
    {
        int n = lua_gettop(L);
        buffer[0] = 0;
        for (int i = 1; i <= n; ++i)
        {
            const char* s = ToStringChecked(L, i);
            if (i > 1)
                zvStrlCat(buffer, "\t", buffer_size);
            zvStrlCat(buffer, s, buffer_size);
            lua_pop(L, 1);
        }
    }

    static int Lua_Print(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        char buffer[PRINT_BUFFER_SIZE];
        JoinToStrings(L, buffer, sizeof(buffer));
        ZV_LOG_USER_DEBUG("%s", buffer);
        return 0;
    }

    static bool PrinterFull(const zvPPrint::Printer* printer)
    {
        return printer->m_Cursor >= printer->m_BufferSize - 1;
    }

    // Writes the table at `index`. `under_way` is the stack index of a Lua table used as the set of the
    // tables being written (a Lua table, so that an error raised by tostring leaks nothing). Writing
    // stops once the buffer is full, which also bounds the recursion on deeply nested tables.
    static void PrintTable(lua_State* L, zvPPrint::Printer* printer, int index, int under_way)
    {
        if (PrinterFull(printer))
            return;
        luaL_checkstack(L, 4, "pprint");
        const void* pointer = lua_topointer(L, index);

        lua_pushvalue(L, index);
        lua_rawget(L, under_way);
        bool cycle = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (cycle)
        {
            printer->Printf("{ ... } --[[%p]]", pointer);
            return;
        }

        lua_pushnil(L);
        if (lua_next(L, index) == 0)
        {
            printer->Printf("{ } --[[%p]]", pointer);
            return;
        }
        lua_pop(L, 2);

        lua_pushvalue(L, index);
        lua_pushboolean(L, 1);
        lua_rawset(L, under_way);

        printer->Printf("{ --[[%p]]", pointer);
        printer->Indent(2);
        bool first = true;
        lua_pushnil(L);
        while (lua_next(L, index) != 0)
        {
            // key at -2, value at -1
            if (first)
                printer->Printf("\n");
            else
                printer->Printf(",\n");
            first = false;
            int value_index = lua_gettop(L);
            printer->Printf("%s = ", ToStringChecked(L, value_index - 1));
            lua_pop(L, 1);
            if (lua_type(L, value_index) == LUA_TTABLE)
                PrintTable(L, printer, value_index, under_way);
            else if (lua_type(L, value_index) == LUA_TSTRING)
                printer->Printf("\"%s\"", lua_tostring(L, value_index));
            else
            {
                printer->Printf("%s", ToStringChecked(L, value_index));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        printer->Indent(-2);
        printer->Printf("\n}");

        lua_pushvalue(L, index);
        lua_pushnil(L);
        lua_rawset(L, under_way);
    }

    static int Lua_PPrint(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        int n = lua_gettop(L);
        char buffer[PRINT_BUFFER_SIZE];
        zvPPrint::Printer printer(buffer, sizeof(buffer));
        for (int i = 1; i <= n; ++i)
        {
            if (lua_type(L, i) == LUA_TTABLE)
            {
                if (i == 1)
                    printer.Printf("\n");
                lua_newtable(L);
                PrintTable(L, &printer, i, lua_gettop(L));
                lua_pop(L, 1);
            }
            else
            {
                printer.Printf("%s", ToStringChecked(L, i));
                lua_pop(L, 1);
            }
            if (i != n)
                printer.Printf(",\n");
        }
        ZV_LOG_USER_DEBUG("%s", buffer);
        return 0;
    }

    static RandomState* GetRandomState(lua_State* L)
    {
        return (RandomState*)lua_touserdata(L, lua_upvalueindex(1));
    }

    static int Lua_Random(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        RandomState* state = GetRandomState(L);
        double r = (double)zvMath::Rand(&state->m_Seed) / 32768.0;
        switch (lua_gettop(L))
        {
            case 0:
                lua_pushnumber(L, r);
                break;
            case 1:
            {
                int m = luaL_checkint(L, 1);
                luaL_argcheck(L, 1 <= m, 1, "interval is empty");
                lua_pushnumber(L, floor(r * m) + 1);
                break;
            }
            case 2:
            {
                int l = luaL_checkint(L, 1);
                int u = luaL_checkint(L, 2);
                luaL_argcheck(L, l <= u, 2, "interval is empty");
                lua_pushnumber(L, floor(r * ((double)u - (double)l + 1)) + l);
                break;
            }
            default:
                return ZV_LUA_ERROR("wrong number of arguments");
        }
        return 1;
    }

    static int Lua_RandomSeed(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        double x = luaL_checknumber(L, 1);
        // The integer part modulo 2^32, computed in doubles: casting an out-of-range double is undefined.
        double seed = isfinite(x) ? fmod(trunc(x), 4294967296.0) : 0.0;
        if (seed < 0.0)
            seed += 4294967296.0;
        GetRandomState(L)->m_Seed = (uint32_t)seed;
        return 0;
    }

    static void InstallRandom(lua_State* L)
    {
        lua_getglobal(L, "math");
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            ZV_LOG_WARNING("math library not loaded");
            return;
        }
        RandomState* state = (RandomState*)lua_newuserdata(L, sizeof(RandomState));
        state->m_Seed = 0;
        int state_index = lua_gettop(L);
        lua_pushlightuserdata(L, state);
        lua_setglobal(L, RANDOM_SEED_NAME);

        lua_pushvalue(L, state_index);
        lua_pushcclosure(L, Lua_Random, 1);
        lua_setfield(L, -3, "random");
        lua_pushvalue(L, state_index);
        lua_pushcclosure(L, Lua_RandomSeed, 1);
        lua_setfield(L, -3, "randomseed");
        lua_pop(L, 2);
    }

    void Initialize(HContext context)
    {
        assert(context != 0);
        lua_State* L = context->m_LuaState;
        ZV_LUA_STACK_CHECK(L, 0);

        luaL_openlibs(L);
#if defined(__SANITIZE_ADDRESS__)
        // Address-sanitised builds run Lua interpreted. The machine code of JIT traces registers its unwind
        // tables at run time, and the sanitizer's slow unwinder (what the leak checks of the engine's
        // tests use) deadlocks inside the unwinder's lock the first time it walks them.
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
#endif

        lua_getglobal(L, "math");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "fmod");
            lua_setfield(L, -2, "mod");
        }
        lua_pop(L, 1);

        for (uint32_t i = 0; i < g_ScriptLibraryCount; ++i)
        {
            if (g_ScriptLibraries[i].m_Open)
                g_ScriptLibraries[i].m_Open(L);
        }

        lua_pushcfunction(L, Lua_Print);
        lua_setglobal(L, "print");
        lua_pushcfunction(L, Lua_PPrint);
        lua_setglobal(L, "pprint");

        InstallRandom(L);

        lua_pushlightuserdata(L, context);
        SCRIPT_CONTEXT_HASH = SetGlobal(L, "__script_context");
        SetRegistryPointer(L, &CONTEXT_REGISTRY_KEY, context);

        lua_pushlightuserdata(L, L);
        lua_setglobal(L, "__script_main_thread");
        SetRegistryPointer(L, &MAIN_THREAD_REGISTRY_KEY, L);

        if (context->m_ContextTableRef != LUA_NOREF)
            Unref(L, LUA_REGISTRYINDEX, context->m_ContextTableRef);   // initialised again after Finalize
        lua_newtable(L);
        context->m_ContextTableRef = Ref(L, LUA_REGISTRYINDEX);

        for (uint32_t i = 0; i < g_BuiltinScriptExtensionCount; ++i)
        {
            if (g_BuiltinScriptExtensions[i].m_Register)
                g_BuiltinScriptExtensions[i].m_Register(context);
        }
        if (context->m_EnableExtensions)
            InitializeExtensions(context);

        CallScriptExtensionHooks(context, &ScriptExtension::Initialize, context);
    }

    void Update(HContext context)
    {
        CallScriptExtensionHooks(context, &ScriptExtension::Update, context);
    }

    void Finalize(HContext context)
    {
        assert(context != 0);
        lua_State* L = context->m_LuaState;
        CallScriptExtensionHooks(context, &ScriptExtension::Finalize, context);

        // The state itself belongs to the Lua state (see RandomState); only the global goes.
        lua_pushnil(L);
        lua_setglobal(L, RANDOM_SEED_NAME);
        // The context table is kept: finalisers still run when DeleteContext closes the state, and
        // they may intern hashes in it. It goes with the state.
    }

    lua_State* GetLuaState(HContext context)
    {
        return context ? context->m_LuaState : 0;
    }

    zvConfigFile::HConfig GetConfigFile(HContext context)
    {
        return context ? context->m_ConfigFile : 0;
    }

    uint32_t SetGlobal(lua_State* L, const char* name)
    {
        uint32_t name_hash = zvHashString32(name);
        lua_pushvalue(L, -1);
        lua_setglobal(L, name);
        lua_pushinteger(L, (lua_Integer)name_hash);
        lua_insert(L, -2);
        lua_settable(L, LUA_GLOBALSINDEX);
        return name_hash;
    }

    void GetGlobal(lua_State* L, uint32_t name_hash)
    {
        lua_pushinteger(L, (lua_Integer)name_hash);
        lua_gettable(L, LUA_GLOBALSINDEX);
    }

    HContext GetScriptContext(lua_State* L)
    {
        return (HContext)GetRegistryPointer(L, &CONTEXT_REGISTRY_KEY);
    }

    lua_State* GetMainThread(lua_State* L)
    {
        return (lua_State*)GetRegistryPointer(L, &MAIN_THREAD_REGISTRY_KEY);
    }

    void SetContextValue(HContext context)
    {
        assert(context != 0);
        assert(context->m_ContextTableRef != LUA_NOREF);
        lua_State* L = context->m_LuaState;
        lua_rawgeti(L, LUA_REGISTRYINDEX, context->m_ContextTableRef);
        lua_insert(L, -3);
        lua_settable(L, -3);
        lua_pop(L, 1);
    }

    void GetContextValue(HContext context)
    {
        assert(context != 0);
        lua_State* L = context->m_LuaState;
        if (context->m_ContextTableRef == LUA_NOREF)
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, context->m_ContextTableRef);
        lua_insert(L, -2);
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }

    int GetLuaGCCount(lua_State* L)
    {
        return lua_gc(L, LUA_GCCOUNT, 0);
    }

    static int AbsIndex(lua_State* L, int index)
    {
        return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
    }

    const char* GetTableStringValue(lua_State* L, int table_index, const char* key, const char* default_value)
    {
        table_index = AbsIndex(L, table_index);
        const char* value = default_value;
        lua_getfield(L, table_index, key);
        int type = lua_type(L, -1);
        if (type == LUA_TSTRING)
            value = lua_tostring(L, -1); // the table keeps the string alive
        else if (type != LUA_TNIL)
            ZV_LOG_ERROR("Lua conversion expected table key '%s' to be a string but got %s", key,
                         lua_typename(L, type));
        lua_pop(L, 1);
        return value;
    }

    int GetTableIntValue(lua_State* L, int table_index, const char* key, int default_value)
    {
        table_index = AbsIndex(L, table_index);
        int value = default_value;
        lua_getfield(L, table_index, key);
        int type = lua_type(L, -1);
        if (type == LUA_TNUMBER)
            value = (int)lua_tointeger(L, -1);
        else if (type != LUA_TNIL)
            ZV_LOG_ERROR("Lua conversion expected table key '%s' to be a number but got %s", key,
                         lua_typename(L, type));
        lua_pop(L, 1);
        return value;
    }

    const char* ResultToString(Result result)
    {
        switch (result)
        {
            case RESULT_OK: return "RESULT_OK";
            case RESULT_LUA_ERROR: return "RESULT_LUA_ERROR";
            case RESULT_ARGVAL: return "RESULT_ARGVAL";
            case RESULT_MODULE_NOT_LOADED: return "RESULT_MODULE_NOT_LOADED";
        }
        return "RESULT_UNKNOWN";
    }
}
