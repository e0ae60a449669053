// The names of the message types that no outside bytes may build.
#include "rsf/process_internal.h"

#include <assert.h>

namespace zvRSF
{
    // Zero-initialised data, valid before any constructor of any translation unit runs, and written only
    // by marks during static initialisation.
    static zvhash_t g_ProcessInternalNames[MAX_PROCESS_INTERNAL_TYPES];
    static uint32_t g_ProcessInternalCount = 0;

    ProcessInternalMark::ProcessInternalMark(const Descriptor* descriptor)
    {
        assert(descriptor != 0);
        if (IsProcessInternal(descriptor->m_NameHash))
            return;
        assert(g_ProcessInternalCount < MAX_PROCESS_INTERNAL_TYPES);
        g_ProcessInternalNames[g_ProcessInternalCount++] = descriptor->m_NameHash;
    }

    bool IsProcessInternal(zvhash_t name_hash)
    {
        for (uint32_t i = 0; i < g_ProcessInternalCount; ++i)
        {
            if (g_ProcessInternalNames[i] == name_hash)
                return true;
        }
        return false;
    }

    bool IsProcessInternal(const Descriptor* descriptor)
    {
        return descriptor != 0 && IsProcessInternal(descriptor->m_NameHash);
    }
}
