// Script runtime: Lua contexts and everything native code needs to meet Lua code in them.
//
// A context (HContext) owns one LuaJIT state with the runtime's per-state tables: loaded Lua modules,
// interned hash values, script extensions and a Lua-side context table. Lifecycle, main thread only:
//   NewContext -> Initialize (libraries, globals, script extensions) -> Update once a frame ->
//   Finalize (extension hooks, context table) -> DeleteContext (modules, Lua state).
// Script worlds (HScriptWorld) group the script instances updated together; script extensions
// (ScriptExtension) hook into contexts, worlds and instances. Every call from native code into Lua goes
// through PCall, which logs failures with a traceback and calls the game's error hook. Native Lua
// bindings guard their stack balance with ZV_LUA_STACK_CHECK and raise errors through its Error().
//
// Lua errors unwind native frames. Modules with Lua bindings are compiled without C++ exceptions, so a
// Lua error never runs the destructor of a LuaStackCheck it leaves behind (with exceptions enabled,
// LuaJIT runs C++ destructors while it unwinds, and every argument error inside a guarded binding
// would look like an unbalanced stack).
#ifndef ZVSDK_SCRIPT_SCRIPT_H
#define ZVSDK_SCRIPT_SCRIPT_H

#include <stdint.h>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}

#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/message.h"


namespace zvResource
{
    typedef struct SResourceFactory* HFactory;
}

namespace zvLuaRSF
{
    struct LuaSource;
}

