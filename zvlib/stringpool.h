// String pool: interns texts in 4096-byte pages under a 32-bit hash the caller computes, so each text is
// stored once and its address stays valid until the pool is deleted. The caller's hash is the identity:
// texts are not compared, and a second text with a hash already present gets the first one's copy.
// Not locked: one thread at a time (the profiler guards its pool with its own mutex).
#ifndef ZVLIB_STRINGPOOL_H
#define ZVLIB_STRINGPOOL_H

#include <stdint.h>

#include "zvlib/hashtable.h"

namespace zvStringPool
{
    static const uint32_t PAGE_SIZE = 4096;

    struct Page
    {
        char     m_Buffer[PAGE_SIZE];   // texts with their terminators, packed
        uint32_t m_Current;             // bytes in use
        Page*    m_Next;                // the page that was current before this one
    };

    struct Pool
    {
        zvHashTable32<const char*> m_StringTable;
        Page*                      m_CurrentPage;
    };
    typedef Pool* HPool;

    HPool New();
    // Frees every page: every text the pool handed out becomes invalid.
    void Delete(HPool pool);
    // The interned copy of the string_length bytes at string (below 4096; the empty text is shared and
    // not stored).
    const char* Add(HPool pool, const char* string, uint32_t string_length, uint32_t string_hash);
}

#endif
