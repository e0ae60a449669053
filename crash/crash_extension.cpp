// Registers the native extension "Crash" at program load: its per-state hook opens the `crash` module in
// every Lua state the script runtime creates. Built as an object library that executables link, since
// nothing names this file and a static library would drop it.
#include "crash/script_crash.h"
#include "zvsdk/extension/extension.h"

namespace zvCrash
{
    static zvExtension::Result InitializeCrashExtension(zvExtension::Params* params)
    {
        InitializeCrash(params->m_L);
        return zvExtension::RESULT_OK;
    }

    static zvExtension::Result FinalizeCrashExtension(zvExtension::Params* params)
    {
        (void)params;
        return zvExtension::RESULT_OK;
    }

    alignas(zvExtension::Desc) static char g_CrashExtensionDesc[sizeof(zvExtension::Desc)];

    struct CrashExtensionRegistration
    {
        CrashExtensionRegistration()
        {
            zvExtension::Register((zvExtension::Desc*)g_CrashExtensionDesc, sizeof(g_CrashExtensionDesc), "Crash", 0, 0,
                                  InitializeCrashExtension, FinalizeCrashExtension, 0, 0);
        }
    };
    static CrashExtensionRegistration g_CrashExtensionRegistration;
}
