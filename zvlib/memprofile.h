// The hook through which an optional memory-profiling library receives the engine's allocation
// statistics record and a way to publish profiler counters. The library is found only when it is
// already in the process (linked in or preloaded); nothing is loaded by name. Without it IsEnabled is
// false and GetStats reports zeros.
//
// Lifecycle: Initialize once per process in debug mode, before the profiler; Finalize at process end.
#ifndef ZVLIB_MEMPROFILE_H
#define ZVLIB_MEMPROFILE_H

#include <stdint.h>

namespace zvMemProfile
{
    // Written only by the memory-profiling library, possibly from any thread, with atomic operations.
    struct Stats
    {
        int32_t volatile m_TotalAllocated;
        int32_t volatile m_TotalActive;
        int32_t volatile m_AllocationCount;
    };

    // Handed to the library's "zvMemProfileInitializeLibrary" for the one call; the addresses and the
    // function in it stay valid for the life of the process.
    struct InternalData
    {
        Stats* m_Stats;
        bool*  m_IsEnabled;
        void   (*m_AddCounter)(const char* name, uint32_t amount);
    };

    typedef void (*InitializeLibraryFunction)(InternalData* data);

    extern Stats g_Stats;
    extern bool  g_IsEnabled;

    void Initialize();
    void Finalize();
    bool IsEnabled();
    // Copies the three counters without a lock.
    void GetStats(Stats* stats);
}

#endif
