// zvObjectPool: objects packed densely in one zvArray, each reached by a logical id that stays the same
// for the object's whole life. Owners walk m_Objects directly in their per-frame passes (its order is
// not the order of allocation) and reach single objects by id.
//
// Free moves the last object into the freed slot, so live objects stay contiguous; freed ids are
// reused last in, first out. The pool never grows by itself and never constructs or destroys objects:
// Alloc on a full pool is an assertion failure, and a new object's bytes are whatever its slot held.
// Get, Set and Free take live ids only; a freed id keeps its old slot number.
#ifndef ZVLIB_OBJECT_POOL_H
#define ZVLIB_OBJECT_POOL_H

#include <assert.h>
#include <stdint.h>
#include <string.h>

#include "zvsdk/zvlib/array.h"

template <typename T>
class zvObjectPool
{
public:
    struct Entry
    {
        uint32_t m_Physical; // slot in m_Objects of the id's object
        uint32_t m_Next;     // next freed id, 0xFFFFFFFF at the end of the list and for live ids
    };

    zvObjectPool()
    : m_FirstFree(0xFFFFFFFF)
    {
    }

    ~zvObjectPool()
    {
        // The arrays free their blocks in the order m_ToLogical, m_Entries, m_Objects (reverse
        // declaration order).
    }

    void SetCapacity(uint32_t capacity)
    {
        assert(capacity >= m_Objects.Capacity());
        m_Entries.SetCapacity(capacity);
        m_Objects.SetCapacity(capacity);
        m_ToLogical.SetCapacity(capacity);
        m_ToLogical.SetSize(capacity);
    }

    uint32_t Capacity() const { return m_Objects.Capacity(); }
    bool Full() const { return m_Objects.Remaining() == 0; }

    // Returns the logical id of a new object in physical slot Size(); the caller fills the object.
    uint32_t Alloc()
    {
        uint32_t size = m_Objects.Size();
        uint32_t index;
        if (m_FirstFree == 0xFFFFFFFF)
        {
            index = m_Entries.Size();
            m_Entries.SetSize(index + 1);
        }
        else
        {
            index = m_FirstFree;
            m_FirstFree = m_Entries[index].m_Next;
        }

        Entry& e = m_Entries[index];
        e.m_Next = 0xFFFFFFFF;
        e.m_Physical = size;
        m_Objects.SetSize(size + 1);
        m_ToLogical[size] = index;
        return index;
    }

    // With `clear` the freed object's bytes are zeroed before the last object moves onto its slot.
    void Free(uint32_t id, bool clear)
    {
        uint32_t size = m_Objects.Size();
        Entry* e = &m_Entries[id];
        uint32_t last = m_ToLogical[size - 1];
        assert(e->m_Physical < size);

        if (clear)
            memset((void*)&m_Objects[e->m_Physical], 0, sizeof(T));

        m_Entries[last].m_Physical = e->m_Physical;
        m_ToLogical[e->m_Physical] = last;
        m_Objects.EraseSwap(e->m_Physical);

        e->m_Next = m_FirstFree;
        m_FirstFree = id;
    }

    T& Get(uint32_t index)
    {
        return m_Objects[m_Entries[index].m_Physical];
    }

    void Set(uint32_t index, T& object)
    {
        m_Objects[m_Entries[index].m_Physical] = object;
    }

    zvArray<T>        m_Objects;
    zvArray<Entry>    m_Entries;
    uint32_t          m_FirstFree;
    zvArray<uint32_t> m_ToLogical;
};

#endif
