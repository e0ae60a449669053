#include "zvlib/memory.h"

#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

// Under ASan a refused allocation should come back as null, not stop the program, and 1 GiB is the
// most it hands out at once, so that the shortage case below really runs short.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

struct AlignCase
{
    uint32_t         m_Alignment;
    zvMemory::Result m_Expect;
};

static const AlignCase kAlignCases[] = {
    { 0, zvMemory::RESULT_INVAL },
    { 1, zvMemory::RESULT_INVAL },  // odd
    { 3, zvMemory::RESULT_INVAL },  // odd
    { 4, zvMemory::RESULT_INVAL },  // below the pointer size: the system refuses it
    { 24, zvMemory::RESULT_INVAL }, // not a power of two
    { 8, zvMemory::RESULT_OK },
    { 16, zvMemory::RESULT_OK },
    { 64, zvMemory::RESULT_OK },
    { 4096, zvMemory::RESULT_OK },
};

TEST(Memory, AlignedMalloc)
{
    for (const AlignCase& c : kAlignCases)
    {
        SCOPED_TRACE(c.m_Alignment);
        void* sentinel = (void*)0x1234;
        void* block = sentinel;
        ASSERT_EQ(c.m_Expect, zvMemory::AlignedMalloc(&block, c.m_Alignment, 100));
        if (c.m_Expect != zvMemory::RESULT_OK)
        {
            EXPECT_EQ(sentinel, block); // nothing was allocated
            continue;
        }
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0u, (uintptr_t)block % c.m_Alignment);
        memset(block, 0xab, 100); // the whole block is usable (ASan checks the bounds)
        zvMemory::AlignedFree(block);
    }
    zvMemory::AlignedFree(nullptr);
}

TEST(Memory, ShortOfMemory)
{
    // 4 GiB - 1 bytes at once: beyond ASan's limit above; without ASan the system may well give it.
    void* block = nullptr;
    zvMemory::Result r = zvMemory::AlignedMalloc(&block, 16, 0xffffffffu);
    if (r == zvMemory::RESULT_OK)
    {
        zvMemory::AlignedFree(block);
        GTEST_SKIP() << "the system handed out 4 GiB";
    }
    EXPECT_EQ(zvMemory::RESULT_NOMEM, r);
    EXPECT_EQ(nullptr, block);
}
