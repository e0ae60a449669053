// Native extensions: parts of the executable that plug into the engine without the engine naming them.
//
// Each extension registers a descriptor (storage it provides, zero-initialised static storage in
// practice) during program start, before the engine runs. Registration puts it at the head of one
// process-wide list, so every walk runs from the last registration to the first. Hooks come at two
// levels:
//   application level, driven by the engine: AppInitialize once (where an extension may also register
//   its PreRender/PostRender callbacks), PreRender and PostRender every frame, DispatchEvent for
//   focus and iconify changes, AppFinalize at shutdown; only app-initialised extensions see them;
//   Lua-state level, driven by every script context with extensions enabled: Initialize, Update once
//   a frame, Finalize (see zvScript::InitializeExtensions).
// At most MAX_EXTENSIONS descriptors are accepted: each context keeps one flag per list position.
// Main thread only; nothing is locked.
#ifndef ZVSDK_EXTENSION_EXTENSION_H
#define ZVSDK_EXTENSION_EXTENSION_H

#include <stdint.h>

#include "zvsdk/zvlib/configfile.h"

struct lua_State;


namespace zvExtension
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INIT_ERROR = -1,
    };

    enum EventID
    {
        EVENT_ID_ACTIVATEAPP = 0,
        EVENT_ID_DEACTIVATEAPP = 1,
        EVENT_ID_ICONIFYAPP = 2,
        EVENT_ID_DEICONIFYAPP = 3,
    };

    enum CallbackType
    {
        CALLBACK_PRE_RENDER = 0,
        CALLBACK_POST_RENDER = 1,
    };

    static const uint32_t MAX_EXTENSIONS = 64;

    struct AppParams
    {
        AppParams();
        zvConfigFile::HConfig m_ConfigFile;
    };

    struct Params
    {
        Params();
        zvConfigFile::HConfig m_ConfigFile;
        lua_State*            m_L;          // null for events
    };

    struct Event
    {
        EventID m_Event;
    };

    typedef Result (*FAppInitialize)(AppParams* params);
    typedef Result (*FAppFinalize)(AppParams* params);
    typedef Result (*FCallback)(Params* params);
    typedef void (*FOnEvent)(Params* params, const Event* event);

    struct Desc
    {
        const char*    m_Name;
        FAppInitialize AppInitialize;
        FCallback      PreRender;       // set only through RegisterCallback
        FCallback      PostRender;      // set only through RegisterCallback
        FAppFinalize   AppFinalize;
        FCallback      Initialize;      // required
        FCallback      Finalize;
        FCallback      Update;
        FOnEvent       OnEvent;
        const Desc*    m_Next;
        bool           m_AppInitialized;
    };

    // Head of the list (the last registration) and the descriptor whose AppInitialize is running.
    extern Desc* g_FirstExtension;
    extern Desc* g_CurrentExtension;

    // Fills `desc` (desc_size bytes of storage reserved by the caller) and puts it at the head of the
    // list. A registration beyond MAX_EXTENSIONS is refused with an error log.
    void Register(Desc* desc, uint32_t desc_size, const char* name, FAppInitialize app_initialize,
                  FAppFinalize app_finalize, FCallback initialize, FCallback finalize, FCallback update,
                  FOnEvent on_event);

    const Desc* GetFirstExtension();

    // Stops at the first failing extension, which and whose followers stay without app-level hooks.
    Result AppInitialize(AppParams* params);
    Result AppFinalize(AppParams* params);
    void   PreRender(Params* params);
    void   PostRender(Params* params);
    void   DispatchEvent(Params* params, const Event* event);

    // Only from inside an AppInitialize hook: sets that extension's PreRender or PostRender.
    bool RegisterCallback(CallbackType callback_type, FCallback callback);
}

#endif
