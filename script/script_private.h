// What the sources of the script runtime share: the context record, the module record, the library
// open functions that Initialize calls and the chunk naming rule.
#ifndef SCRIPT_SCRIPT_PRIVATE_H
#define SCRIPT_SCRIPT_PRIVATE_H

#include <stdint.h>

#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/array.h"
#include "zvlib/hashtable.h"

namespace zvScript
{
    // Takes one reference off the live count for a Ref whose Lua state was closed with it.
    void ForgetRef();

    // A Lua number as a 32-bit integer: false for a fraction, a non-finite value or one out of range
    // (where luaL_checkint would keep the low bits of its integer part).
    inline bool NumberToInt32(double n, int32_t* out)
    {
        if (!(n >= -2147483648.0 && n <= 2147483647.0) || n != (double)(int32_t)n)
            return false;
        *out = (int32_t)n;
        return true;
    }

    // Registry slots that native code reads around every call into a script, kept out of the globals
    // so that scripts cannot reach them. Integer keys make them a single lua_rawgeti/lua_rawseti with
    // no key to push; the keys are negative because luaL_ref hands out 0 and up, and far below
    // LUA_REFNIL and LUA_NOREF (-1, -2), under which the registry must keep reading nil.
    static const int REGISTRY_SLOT_INSTANCE = -0x5a000001;      // the current instance, nil when none
    static const int REGISTRY_SLOT_ERROR_HANDLER = -0x5a000002; // PCall's message handler, made once

    struct Module
    {
        char*    m_Script;      // owned copy of the code (bytecode or source text)
        uint32_t m_ScriptSize;
        // What m_Script holds, as luaL_loadbufferx takes it: "b" checked bytecode, "t" text; null when
        // the source had damaged bytecode and no text (compiling it then fails).
        const char* m_Mode;
        char*    m_Name;        // owned copy of the name `require` uses
        void*    m_Resource;    // released through the factory when the modules are cleared; may be null
    };

    struct Context
    {
        zvConfigFile::HConfig           m_ConfigFile;
        zvResource::HFactory            m_ResourceFactory;
        zvHashTable64<Module>           m_Modules;          // by hash of the module name
        zvHashTable64<Module*>          m_PathToModule;     // by hash of the resource path
        zvHashTable64<int>              m_HashInstances;    // hash value -> context-table reference
        zvArray<ScriptExtension*>       m_ScriptExtensions; // registration order
        lua_State*                      m_LuaState;
        int                             m_ContextTableRef;
        bool                            m_EnableExtensions;
    };

    // One step of Initialize that opens a library; each leaves the stack as it found it. A step whose
    // library is not part of this build has a null m_Open and is skipped.
    struct ScriptLibrary
    {
        const char* m_Name;
        void (*m_Open)(lua_State* L);
    };

    // The libraries Initialize opens, in their fixed order (script_libraries.cpp), and the script
    // extensions it registers before the native extension bridge. The libraries built in later modules
    // of the script runtime fill their slots there.
    extern const ScriptLibrary g_ScriptLibraries[];
    extern const uint32_t      g_ScriptLibraryCount;

    struct BuiltinScriptExtension
    {
        const char* m_Name;
        void (*m_Register)(HContext context);
    };
    extern const BuiltinScriptExtension g_BuiltinScriptExtensions[];
    extern const uint32_t               g_BuiltinScriptExtensionCount;

    // Calls one hook of every registered script extension that has it, in registration order.
    template <typename HOOK, typename... ARGS>
    void CallScriptExtensionHooks(HContext context, HOOK ScriptExtension::*hook, ARGS... args)
    {
        for (uint32_t i = 0; i < context->m_ScriptExtensions.Size(); ++i)
        {
            HOOK function = context->m_ScriptExtensions[i]->*hook;
            if (function)
                function(args...);
        }
    }

    void InitializeHash(lua_State* L);
    void InitializeModule(lua_State* L);

    // Every chunk of the runtime is named "=" and the last 59 characters of its file or module name;
    // the "=" makes Lua show the name as it is. `out` holds at least CHUNK_NAME_SIZE bytes.
    static const uint32_t CHUNK_NAME_SIZE = 61;
    const char* GetChunkName(const char* name, char* out);
}

#endif
