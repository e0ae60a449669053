// The bridge between the native extension registry and script contexts: one script extension whose
// context hooks run every native extension's per-state Initialize, Update and Finalize.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_private.h"

#include <assert.h>
#include <string.h>

#include "zvsdk/extension/extension.h"
#include "zvsdk/zvlib/log.h"

namespace zvScript
{
    const char* EXTENSIONS_CONTEXT_NAME = "__extensions_context__";

    // Flag of list position i: bit i % 4 of word i / 4 (16 words: 64 positions).
    static bool IsExtensionInitialized(const ExtensionsData* data, uint32_t i)
    {
        return (data->m_InitializedExtensions[i / 4] & (1u << (i % 4))) != 0;
    }

    static void SetExtensionInitialized(ExtensionsData* data, uint32_t i)
    {
        data->m_InitializedExtensions[i / 4] |= 1u << (i % 4);
    }

    static zvExtension::Params MakeParams(HContext context)
    {
        zvExtension::Params params;
        params.m_ConfigFile = context->m_ConfigFile;
        params.m_L = context->m_LuaState;
        return params;
    }

    ExtensionsData* GetExtensionData(HContext context)
    {
        lua_State* L = context->m_LuaState;
        lua_pushstring(L, EXTENSIONS_CONTEXT_NAME);
        GetContextValue(context);
        ExtensionsData* data = (ExtensionsData*)lua_touserdata(L, -1);
        lua_pop(L, 1);
        return data;
    }

    static void InitializeNativeExtensions(HContext context)
    {
        lua_State* L = context->m_LuaState;
        ZV_LUA_STACK_CHECK(L, 0);

        ExtensionsData* data = (ExtensionsData*)lua_newuserdata(L, sizeof(ExtensionsData));
        memset(data, 0, sizeof(*data));
        data->m_Context = context;
        lua_pushvalue(L, -1);
        data->m_Ref = Ref(L, LUA_REGISTRYINDEX);
        lua_pushstring(L, EXTENSIONS_CONTEXT_NAME);
        lua_insert(L, -2);
        SetContextValue(context);

        zvExtension::Params params = MakeParams(context);
        uint32_t i = 0;
        for (const zvExtension::Desc* desc = zvExtension::GetFirstExtension(); desc; desc = desc->m_Next, ++i)
        {
            // The registry accepts no more descriptors than there are flags.
            assert(i < zvExtension::MAX_EXTENSIONS);
            if (desc->Initialize(&params) != zvExtension::RESULT_OK)
                ZV_LOG_ERROR("Failed to initialize extension: %s", desc->m_Name);
            else
                SetExtensionInitialized(data, i);
        }
    }

    static void UpdateNativeExtensions(HContext context)
    {
        ExtensionsData* data = GetExtensionData(context);
        if (!data)
            return;
        zvExtension::Params params = MakeParams(context);
        uint32_t i = 0;
        for (const zvExtension::Desc* desc = zvExtension::GetFirstExtension(); desc; desc = desc->m_Next, ++i)
        {
            if (desc->Update && IsExtensionInitialized(data, i) && desc->Update(&params) != zvExtension::RESULT_OK)
                ZV_LOG_ERROR("Failed to update extension: %s", desc->m_Name);
        }
    }

    static void FinalizeNativeExtensions(HContext context)
    {
        ExtensionsData* data = GetExtensionData(context);
        if (!data)
            return;
        zvExtension::Params params = MakeParams(context);
        uint32_t i = 0;
        for (const zvExtension::Desc* desc = zvExtension::GetFirstExtension(); desc; desc = desc->m_Next, ++i)
        {
            if (desc->Finalize && IsExtensionInitialized(data, i) && desc->Finalize(&params) != zvExtension::RESULT_OK)
                ZV_LOG_ERROR("Failed to finalize extension: %s", desc->m_Name);
        }
        Unref(context->m_LuaState, LUA_REGISTRYINDEX, data->m_Ref);
        data->m_Ref = LUA_NOREF;
        memset(data->m_InitializedExtensions, 0, sizeof(data->m_InitializedExtensions));
    }

    static ScriptExtension g_NativeExtensionBridge = {
        InitializeNativeExtensions, UpdateNativeExtensions, FinalizeNativeExtensions, 0, 0, 0, 0, 0,
    };

    void InitializeExtensions(HContext context)
    {
        RegisterScriptExtension(context, &g_NativeExtensionBridge);
    }
}
