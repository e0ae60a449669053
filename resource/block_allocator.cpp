// Allocations come from below a block's low mark or from its high mark upward; freeing the lowest or
// highest one returns its space at once, a middle one only when its block empties.
#include "resource/block_allocator.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

namespace zvBlockAllocator
{
    // Small allocations are carved from a limited set of fixed-size blocks; large ones, and those
    // that find no room, go to malloc. A two-byte index in front of the caller's memory tells Free
    // where it came from, without a search. Each block keeps a live count and a used region
    // between its two marks. Sizes are not stored, so Free must get the same size as Allocate did.
    static const uint32_t HEADER_SIZE = sizeof(uint16_t);
    // One past the last valid block index, so it cannot be mistaken for a real block.
    static const uint16_t HEAP_BLOCK_INDEX = (uint16_t)MAX_BLOCK_COUNT;

    static uint32_t RoundedSize(uint32_t size)
    {
        uint32_t with_header = size + HEADER_SIZE;
        // The mask needs a power-of-two alignment. If that were 16, a size of 20 would become 22
        // with the header and round up to 32.
        return (with_header + BLOCK_ALLOCATION_ALIGNEMENT - 1) & ~(BLOCK_ALLOCATION_ALIGNEMENT - 1);
    }

    // Writes the block index in front of the caller's bytes and returns them.
    static void* Place(uint8_t* at, uint16_t block_index)
    {
        memcpy(at, &block_index, HEADER_SIZE);
        return at + HEADER_SIZE;
    }

    static void* HeapAllocate(uint32_t size)
    {
        uint8_t* memory = (uint8_t*)malloc((size_t)size + HEADER_SIZE);
        return Place(memory, HEAP_BLOCK_INDEX);
    }

    HContext CreateContext()
    {
        Context* context = (Context*)malloc(sizeof(Context));
        memset(context->m_BlockDatas, 0, sizeof(context->m_BlockDatas));
        memset(context->m_Blocks, 0, sizeof(context->m_Blocks));
        context->m_Blocks[0] = &context->m_InitialBlock;
        return context;
    }

    void* Allocate(HContext context, uint32_t size)
    {
        uint32_t rounded = RoundedSize(size);
        // The limit applies to the rounded size and must not exceed BLOCK_SIZE, because a new
        // block takes its first allocation without a check.
        if (rounded > BLOCK_ALLOCATION_THRESHOLD)
            return HeapAllocate(size);

        // Existing blocks are all tried before a new one is made in the lowest empty slot.
        uint32_t first_absent = MAX_BLOCK_COUNT;
        for (uint32_t i = 0; i < MAX_BLOCK_COUNT; ++i)
        {
            Block* block = context->m_Blocks[i];
            if (!block)
            {
                if (first_absent == MAX_BLOCK_COUNT)
                    first_absent = i;
                continue;
            }
            BlockData& data = context->m_BlockDatas[i];
            // Room below the low mark comes from earlier frees. With the mark at 64, a rounded 32
            // is placed at offset 32, which becomes the new mark.
            if (data.m_LowWaterMark >= rounded)
            {
                data.m_LowWaterMark -= rounded;
                ++data.m_AllocationCount;
                return Place(block->m_Data + data.m_LowWaterMark, (uint16_t)i);
            }
            if (data.m_HighWaterMark + rounded <= BLOCK_SIZE)
            {
                ++data.m_AllocationCount;
                void* result = Place(block->m_Data + data.m_HighWaterMark, (uint16_t)i);
                data.m_HighWaterMark += rounded;
                return result;
            }
        }

        if (first_absent == MAX_BLOCK_COUNT)
            return HeapAllocate(size);
        Block* block = (Block*)malloc(sizeof(Block));
        context->m_Blocks[first_absent] = block;
        BlockData& data = context->m_BlockDatas[first_absent];
        data.m_AllocationCount = 1;
        data.m_LowWaterMark = 0;
        data.m_HighWaterMark = rounded;
        return Place(block->m_Data, (uint16_t)first_absent);
    }

    void Free(HContext context, void* data, uint32_t size)
    {
        uint8_t* header = (uint8_t*)data - HEADER_SIZE;
        uint16_t block_index;
        memcpy(&block_index, header, HEADER_SIZE);
        if (block_index == HEAP_BLOCK_INDEX)
        {
            free(header);
            return;
        }

        assert(block_index < MAX_BLOCK_COUNT);
        Block* block = context->m_Blocks[block_index];
        assert(block != 0x0);
        BlockData* block_data = &context->m_BlockDatas[block_index];
        assert(block_data->m_AllocationCount > 0);
        --block_data->m_AllocationCount;

        if (block_data->m_AllocationCount == 0)
        {
            // An empty block has no used region: its whole space is free again. Block 0 lives inside
            // the context and stays; the others go back to the heap.
            block_data->m_LowWaterMark = 0;
            block_data->m_HighWaterMark = 0;
            if (block_index != 0)
            {
                free(block);
                context->m_Blocks[block_index] = 0;
            }
            return;
        }

        uint32_t offset = (uint32_t)(header - block->m_Data);
        uint32_t rounded = RoundedSize(size);
        // Of three 32-byte allocations at 0, 32 and 64, freeing the first moves the low mark to 32
        // and freeing the last moves the high mark to 64. If the middle one goes first, neither
        // mark moves, and its space stays unused until the block empties.
        if (offset == block_data->m_LowWaterMark)
            block_data->m_LowWaterMark += rounded;
        else if (offset + rounded == block_data->m_HighWaterMark)
            block_data->m_HighWaterMark -= rounded;
    }

    void DeleteContext(HContext context)
    {
        if (!context)
            return;
        // Block allocations must all be freed by now. Those from malloc are not tracked by the
        // context and do not show here.
        assert(context->m_BlockDatas[0].m_AllocationCount == 0);
        for (uint32_t i = 1; i < MAX_BLOCK_COUNT; ++i)
            assert(context->m_Blocks[i] == 0x0);
        free(context);
    }
}
