// zvArray: the engine's one sequence container, over plain (trivially copyable) element types.
//
// It never grows by itself: the owner tests Full() or Remaining() and calls SetCapacity/OffsetCapacity
// in steps of its own choosing before it pushes. Slots are raw bytes; no constructor or destructor ever
// runs on them, reallocation and PushArray copy bytes, Push and EraseSwap copy-assign one element.
// An array may also wrap storage the caller owns (a local or static array): such an array keeps that
// storage for its whole life, can never be reallocated and never frees it.
//
// Every misuse (pushing onto a full array, indexing past the size, front/back/pop of an empty array,
// resizing caller-owned storage) is an assertion failure that stops the program.
#ifndef ZVSDK_ZVLIB_ARRAY_H
#define ZVSDK_ZVLIB_ARRAY_H

#include <assert.h>
#include <stdint.h>
#include <string.h>

#include <utility>

namespace zvArrayUtil
{
    // Reallocates the block that *first (front), *last (back) and *end point into to exactly
    // `capacity` elements of `type_size` bytes, keeping the first min(size, capacity) elements.
    // Shared by every element type so that each instantiation adds no reallocation code.
    void SetCapacity(uint32_t capacity, uint32_t type_size, uintptr_t* first, uintptr_t* last, uintptr_t* end);
}

template <typename T>
class zvArray
{
public:
    zvArray()
    : m_Front(0), m_End(0), m_Back(0), m_UserAllocated(0)
    {
    }

    // Wraps caller-owned storage; the slots are not touched.
    zvArray(T* user_array, uint32_t size, uint32_t capacity)
    {
        assert(user_array != 0);
        assert(size <= capacity);
        m_Front = user_array;
        m_End = user_array + size;
        m_Back = user_array + capacity;
        m_UserAllocated = 1;
    }

    ~zvArray()
    {
        if (!m_UserAllocated && m_Front)
            delete[] (uint8_t*)m_Front;
    }

    // Copying would leave two owners of one block: storage moves between arrays only through Swap.
    zvArray(const zvArray&) = delete;
    zvArray& operator=(const zvArray&) = delete;

    T* Begin() { return m_Front; }
    const T* Begin() const { return m_Front; }
    T* End() { return m_End; }
    const T* End() const { return m_End; }

    T& Front()
    {
        assert(Size() > 0);
        return m_Front[0];
    }
    const T& Front() const
    {
        assert(Size() > 0);
        return m_Front[0];
    }

    T& Back()
    {
        assert(Size() > 0);
        return m_End[-1];
    }
    const T& Back() const
    {
        assert(Size() > 0);
        return m_End[-1];
    }

    uint32_t Size() const { return (uint32_t)(m_End - m_Front); }
    uint32_t Capacity() const { return (uint32_t)(m_Back - m_Front); }
    uint32_t Remaining() const { return (uint32_t)(m_Back - m_End); }
    bool Full() const { return m_End == m_Back; }
    bool Empty() const { return m_End == m_Front; }

    T& operator[](uint32_t i)
    {
        assert(i < Size());
        return m_Front[i];
    }
    const T& operator[](uint32_t i) const
    {
        assert(i < Size());
        return m_Front[i];
    }

    // Every real reallocation moves the elements: pointers into the array become invalid, indices
    // below the new size stay valid.
    void SetCapacity(uint32_t capacity)
    {
        assert(m_UserAllocated == 0 && "SetCapacity is not allowed for user-allocated arrays");
        uintptr_t first = (uintptr_t)m_Front;
        uintptr_t last = (uintptr_t)m_Back;
        uintptr_t end = (uintptr_t)m_End;
        zvArrayUtil::SetCapacity(capacity, (uint32_t)sizeof(T), &first, &last, &end);
        m_Front = (T*)first;
        m_Back = (T*)last;
        m_End = (T*)end;
    }

    void OffsetCapacity(int32_t offset)
    {
        // Unsigned wrap-around gives the 32-bit sum without signed overflow.
        SetCapacity(Capacity() + (uint32_t)offset);
    }

    // New slots keep whatever bytes they held; dropped elements are simply forgotten.
    void SetSize(uint32_t size)
    {
        assert(size <= Capacity());
        m_End = m_Front + size;
    }

    void Push(const T& element)
    {
        assert(Capacity() - Size() > 0);
        *m_End = element;
        ++m_End;
    }

    void PushArray(const T* array, uint32_t count)
    {
        assert(Capacity() - Size() >= count);
        if (count > 0)
            memcpy((void*)m_End, (const void*)array, sizeof(T) * count);
        m_End += count;
    }

    void Pop()
    {
        assert(Size() > 0);
        --m_End;
    }

    // Constant-time removal that does not keep the order: the last element takes the slot.
    T& EraseSwap(uint32_t index)
    {
        assert(index < Size());
        m_Front[index] = *(m_End - 1);
        --m_End;
        assert(m_End >= m_Front);
        return m_Front[index];
    }

    void Swap(zvArray<T>& rhs)
    {
        std::swap(m_Front, rhs.m_Front);
        std::swap(m_End, rhs.m_End);
        std::swap(m_Back, rhs.m_Back);
        uint16_t user_allocated = m_UserAllocated; // a bit-field cannot bind to std::swap
        m_UserAllocated = rhs.m_UserAllocated;
        rhs.m_UserAllocated = user_allocated;
    }

private:
    T*       m_Front;
    T*       m_End;
    T*       m_Back;
    uint16_t m_UserAllocated : 1;
};

#endif
