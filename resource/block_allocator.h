// A small allocator for the short-lived byte buffers of one owner (a preloader keeps the file bytes of
// resources that wait for their dependencies here). Requests are carved from at most eight 16 KiB
// blocks, growing from both ends of a block, so buffers freed roughly first-in first-out or last-in
// first-out keep a block reusable; large requests, and any that find no room, go to the heap.
//
// Every allocation is preceded by a 2-byte header naming its block (0 to 7) or 8 for the heap. Not
// thread-safe: one context belongs to one owner.
#ifndef RESOURCE_BLOCK_ALLOCATOR_H
#define RESOURCE_BLOCK_ALLOCATOR_H

#include <stdint.h>

namespace zvBlockAllocator
{
    static const uint32_t BLOCK_SIZE = 16384;
    // Blocks per context, the first inside the context; the value also marks a heap allocation.
    static const uint32_t MAX_BLOCK_COUNT = 8;
    // Allocations whose rounded size is above this go to the heap.
    static const uint32_t BLOCK_ALLOCATION_THRESHOLD = 8192;
    static const uint32_t BLOCK_ALLOCATION_ALIGNEMENT = 2;

    struct BlockData
    {
        uint32_t m_AllocationCount; // live allocations in the block
        uint32_t m_LowWaterMark;    // offset of the lowest used byte
        uint32_t m_HighWaterMark;   // offset one past the highest used byte
    };

    struct Block
    {
        uint8_t m_Data[BLOCK_SIZE];
    };

    struct Context
    {
        BlockData m_BlockDatas[MAX_BLOCK_COUNT];
        Block*    m_Blocks[MAX_BLOCK_COUNT]; // entry 0 always points at m_InitialBlock
        Block     m_InitialBlock;
    };
    typedef Context* HContext;

    HContext CreateContext();
    // Never fails short of the heap failing.
    void* Allocate(HContext context, uint32_t size);
    // size must be the size given to Allocate.
    void Free(HContext context, void* data, uint32_t size);
    // Every allocation must be freed first. A null context is ignored.
    void DeleteContext(HContext context);
}

#endif