namespace zvScript
{
    typedef struct Context* HContext;
    typedef struct ScriptWorld* HScriptWorld;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_LUA_ERROR = -1,
        RESULT_ARGVAL = -2,
        RESULT_MODULE_NOT_LOADED = -3,
    };

    const char* ResultToString(Result result);

    // ---- Contexts --------------------------------------------------------------------------------------

    // 32-bit hash of "__script_context", the integer globals key under which a state finds its context.
    extern uint32_t SCRIPT_CONTEXT_HASH;

    // Creates the Lua state and sizes the tables; opens no library.
    HContext NewContext(zvConfigFile::HConfig config, zvResource::HFactory factory, bool enable_extensions);
    // Frees the modules, closes the Lua state. Finalize must have run.
    void     DeleteContext(HContext context);
    // Opens the libraries, sets the runtime's globals and initialises the script extensions. Once.
    void     Initialize(HContext context);
    // The Update hook of every script extension, in registration order.
    void     Update(HContext context);
    // The Finalize hook of every script extension (registration order), then frees the context's
    // per-state data. The Lua state stays open until DeleteContext.
    void     Finalize(HContext context);

    lua_State*            GetLuaState(HContext context);
    zvConfigFile::HConfig GetConfigFile(HContext context);
    HContext              GetScriptContext(lua_State* L);

    // Pops the value on top and stores it in the globals under `name` and under the integer 32-bit
    // hash of `name`; returns that hash.
    uint32_t SetGlobal(lua_State* L, const char* name);
    // Pushes the globals entry stored under an integer hash.
    void     GetGlobal(lua_State* L, uint32_t name_hash);

    // Key and value on the stack (value on top): stores them in the context table, pops both.
    void SetContextValue(HContext context);
    // Key on top: replaced by its value in the context table (nil without a context table).
    void GetContextValue(HContext context);

    // Lua memory in use, in KiB.
    int GetLuaGCCount(lua_State* L);

    // One field of the table at `table_index`; nil gives the default, a value of another type gives
    // the default and an error log. The stack is unchanged.
    const char* GetTableStringValue(lua_State* L, int table_index, const char* key, const char* default_value);
    int         GetTableIntValue(lua_State* L, int table_index, const char* key, int default_value);

    // ---- Current instance, user types, references ------------------------------------------------------

    extern const char* INSTANCE_NAME;                        // "__zv_script_instance__"
    extern const uint32_t INSTANCE_NAME_HASH;                // its 32-bit hash; the instance itself is
                                                             // kept where scripts cannot reach it
    extern const char* SCRIPT_METATABLE_TYPE_HASH_KEY_NAME;  // "__zvengine_type"
    extern const uint32_t SCRIPT_METATABLE_TYPE_HASH_KEY;    // integer metatable key of the type mark

    // Pushes the current instance (nil when none).
    void GetInstance(lua_State* L);
    // Pops the value on top and makes it the current instance.
    void SetInstance(lua_State* L);
    // The current instance's "__is_valid"; false without an instance.
    bool IsInstanceValid(lua_State* L);
    // The current instance's URL through its "__get_url"; false (out untouched) when it has none.
    bool GetURL(lua_State* L, zvMessage::URL* out_url);
    // `path` resolved against the current instance through its "__resolve_path".
    bool ResolvePath(lua_State* L, const char* path, uint32_t path_size, zvhash_t& out_hash);
    // The native record of the current instance, when it is of the user type `user_type_hash`.
    bool GetUserData(lua_State* L, uintptr_t* out_user_data, uint32_t user_type_hash);
    // The current instance's address when it is a (light) userdata, else 0.
    uintptr_t GetInstanceId(lua_State* L);
    lua_State* GetMainThread(lua_State* L);

    // Registers the method table `name` (a global), the registry metatable `name` marked with the type
    // hash and filled with `meta`, whose "__metatable" is the method table. Returns the type hash.
    uint32_t RegisterUserType(lua_State* L, const char* name, const luaL_Reg* methods, const luaL_Reg* meta);
    uint32_t SetUserType(lua_State* L, int meta_table_index, const char* name);
    // The type hash of a full userdata's metatable, 0 for anything else.
    uint32_t GetUserType(lua_State* L, int index);
    void*    ToUserType(lua_State* L, int index, uint32_t type_hash);
    // As ToUserType, raising `error_message` (or the standard type error when null) on a mismatch.
    void*    CheckUserType(lua_State* L, int index, uint32_t type_hash, const char* error_message);

    // Live registry references made through Ref and not yet released by Unref.
    extern int g_LuaReferenceCount;
    // Pops the value on top and returns a counted reference to it in `table`.
    int  Ref(lua_State* L, int table);
    // Releases a counted reference; LUA_NOREF is ignored.
    void Unref(lua_State* L, int table, int reference);
    int  GetLuaRefCount();
    void ClearLuaRefCount();

    // The current instance's context table (uncounted references).
    bool SetInstanceContextValue(lua_State* L);
    void GetInstanceContextValue(lua_State* L);
    int  RefInInstance(lua_State* L);
    void UnrefInInstance(lua_State* L, int ref);
    void ResolveInInstance(lua_State* L, int ref);

    // ---- Callbacks ---------------------------------------------------------------------------------------

    // A Lua function kept by native code, to be called later on behalf of the instance that made it.
    // A full userdata of the context's state, held alive by m_CallbackInfoRef until DestroyCallback.
    struct LuaCallbackInfo
    {
        lua_State* m_L;               // the context's main state
        int        m_ContextTableRef; // registry reference of the instance's context table
        int        m_CallbackInfoRef; // counted registry reference to this userdata
        int        m_Callback;        // reference in the instance context table to the function
        int        m_Self;            // reference in the instance context table to the instance
    };

    struct LuaFunctionInfo
    {
        const char* m_FileName;       // source name without its first character
        const char* m_OptionalName;   // may be null
        int         m_LineNumber;     // where the function is defined
    };

    // Binds the function at `callback_stack_index` to the current instance; null without an instance
    // context table.
    LuaCallbackInfo* CreateCallback(lua_State* L, int callback_stack_index);
    bool             IsCallbackValid(LuaCallbackInfo* cbk);
    lua_State*       GetCallbackLuaContext(LuaCallbackInfo* cbk);
    void             DestroyCallback(LuaCallbackInfo* cbk);
    // Pushes previous instance, context table, function and instance, and makes the instance current;
    // the caller pushes its arguments, PCalls (function, instance, arguments) and calls TeardownCallback.
    bool             SetupCallback(LuaCallbackInfo* cbk);
    void             TeardownCallback(LuaCallbackInfo* cbk);
    // The whole call: instance first, then what push_args pushes. True when the call succeeded.
    bool             InvokeCallback(LuaCallbackInfo* cbk, void (*push_args)(lua_State* L, void* user_context),
                                    void* user_context);

    // The profiler sample name of a Lua call, pooled by the profiler; null while it is not initialised.
    const char* GetProfilerString(lua_State* L, int optional_callback_index, const char* source_file_name,
                                  const char* function_name, const char* optional_message_name,
                                  uint32_t* out_profiler_hash);

    // ---- Protected calls, tracebacks, stack guard ----------------------------------------------------

    // Calls the function below its `nargs` arguments in protected mode. 0 with `nresult` results pushed,
    // or the Lua error code with nothing left of the function and its arguments; failures are logged
    // with their traceback and handed to debug.__error_handler when a script set one.
    int PCall(lua_State* L, int nargs, int nresult);

    // For a run of many protected calls (the script component's update pass): PushErrorHandler pushes
    // PCall's message handler once, each PCallWithHandler names its absolute stack index instead of
    // inserting it below the function, and the caller pops it after the last call. Results, logging
    // and the error hook are those of PCall.
    void PushErrorHandler(lua_State* L);
    int  PCallWithHandler(lua_State* L, int nargs, int nresult, int handler_index);

    // The message handler of PCall: a string or number error becomes { error = ..., traceback = ... }.
    int BacktraceErrorHandler(lua_State* L);

    struct LuaCallstackCtx
    {
        bool     m_First;       // the heading is still to be written
        char*    m_Buffer;      // write position
        uint32_t m_BufferSize;  // bytes left
    };

    // Walks the Lua call stack (of the thread at index 1 when there is one) and calls `callback` for
    // every reported level with its lua_getinfo(`infostring`) record.
    void GetLuaTraceback(lua_State* L, const char* infostring,
                         void (*callback)(lua_State* L, lua_Debug* entry, void* ctx), void* ctx);
    // One traceback line; the formatter's result (-1 when it did not fit).
    int  WriteLuaTracebackEntry(lua_Debug* entry, char* buffer, uint32_t buffer_size);

    // Scope guard of a native Lua binding: the stack top at scope end must be the top at entry plus
    // `diff`. Error() raises a Lua error (position of the calling Lua code, then the text) and skips
    // the check.
    struct LuaStackCheck
    {
        LuaStackCheck(lua_State* L, int diff, const char* filename, int linenumber);
        ~LuaStackCheck();
        void Verify(int diff);
        int  Error(const char* format, ...) __attribute__((format(printf, 2, 3), noreturn));

        LuaStackCheck(const LuaStackCheck&) = delete;
        LuaStackCheck& operator=(const LuaStackCheck&) = delete;

        lua_State*  m_L;
        const char* m_Filename;
        int         m_Linenumber;
        int         m_Top;
        int         m_Diff;

        static const int DIFF_ERROR_RAISED = -8388608;
    };

