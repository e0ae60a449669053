#include "zvlib/poolallocator.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

namespace zvPoolAllocator
{
    static Page* NewPage(uint32_t page_size, Page* next)
    {
        Page* page = (Page*)malloc(sizeof(Page) + (size_t)page_size);
        assert(page != 0 && "Out of memory for a pool page");
        page->m_Current = 0;
        page->m_Next = next;
        return page;
    }

    HPool New(uint32_t page_size)
    {
        Pool* pool = new Pool;
        pool->m_PageSize = page_size;
        pool->m_CurrentPage = NewPage(page_size, 0);
        return pool;
    }

    void* Alloc(HPool pool, uint32_t size)
    {
        assert(size <= pool->m_PageSize);
        Page* page = pool->m_CurrentPage;
        if (pool->m_PageSize - page->m_Current < size)
        {
            // The unused tail of the old page stays unused.
            page = NewPage(pool->m_PageSize, page);
            pool->m_CurrentPage = page;
        }
        void* block = page->m_Buffer + page->m_Current;
        page->m_Current += size;
        return block;
    }

    char* Duplicate(HPool pool, const char* string)
    {
        uint32_t size = (uint32_t)strlen(string) + 1;
        char* copy = (char*)Alloc(pool, size);
        memcpy(copy, string, size);
        return copy;
    }

    void Delete(HPool pool)
    {
        if (!pool)
            return;
        Page* page = pool->m_CurrentPage;
        while (page)
        {
            Page* next = page->m_Next;
            free(page);
            page = next;
        }
        delete pool;
    }
}
