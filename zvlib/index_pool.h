// zvIndexPool: a stack of the free indices 0 .. capacity - 1 of some fixed table, in 8-, 16- and 32-bit
// widths (zvIndexPool8/16/32). Pop hands out a free index, Push gives one back; given-back indices are
// reused last in, first out, and growing the pool appends the new indices in ascending order after the
// free ones already there. Nothing allocates after SetCapacity.
//
// The capacity is stored in the index type, so an 8-bit pool manages at most 255 indices and a 16-bit
// pool at most 65535. Push trusts the caller: it checks neither the range of the index nor whether it
// was given back already.
#ifndef ZVLIB_INDEX_POOL_H
#define ZVLIB_INDEX_POOL_H

#include <assert.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

template <typename T>
class zvIndexPool
{
public:
    zvIndexPool()
    : m_Pool(0), m_Capacity(0), m_Size(0), m_State(0)
    {
    }

    // Uses the caller's storage of `size` entries for good; it is never freed or replaced.
    zvIndexPool(T* user_allocated, T size)
    : m_Pool(user_allocated), m_Capacity(size), m_Size(0), m_State(1)
    {
        FillFree(0);
    }

    ~zvIndexPool()
    {
        if (!m_State && m_Pool)
            free(m_Pool);
    }

    zvIndexPool(const zvIndexPool&) = delete;
    zvIndexPool& operator=(const zvIndexPool&) = delete;

    // The free indices already in the pool come first, then the new ones in ascending order.
    void SetCapacity(T capacity)
    {
        assert(capacity >= m_Capacity);
        assert(!m_State && "SetCapacity is not allowed for user-allocated pools");
        T* new_pool = (T*)malloc(sizeof(T) * (size_t)(capacity > 0 ? capacity : 1));
        assert(new_pool != 0 && "Out of memory for index pool");
        if (m_Pool)
        {
            if (m_Capacity > 0)
                memcpy(new_pool, m_Pool, sizeof(T) * (size_t)m_Capacity);
            free(m_Pool);
        }
        m_Pool = new_pool;
        T old_capacity = m_Capacity;
        m_Capacity = capacity;
        FillFree(old_capacity);
    }

    T Pop()
    {
        assert(m_Pool);
        assert(m_Size < m_Capacity);
        T index = m_Pool[m_Size];
        ++m_Size;
        return index;
    }

    void Push(T node)
    {
        assert(m_Pool);
        assert(m_Size != 0 && m_Size <= m_Capacity);
        --m_Size;
        m_Pool[m_Size] = node;
    }

    T Remaining() const { return (T)(m_Capacity - m_Size); }
    T Size() const { return m_Size; }
    T Capacity() const { return m_Capacity; }

    // Every index free again, handed out in ascending order.
    void Clear()
    {
        m_Size = 0;
        FillFree(0);
    }

    // Visits the free indices in the order Pop would hand them out.
    template <typename CONTEXT>
    void IterateRemaining(void (*call_back)(CONTEXT* context, T index), CONTEXT* context)
    {
        assert(m_Pool);
        for (uint32_t i = m_Size; i < m_Capacity; ++i)
            call_back(context, m_Pool[i]);
    }

private:
    void FillFree(T from)
    {
        for (uint32_t i = from; i < m_Capacity; ++i)
            m_Pool[i] = (T)i;
    }

    T*       m_Pool;
    T        m_Capacity;
    T        m_Size;
    uint16_t m_State : 1;
};

class zvIndexPool8 : public zvIndexPool<uint8_t>
{
public:
    zvIndexPool8() : zvIndexPool<uint8_t>() {}
    zvIndexPool8(uint8_t* user_allocated, uint8_t size) : zvIndexPool<uint8_t>(user_allocated, size) {}
    ~zvIndexPool8() {}
};

class zvIndexPool16 : public zvIndexPool<uint16_t>
{
public:
    zvIndexPool16() : zvIndexPool<uint16_t>() {}
    zvIndexPool16(uint16_t* user_allocated, uint16_t size) : zvIndexPool<uint16_t>(user_allocated, size) {}
    ~zvIndexPool16() {}
};

class zvIndexPool32 : public zvIndexPool<uint32_t>
{
public:
    zvIndexPool32() : zvIndexPool<uint32_t>() {}
    zvIndexPool32(uint32_t* user_allocated, uint32_t size) : zvIndexPool<uint32_t>(user_allocated, size) {}
    ~zvIndexPool32() {}
};

#endif
