// Keeps a linked list of extension descriptors and walks it to run their application-level hooks.
// Registering puts a descriptor at the head, so walks go from the last registered to the first.
// The app initialisation walk flags each descriptor whose hook succeeded, and the render, event
// and finalisation walks skip those without the flag. Render callbacks can be set only from inside
// an app initialisation hook, because a shared pointer names the extension being initialised at
// that moment.
#define ZV_LOG_DOMAIN "EXTENSION"

#include "zvsdk/extension/extension.h"

#include <assert.h>
#include <string.h>

#include "zvsdk/zvlib/log.h"

namespace zvExtension
{
    // The nodes are the callers' own Desc objects, linked without a copy, so each must stay alive
    // while it is in the list.
    Desc* g_FirstExtension = 0;
    // Non-null only while AppInitialize is walking; it tells RegisterCallback which descriptor to
    // write to.
    Desc* g_CurrentExtension = 0;

    AppParams::AppParams()
    {
        memset(this, 0, sizeof(*this));
    }

    Params::Params()
    {
        memset(this, 0, sizeof(*this));
    }

    // The list links through const pointers (extensions only read it); the registry owns the flags.
    static Desc* NextDesc(Desc* desc)
    {
        return const_cast<Desc*>(desc->m_Next);
    }

    void Register(Desc* desc, uint32_t desc_size, const char* name, FAppInitialize app_initialize,
                  FAppFinalize app_finalize, FCallback initialize, FCallback finalize, FCallback update,
                  FOnEvent on_event)
    {
        assert(desc != 0);
        assert(desc_size >= sizeof(Desc));
        assert(initialize != 0); // every script context calls it

        // Script contexts keep one initialised-flag per list position, MAX_EXTENSIONS in all: a further
        // extension would have no flag and could never be finalised.
        uint32_t count = 0;
        for (Desc* d = g_FirstExtension; d; d = NextDesc(d))
            ++count;
        // Tested before the descriptor is written, so a refused one keeps its contents and the
        // list is unchanged.
        if (count >= MAX_EXTENSIONS)
        {
            ZV_LOG_ERROR("Too many extensions registered (at most %u), '%s' is refused", MAX_EXTENSIONS,
                         name ? name : "<unnamed>");
            return;
        }

        desc->m_Name = name;
        desc->AppInitialize = app_initialize;
        // The render callbacks are not parameters here; they stay null unless the extension's
        // AppInitialize hook sets them through RegisterCallback.
        desc->PreRender = 0;
        desc->PostRender = 0;
        desc->AppFinalize = app_finalize;
        desc->Initialize = initialize;
        desc->Finalize = finalize;
        desc->Update = update;
        desc->OnEvent = on_event;
        desc->m_AppInitialized = false;
        // Registering A, B, C gives the list C, B, A. A descriptor must not be in the list
        // already, or its old link is lost.
        desc->m_Next = g_FirstExtension;
        g_FirstExtension = desc;
    }

    const Desc* GetFirstExtension()
    {
        return g_FirstExtension;
    }

    Result AppInitialize(AppParams* params)
    {
        Result result = RESULT_OK;
        for (Desc* desc = g_FirstExtension; desc; desc = NextDesc(desc))
        {
            // Without this hook the flag is never set, so the extension gets no other app-level
            // hook either.
            if (!desc->AppInitialize)
                continue;
            g_CurrentExtension = desc;
            Result r = desc->AppInitialize(params);
            if (r != RESULT_OK)
            {
                ZV_LOG_ERROR("Failed to initialize (app-level) extension: %s", desc->m_Name);
                result = r;
                // Extensions initialised before the failure keep their flag, so AppFinalize can
                // still take them down.
                break;
            }
            desc->m_AppInitialized = true;
        }
        g_CurrentExtension = 0;
        return result;
    }

    Result AppFinalize(AppParams* params)
    {
        for (Desc* desc = g_FirstExtension; desc; desc = NextDesc(desc))
        {
            if (!desc->m_AppInitialized || !desc->AppFinalize)
                continue;
            // Cleared before the call, so a hook that fails is not called again by a second
            // AppFinalize.
            desc->m_AppInitialized = false;
            if (desc->AppFinalize(params) != RESULT_OK)
                ZV_LOG_ERROR("Failed to finalize (app-level) extension: %s", desc->m_Name);
        }
        return RESULT_OK;
    }

    void PreRender(Params* params)
    {
        for (Desc* desc = g_FirstExtension; desc; desc = NextDesc(desc))
        {
            // The flag matters even with a callback set: an extension may register one and then
            // fail its AppInitialize.
            if (desc->m_AppInitialized && desc->PreRender)
                desc->PreRender(params);
        }
    }

    void PostRender(Params* params)
    {
        for (Desc* desc = g_FirstExtension; desc; desc = NextDesc(desc))
        {
            if (desc->m_AppInitialized && desc->PostRender)
                desc->PostRender(params);
        }
    }

    void DispatchEvent(Params* params, const Event* event)
    {
        for (Desc* desc = g_FirstExtension; desc; desc = NextDesc(desc))
        {
            if (desc->m_AppInitialized && desc->OnEvent)
                desc->OnEvent(params, event);
        }
    }

    bool RegisterCallback(CallbackType callback_type, FCallback callback)
    {
        if (!g_CurrentExtension)
        {
            ZV_LOG_ERROR("Cannot call zvExtension::RegisterCallback outside of AppInitialize");
            return false;
        }
        switch (callback_type)
        {
            case CALLBACK_PRE_RENDER:
                g_CurrentExtension->PreRender = callback;
                return true;
            case CALLBACK_POST_RENDER:
                g_CurrentExtension->PostRender = callback;
                return true;
        }
        // Reached by a value that matches neither case; the descriptor is left as it was.
        return false;
    }
}
