// Aligned allocation, for data that must sit on a 16-byte or wider boundary (typed buffers, loaded
// message blocks, archives). May be called from any thread.
#ifndef ZVLIB_MEMORY_H
#define ZVLIB_MEMORY_H

#include <stdint.h>

namespace zvMemory
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVAL = -1, // alignment 0, odd, not a power of two or not a multiple of the pointer size
        RESULT_NOMEM = -2,
    };

    // On success *memory points to `size` uninitialised bytes aligned to `alignment`; on failure it is
    // left untouched.
    Result AlignedMalloc(void** memory, uint32_t alignment, uint32_t size);
    // A block for a large buffer that is written or read whole every frame (vertex staging): from
    // HUGE_PAGE_SIZE up it is aligned to that size, its length rounded up to a multiple of it, and the
    // kernel is asked to back it with huge pages, which spares the thousands of page-table walks of
    // touching it in small pages each frame. Smaller blocks are plain 64-byte aligned ones. The advice
    // is only advice: the block is usable whether or not the kernel takes it. Freed with AlignedFree.
    static const uint32_t HUGE_PAGE_SIZE = 2u << 20;
    Result LargeBufferMalloc(void** memory, uint32_t size);
    // Releases a block from AlignedMalloc or LargeBufferMalloc; null is allowed.
    void AlignedFree(void* memory);
}

#endif