#define ZV_LUA_STACK_CHECK_CAT2(a, b) a##b
#define ZV_LUA_STACK_CHECK_CAT(a, b) ZV_LUA_STACK_CHECK_CAT2(a, b)
// Declares the binding's stack guard, named zv_lua_stack_check so that ZV_LUA_ERROR can reach it.
#define ZV_LUA_STACK_CHECK(L, diff) zvScript::LuaStackCheck zv_lua_stack_check(L, diff, __FILE__, __LINE__)
// Raises a formatted error through the guard declared by ZV_LUA_STACK_CHECK.
#define ZV_LUA_ERROR(format, ...) zv_lua_stack_check.Error(format, ##__VA_ARGS__)

    // ---- Hash values -------------------------------------------------------------------------------------

    // Type hash of the user type "hash".
    extern uint32_t SCRIPT_HASH_TYPE_HASH;

    // Pushes the context's one userdata for `hash`.
    void        PushHash(lua_State* L, zvhash_t hash);
    // Forgets the interned userdata of `hash`; a later push makes a new one.
    void        ReleaseHash(lua_State* L, zvhash_t hash);
    bool        IsHash(lua_State* L, int index);
    zvhash_t    CheckHash(lua_State* L, int index);
    // A hash argument's value, or the 64-bit hash of a string argument.
    zvhash_t    CheckHashOrString(lua_State* L, int index);
    // A string argument (cut to the buffer), a hash's text or "%llu" value, else "<unknown>".
    const char* GetStringFromHashOrString(lua_State* L, int index, char* buffer, uint32_t buffer_length);

    // ---- Lua modules ----------------------------------------------------------------------------------

    // Compiles a compiled Lua file (its 64-bit bytecode when present, else its text) with its chunk
    // name; leaves the chunk, or the error message, on the stack and returns the Lua result.
    int    LuaLoad(lua_State* L, zvLuaRSF::LuaSource* source);
    // Makes a module available to `require` under `script_name` and its resource path hash. The code
    // and the name are copied; `resource` (may be null) is released when the modules are cleared.
    Result AddModule(HContext context, zvLuaRSF::LuaSource* source, const char* script_name, void* resource,
                     zvhash_t path_hash);
    // Replaces a module's code and runs it again; package.loaded is left as it is.
    Result ReloadModule(HContext context, zvLuaRSF::LuaSource* source, zvhash_t path_hash);
    bool   ModuleLoaded(HContext context, const char* script_name);
    bool   ModuleLoaded(HContext context, zvhash_t path_hash);
    void   ClearModules(HContext context);

    // ---- Script worlds and script extensions ---------------------------------------------------------

    // Hooks of a native part that needs state per context, world or instance. Any hook may be null.
    // The record is the registrant's (static storage) and must outlive the context.
    struct ScriptExtension
    {
        void (*Initialize)(HContext context);
        void (*Update)(HContext context);
        void (*Finalize)(HContext context);
        void (*NewScriptWorld)(HScriptWorld script_world);
        void (*DeleteScriptWorld)(HScriptWorld script_world);
        void (*UpdateScriptWorld)(HScriptWorld script_world, float dt);
        void (*InitializeScriptInstance)(HScriptWorld script_world);
        void (*FinalizeScriptInstance)(HScriptWorld script_world);
    };

    struct ScriptWorld
    {
        HContext m_Context;
        int      m_WorldContextTableRef;    // counted registry reference of the world table
    };

    // Appended; hooks run in registration order. After Initialize, the Initialize hook is not called.
    void         RegisterScriptExtension(HContext context, ScriptExtension* extension);
    HScriptWorld NewScriptWorld(HContext context);
    void         DeleteScriptWorld(HScriptWorld script_world);
    void         UpdateScriptWorld(HScriptWorld script_world, float dt);
    // Called by the owners with the instance made current.
    void         InitializeInstance(HScriptWorld script_world);
    void         FinalizeInstance(HScriptWorld script_world);
    HContext     GetScriptWorldContext(HScriptWorld script_world);
    // Key and value on the stack of the world's context: stored in the world table, both popped.
    void         SetScriptWorldContextValue(HScriptWorld script_world);
    // Key on top: replaced by its value in the world table.
    void         GetScriptWorldContextValue(HScriptWorld script_world);

    // ---- Native extensions ---------------------------------------------------------------------------

    extern const char* EXTENSIONS_CONTEXT_NAME;  // "__extensions_context__", key in the context table

    // The per-state bookkeeping of the native extensions of one context.
    struct ExtensionsData
    {
        HContext m_Context;
        uint32_t m_InitializedExtensions[16];  // flag of list position i: bit i % 4 of word i / 4
        int      m_Ref;                        // counted registry reference to this userdata
    };

    // Registers the script extension that runs the native extensions' per-state hooks.
    void            InitializeExtensions(HContext context);
    ExtensionsData* GetExtensionData(HContext context);
}

#endif
