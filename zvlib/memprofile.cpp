#include "zvlib/memprofile.h"

#include <dlfcn.h>

#include "zvsdk/zvlib/log.h"
#include "zvlib/profile.h"

namespace zvMemProfile
{
    Stats g_Stats;
    bool  g_IsEnabled = false;

    void Initialize()
    {
        if (!zvLib::IsDebugMode())
            return;
        // Only a symbol already present in the process counts: RTLD_DEFAULT searches the loaded
        // objects in their global order and opens no file.
        void* symbol = dlsym(RTLD_DEFAULT, "zvMemProfileInitializeLibrary");
        if (!symbol)
            return;
        InitializeLibraryFunction initialize_library = (InitializeLibraryFunction)symbol;
        InternalData data;
        data.m_Stats = &g_Stats;
        data.m_IsEnabled = &g_IsEnabled;
        data.m_AddCounter = &zvProfile::AddCounter;
        initialize_library(&data);
    }

    void Finalize()
    {
    }

    bool IsEnabled()
    {
        return g_IsEnabled;
    }

    void GetStats(Stats* stats)
    {
        stats->m_TotalAllocated = __atomic_load_n(&g_Stats.m_TotalAllocated, __ATOMIC_RELAXED);
        stats->m_TotalActive = __atomic_load_n(&g_Stats.m_TotalActive, __ATOMIC_RELAXED);
        stats->m_AllocationCount = __atomic_load_n(&g_Stats.m_AllocationCount, __ATOMIC_RELAXED);
    }
}
