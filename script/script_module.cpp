// The Lua module loader: a context keeps its own copy of every module's code, by module name and by
// resource path, and `require` finds modules only there. Also the chunk naming of all Lua code.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_private.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "resource/resource.h"
#include "zvlib/crypt.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "script/proto/lua_source_rsf.h"

namespace zvScript
{
    static const uint32_t MODULE_TABLE_SIZE = 127;
    static const uint32_t MODULE_TABLE_GROWTH = 128;
    // Lua shows at most this many characters of a chunk name.
    static const uint32_t CHUNK_NAME_MAX_LENGTH = 59;

    const char* GetChunkName(const char* name, char* out)
    {
        if (!name)
            name = "?";
        size_t length = strlen(name);
        if (length > CHUNK_NAME_MAX_LENGTH)
            name += length - CHUNK_NAME_MAX_LENGTH;
        out[0] = '=';
        zvStrlCpy(out + 1, name, CHUNK_NAME_SIZE - 1);
        return out;
    }

    // The code a source gives this runtime: its 64-bit bytecode when present and matching its digest,
    // else its text. LuaJIT does not verify bytecode, and damaged bytecode makes its reader go past the
    // buffer; text is compiled as text only, so no bytecode passes without the check.
    struct SourceCode
    {
        const char* m_Code;
        uint32_t    m_Size;
        const char* m_Mode; // "b" or "t"; null when there is nothing sound to compile
    };

    static bool BytecodeMatchesDigest(const zvLuaRSF::LuaSource* source)
    {
        if (source->m_Bytecode64Sha256.m_Count != 32)
            return false;
        uint8_t digest[32];
        zvCrypt::HashSha256(source->m_Bytecode64.m_Data, source->m_Bytecode64.m_Count, digest);
        return memcmp(digest, source->m_Bytecode64Sha256.m_Data, sizeof(digest)) == 0;
    }

    static SourceCode GetSourceCode(const zvLuaRSF::LuaSource* source)
    {
        SourceCode code = { (const char*)source->m_Script.m_Data, source->m_Script.m_Count, "t" };
        if (source->m_Bytecode64.m_Count == 0)
            return code;
        if (BytecodeMatchesDigest(source))
        {
            code.m_Code = (const char*)source->m_Bytecode64.m_Data;
            code.m_Size = source->m_Bytecode64.m_Count;
            code.m_Mode = "b";
            return code;
        }
        const char* name = source->m_Filename ? source->m_Filename : "?";
        if (source->m_Script.m_Count > 0)
        {
            ZV_LOG_WARNING("The bytecode of '%s' does not match its digest; its source text is compiled instead", name);
            return code;
        }
        ZV_LOG_ERROR("The bytecode of '%s' does not match its digest and it carries no source text", name);
        code.m_Mode = 0;
        return code;
    }

    // luaL_loadbufferx for a code of known kind; code without a sound kind fails as a compile error.
    static int LoadCode(lua_State* L, const char* code, uint32_t size, const char* mode, const char* chunk_name)
    {
        if (!mode)
        {
            lua_pushfstring(L, "%s: damaged bytecode (it does not match its digest)", chunk_name + 1);
            return LUA_ERRSYNTAX;
        }
        return luaL_loadbufferx(L, code ? code : "", size, chunk_name, mode);
    }

    static char* CopyCode(const char* code, uint32_t size)
    {
        char* copy = (char*)malloc(size > 0 ? size : 1);
        if (size > 0)
            memcpy(copy, code, size);
        return copy;
    }

    static void ReleaseModuleResource(HContext context, void* resource)
    {
        if (resource && context->m_ResourceFactory)
            zvResource::Release(context->m_ResourceFactory, resource);
    }

    static int LoadModuleChunk(lua_State* L, const Module* module)
    {
        char chunk_name[CHUNK_NAME_SIZE];
        return LoadCode(L, module->m_Script, module->m_ScriptSize, module->m_Mode, GetChunkName(module->m_Name, chunk_name));
    }

    // The only entry of package.loaders.
    static int LoadModule(lua_State* L)
    {
        const char* name = luaL_checkstring(L, 1);
        HContext context = GetScriptContext(L);
        Module* module = context ? context->m_Modules.Get(zvHashString64(name)) : 0;
        if (!module)
        {
            lua_pushfstring(L, "\n\tno file '%s'", name);
            return 1;
        }
        if (LoadModuleChunk(L, module) != 0)
        {
            const char* message = lua_tostring(L, -1);
            ZV_LOG_ERROR("Error running script: %s", message);
            return luaL_error(L, "error loading module '%s'from file '%s':\n\t%s", name, name, message);
        }
        return 1;
    }

    void InitializeModule(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        lua_getglobal(L, "package");
        if (lua_istable(L, -1))
        {
            lua_newtable(L);
            lua_pushcfunction(L, LoadModule);
            lua_rawseti(L, -2, 1);
            lua_setfield(L, -2, "loaders");
        }
        lua_pop(L, 1);
    }

