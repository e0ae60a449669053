// A stand-in memory-profiling library for the memprofile tests: when initialised it switches profiling
// on, fills the statistics record and publishes one counter through the function it was given.
#include <stdint.h>

#include "zvlib/memprofile.h"

static int g_Calls = 0;

extern "C" __attribute__((visibility("default"))) void zvMemProfileInitializeLibrary(zvMemProfile::InternalData* data)
{
    ++g_Calls;
    *data->m_IsEnabled = true;
    __atomic_store_n(&data->m_Stats->m_TotalAllocated, 4096, __ATOMIC_RELAXED);
    __atomic_store_n(&data->m_Stats->m_TotalActive, 1024, __ATOMIC_RELAXED);
    __atomic_store_n(&data->m_Stats->m_AllocationCount, 3, __ATOMIC_RELAXED);
    data->m_AddCounter("Memory", 1); // the profiler is not running: the call must be harmless
}

extern "C" __attribute__((visibility("default"))) int zvTestMemProfileCalls()
{
    return g_Calls;
}
