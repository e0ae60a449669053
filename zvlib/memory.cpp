#include "zvlib/memory.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>

namespace zvMemory
{
    Result AlignedMalloc(void** memory, uint32_t alignment, uint32_t size)
    {
        if (alignment == 0 || (alignment & 1) != 0)
            return RESULT_INVAL;
        // The system's own rule for posix_memalign, checked here so that every allocator (sanitizers
        // abort on a bad alignment instead of returning EINVAL) gives the same answer.
        if ((alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0)
            return RESULT_INVAL;
        void* block = 0;
        int ret = posix_memalign(&block, alignment, size);
        if (ret == EINVAL)
            return RESULT_INVAL;
        if (ret != 0)
            return RESULT_NOMEM;
        *memory = block;
        return RESULT_OK;
    }

    Result LargeBufferMalloc(void** memory, uint32_t size)
    {
        if (size < HUGE_PAGE_SIZE)
            return AlignedMalloc(memory, 64, size);
        size_t length = ((size_t)size + HUGE_PAGE_SIZE - 1) & ~(size_t)(HUGE_PAGE_SIZE - 1);
        void* block = 0;
        if (posix_memalign(&block, HUGE_PAGE_SIZE, length) != 0)
            return RESULT_NOMEM;
        // Before the first touch, so that the first faults already take whole huge pages.
        madvise(block, length, MADV_HUGEPAGE);
        *memory = block;
        return RESULT_OK;
    }

    void AlignedFree(void* memory)
    {
        free(memory);
    }
}
