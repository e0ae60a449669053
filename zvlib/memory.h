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
    // Releases a block from AlignedMalloc; null is allowed.
    void AlignedFree(void* memory);
}

#endif
