// ParticleArray: an emitter's particle storage. The interface of zvArray (it never grows by itself, the
// owner sets the capacity), over a block with room in front of the particles as well as behind them, so
// that the draw-order sort can let the particles begin earlier instead of moving all of them back when
// new particles sort before them (see SortParticles).
//
// The block holds Slack() + Capacity() particles; the particles begin Offset() places into it, somewhere
// in [0, Slack()], so that Capacity() - Size() more always fit behind them. All
// members zero is the empty array without storage (emitters are zero-filled).
#ifndef PARTICLE_PARTICLE_ARRAY_H
#define PARTICLE_PARTICLE_ARRAY_H

#include <assert.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

namespace zvParticle
{
    template <typename T>
    class ParticleArray
    {
    public:
        ParticleArray()
        : m_Block(0), m_Front(0), m_End(0), m_Capacity(0), m_Slack(0)
        {
        }

        ~ParticleArray() { free(m_Block); }

        ParticleArray(const ParticleArray&) = delete;
        ParticleArray& operator=(const ParticleArray&) = delete;

        // The room kept in front for `capacity` particles.
        static uint32_t SlackFor(uint32_t capacity)
        {
            return capacity == 0 ? 0 : (capacity / 4 < 64 ? 64 : capacity / 4);
        }

        T* Begin() { return m_Front; }
        const T* Begin() const { return m_Front; }
        T* End() { return m_End; }
        const T* End() const { return m_End; }

        T& Front()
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
        uint32_t Capacity() const { return m_Capacity; }
        uint32_t Remaining() const { return m_Capacity - Size(); }
        bool Full() const { return Size() == m_Capacity; }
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

        // The whole block, and where the particles begin in it.
        T* Block() { return m_Block; }
        uint32_t Slack() const { return m_Slack; }
        uint32_t Offset() const { return (uint32_t)(m_Front - m_Block); }
        // Lets the particles begin at `offset` (at most Slack()), the size unchanged; moves nothing, so the
        // caller has put them there.
        void SetOffset(uint32_t offset)
        {
            assert(offset <= m_Slack);
            uint32_t size = Size();
            m_Front = m_Block + offset;
            m_End = m_Front + size;
        }

        // Reallocates to room for exactly `capacity` particles (and its slack in front), keeping the first
        // min(size, capacity); they begin at the end of the slack. Pointers into the array become invalid.
        void SetCapacity(uint32_t capacity)
        {
            uint32_t size = Size() < capacity ? Size() : capacity;
            if (capacity == 0)
            {
                free(m_Block);
                m_Block = m_Front = m_End = 0;
                m_Capacity = m_Slack = 0;
                return;
            }
            uint32_t slack = SlackFor(capacity);
            size_t bytes = sizeof(T) * ((size_t)slack + capacity);
            // aligned_alloc wants a multiple of the alignment.
            T* block = (T*)aligned_alloc(64, (bytes + 63) & ~(size_t)63);
            if (!block)
                abort();
            if (size > 0)
                memcpy((void*)(block + slack), (const void*)m_Front, sizeof(T) * size);
            free(m_Block);
            m_Block = block;
            m_Front = block + slack;
            m_End = m_Front + size;
            m_Capacity = capacity;
            m_Slack = slack;
        }

        // New slots keep whatever bytes they held; dropped particles are simply forgotten.
        void SetSize(uint32_t size)
        {
            assert(size <= m_Capacity);
            m_End = m_Front + size;
        }

        void Push(const T& element)
        {
            assert(Remaining() > 0);
            *m_End = element;
            ++m_End;
        }

        void Swap(ParticleArray& rhs)
        {
            std::swap(m_Block, rhs.m_Block);
            std::swap(m_Front, rhs.m_Front);
            std::swap(m_End, rhs.m_End);
            std::swap(m_Capacity, rhs.m_Capacity);
            std::swap(m_Slack, rhs.m_Slack);
        }

    private:
        T*       m_Block;
        T*       m_Front;
        T*       m_End;
        uint32_t m_Capacity;
        uint32_t m_Slack;
    };
}

#endif
