// A pool of fixed-size pages from which many small blocks and strings are carved, all released together
// by Delete. Blocks are packed byte by byte without alignment padding, so the pool suits strings and
// byte data. No lock: the owner serialises access.
#ifndef ZVLIB_POOLALLOCATOR_H
#define ZVLIB_POOLALLOCATOR_H

#include <stdint.h>

namespace zvPoolAllocator
{
    struct Page
    {
        uint32_t m_Current; // bytes of the page already handed out
        Page*    m_Next;    // the previous, older page; null for the first
        uint8_t  m_Buffer[]; // the page's bytes, in the same allocation right after the record
    };

    struct Pool
    {
        Page*    m_CurrentPage; // the newest page
        uint32_t m_PageSize;    // usable bytes per page
    };

    typedef Pool* HPool;

    // A new pool with one empty page.
    HPool New(uint32_t page_size);
    // `size` fresh, uncleared bytes. A request larger than a page is an assertion failure.
    void* Alloc(HPool pool, uint32_t size);
    // A copy of the string with its terminator.
    char* Duplicate(HPool pool, const char* string);
    // Releases every page and the pool; every block handed out becomes invalid. Null is ignored.
    void Delete(HPool pool);
}

#endif
