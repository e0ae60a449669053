#include "zvlib/stringpool.h"

#include <assert.h>
#include <string.h>

namespace zvStringPool
{
    static Page* NewPage(Page* next)
    {
        Page* page = new Page;
        page->m_Current = 0;
        page->m_Next = next;
        return page;
    }

    HPool New()
    {
        Pool* pool = new Pool;
        pool->m_CurrentPage = NewPage(0);
        return pool;
    }

    void Delete(HPool pool)
    {
        assert(pool);
        Page* page = pool->m_CurrentPage;
        while (page)
        {
            Page* next = page->m_Next;
            delete page;
            page = next;
        }
        delete pool;
    }

    const char* Add(HPool pool, const char* string, uint32_t string_length, uint32_t string_hash)
    {
        assert(pool);
        if (string_length == 0)
            return "";
        size_t n = (size_t)string_length + 1;
        assert(n <= PAGE_SIZE);

        const char** found = pool->m_StringTable.Get(string_hash);
        if (found)
            return *found;

        Page* page = pool->m_CurrentPage;
        if (PAGE_SIZE - page->m_Current < n)
        {
            // The rest of the old page stays unused: texts never move.
            page = NewPage(page);
            pool->m_CurrentPage = page;
        }
        // The terminator is written here rather than copied, so a text that is a slice of a longer one
        // is never read past its length.
        char* copy = page->m_Buffer + page->m_Current;
        memcpy(copy, string, string_length);
        copy[string_length] = 0;
        page->m_Current += (uint32_t)n;

        zvHashTable32<const char*>& table = pool->m_StringTable;
        if (table.Full())
        {
            uint32_t capacity = table.Capacity() + 512;
            table.SetCapacity(capacity * 2 / 3, capacity);
        }
        table.Put(string_hash, copy);
        return copy;
    }
}
