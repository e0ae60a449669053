// Counts the heap allocations of a test binary: the C allocation functions are wrapped at link time
// (see alloc_count.cmake, included from the test's own .cmake) and operator new is replaced with one
// that goes through the wrapped malloc. Include it in exactly one source of the binary.
//
//   uint64_t before = zvTestAllocations();
//   ... code that must not allocate ...
//   EXPECT_EQ(before, zvTestAllocations());
#ifndef ZVLIB_TEST_ALLOC_COUNT_H
#define ZVLIB_TEST_ALLOC_COUNT_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <new>

// Each wrapped allocation call adds one to a single atomic counter and then passes its arguments
// on unchanged to the real allocator. The replaced operator new calls malloc or posix_memalign by
// their plain names, so those wrappers do the counting for it. Frees are not counted and nothing
// resets the total, so a test compares two readings.
static uint64_t g_TestAllocations = 0;

static inline uint64_t zvTestAllocations()
{
    return __atomic_load_n(&g_TestAllocations, __ATOMIC_SEQ_CST);
}

static inline void zvTestCountAllocation()
{
    // Atomic because threads may allocate at the same time, and a plain increment could lose
    // counts.
    __atomic_add_fetch(&g_TestAllocations, 1, __ATOMIC_SEQ_CST);
}

// C linkage keeps the names unmangled, as the linker's wrap option needs to pair __wrap_malloc and
// __real_malloc with malloc.
extern "C"
{
    void* __real_malloc(size_t size);
    void* __real_calloc(size_t count, size_t size);
    void* __real_realloc(void* ptr, size_t size);
    int   __real_posix_memalign(void** out, size_t alignment, size_t size);
    void* __real_aligned_alloc(size_t alignment, size_t size);

    void* __wrap_malloc(size_t size)
    {
        zvTestCountAllocation();
        return __real_malloc(size);
    }
    void* __wrap_calloc(size_t count, size_t size)
    {
        zvTestCountAllocation();
        return __real_calloc(count, size);
    }
    void* __wrap_realloc(void* ptr, size_t size)
    {
        // Counts each call, even one that resizes the block in place.
        zvTestCountAllocation();
        return __real_realloc(ptr, size);
    }
    int __wrap_posix_memalign(void** out, size_t alignment, size_t size)
    {
        zvTestCountAllocation();
        return __real_posix_memalign(out, alignment, size);
    }
    void* __wrap_aligned_alloc(size_t alignment, size_t size)
    {
        zvTestCountAllocation();
        return __real_aligned_alloc(alignment, size);
    }
}

static void* zvTestNew(size_t size)
{
    // malloc(0) may return null, which would be mistaken for exhaustion and throw, so an empty
    // request asks for one byte.
    void* p = malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

static void* zvTestNewAligned(size_t size, std::align_val_t alignment)
{
    void* p = 0;
    // posix_memalign rejects alignments below the size of a pointer: with 8-byte pointers 4
    // becomes 8, while 64 stays 64.
    size_t a = (size_t)alignment < sizeof(void*) ? sizeof(void*) : (size_t)alignment;
    if (posix_memalign(&p, a, size ? size : 1) != 0)
        throw std::bad_alloc();
    return p;
}

void* operator new(size_t size) { return zvTestNew(size); }
void* operator new[](size_t size) { return zvTestNew(size); }
// Calls malloc directly, since an exception from zvTestNew would end the program inside a noexcept
// function.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new(size_t size, std::align_val_t alignment) { return zvTestNewAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return zvTestNewAligned(size, alignment); }
// Memory from both malloc and posix_memalign is released with free, so each form of delete can
// ignore size and alignment.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }

#endif