    int LuaLoad(lua_State* L, zvLuaRSF::LuaSource* source)
    {
        SourceCode code = GetSourceCode(source);
        char chunk_name[CHUNK_NAME_SIZE];
        return LoadCode(L, code.m_Code, code.m_Size, code.m_Mode, GetChunkName(source->m_Filename, chunk_name));
    }

    struct PathLink
    {
        zvhash_t m_PathHash;
        zvhash_t m_NameHash;
    };

    static void CollectPathLink(zvArray<PathLink>* links, const zvhash_t* path_hash, Module** module)
    {
        PathLink link;
        link.m_PathHash = *path_hash;
        link.m_NameHash = zvHashBufferNoReverse64((*module)->m_Name, (uint32_t)strlen((*module)->m_Name));
        links->Push(link);
    }

    // Both tables grow by MODULE_TABLE_GROWTH entries. Rebuilding m_Modules moves its records, so the
    // path table is refilled with the records' new addresses.
    static void GrowModuleTables(HContext context)
    {
        zvArray<PathLink> links;
        links.SetCapacity(context->m_PathToModule.Size());
        context->m_PathToModule.Iterate(CollectPathLink, &links);

        context->m_Modules.SetCapacity(MODULE_TABLE_SIZE, context->m_Modules.Capacity() + MODULE_TABLE_GROWTH);
        uint32_t path_capacity = context->m_PathToModule.Capacity() + MODULE_TABLE_GROWTH;
        context->m_PathToModule.Clear();
        context->m_PathToModule.SetCapacity(MODULE_TABLE_SIZE, path_capacity);
        for (uint32_t i = 0; i < links.Size(); ++i)
        {
            Module* module = context->m_Modules.Get(links[i].m_NameHash);
            assert(module != 0);
            context->m_PathToModule.Put(links[i].m_PathHash, module);
        }
    }

    Result AddModule(HContext context, zvLuaRSF::LuaSource* source, const char* script_name, void* resource,
                     zvhash_t path_hash)
    {
        SourceCode code = GetSourceCode(source);

        zvhash_t name_hash = zvHashString64(script_name);
        Module* existing = context->m_Modules.Get(name_hash);
        if (existing)
        {
            // Overwritten in place, so every path that led to the old record leads to the new one. The
            // old copies and the old resource reference would otherwise never be freed.
            free(existing->m_Script);
            free(existing->m_Name);
            if (existing->m_Resource != resource)
                ReleaseModuleResource(context, existing->m_Resource);
        }
        else if (context->m_Modules.Full())
        {
            GrowModuleTables(context);
        }

        Module module;
        module.m_Script = CopyCode(code.m_Code, code.m_Size);
        module.m_ScriptSize = code.m_Size;
        module.m_Mode = code.m_Mode;
        module.m_Name = strdup(script_name);
        module.m_Resource = resource;
        context->m_Modules.Put(name_hash, module);

        // Re-adding a name under another path adds a path without adding a module.
        if (context->m_PathToModule.Full() && !context->m_PathToModule.Get(path_hash))
            context->m_PathToModule.SetCapacity(MODULE_TABLE_SIZE,
                                                context->m_PathToModule.Capacity() + MODULE_TABLE_GROWTH);
        context->m_PathToModule.Put(path_hash, context->m_Modules.Get(name_hash));
        return RESULT_OK;
    }

    Result ReloadModule(HContext context, zvLuaRSF::LuaSource* source, zvhash_t path_hash)
    {
        Module** entry = context->m_PathToModule.Get(path_hash);
        if (!entry)
            return RESULT_MODULE_NOT_LOADED;
        Module* module = *entry;

        // Code with nothing sound to compile is refused, and the module keeps its previous code.
        SourceCode code = GetSourceCode(source);
        if (!code.m_Mode)
            return RESULT_LUA_ERROR;
        char* copy = CopyCode(code.m_Code, code.m_Size);
        free(module->m_Script);
        module->m_Script = copy;
        module->m_ScriptSize = code.m_Size;
        module->m_Mode = code.m_Mode;

        lua_State* L = context->m_LuaState;
        int top = lua_gettop(L);
        if (LoadModuleChunk(L, module) != 0)
        {
            ZV_LOG_ERROR("Error running script: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            return RESULT_LUA_ERROR;
        }
        lua_pushstring(L, module->m_Name);
        int ret = PCall(L, 1, LUA_MULTRET);
        lua_settop(L, top);
        return ret == 0 ? RESULT_OK : RESULT_LUA_ERROR;
    }

    bool ModuleLoaded(HContext context, const char* script_name)
    {
        return context->m_Modules.Get(zvHashString64(script_name)) != 0;
    }

    bool ModuleLoaded(HContext context, zvhash_t path_hash)
    {
        return context->m_PathToModule.Get(path_hash) != 0;
    }

    static void FreeModule(HContext context, const zvhash_t* name_hash, Module* module)
    {
        (void)name_hash;
        ReleaseModuleResource(context, module->m_Resource);
        free(module->m_Script);
        free(module->m_Name);
    }

    void ClearModules(HContext context)
    {
        context->m_Modules.Iterate(FreeModule, context);
        context->m_Modules.Clear();
        context->m_PathToModule.Clear();
    }
}
