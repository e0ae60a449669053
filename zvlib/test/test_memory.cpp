#include "zvlib/memory.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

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

// The VmFlags line of the mapping that holds `address`, from /proc/self/smaps ("" when not found).
static std::string MappingFlags(const void* address)
{
    FILE* f = fopen("/proc/self/smaps", "r");
    if (!f)
        return "";
    char line[512];
    bool inside = false;
    std::string flags;
    while (fgets(line, sizeof(line), f))
    {
        unsigned long long begin, end;
        char dash;
        if (sscanf(line, "%llx%c%llx", &begin, &dash, &end) == 3 && dash == '-')
            inside = (uintptr_t)address >= begin && (uintptr_t)address < end;
        else if (inside && strncmp(line, "VmFlags:", 8) == 0)
        {
            flags = line + 8;
            break;
        }
    }
    fclose(f);
    return flags;
}

TEST(Memory, LargeBufferMalloc)
{
    const uint32_t huge = zvMemory::HUGE_PAGE_SIZE;
    // Below the huge page size a plain block; from it up, huge-page aligned blocks with the advice given
    // over their whole length (the last page of an odd size included).
    const uint32_t sizes[] = { 1, 100000, huge - 1, huge, huge + 1, 13824000 };
    for (uint32_t size : sizes)
    {
        SCOPED_TRACE(size);
        void* block = nullptr;
        ASSERT_EQ(zvMemory::RESULT_OK, zvMemory::LargeBufferMalloc(&block, size));
        ASSERT_NE(nullptr, block);
        memset(block, 0x5a, size); // every byte is usable (ASan checks the bounds)
        if (size < huge)
        {
            EXPECT_EQ(0u, (uintptr_t)block % 64);
        }
        else
        {
            EXPECT_EQ(0u, (uintptr_t)block % huge);
            // "hg": the mapping carries the advice (it is not there on a kernel built without huge pages).
            if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0)
            {
                EXPECT_NE(std::string::npos, MappingFlags(block).find(" hg")) << MappingFlags(block);
                EXPECT_NE(std::string::npos, MappingFlags((const char*)block + size - 1).find(" hg"));
            }
        }
        zvMemory::AlignedFree(block);
    }
    // 4 GiB - 1 bytes round up to 4 GiB: beyond ASan's limit above; the block stays untouched on refusal.
    void* sentinel = (void*)0x1234;
    void* large = sentinel;
    zvMemory::Result r = zvMemory::LargeBufferMalloc(&large, 0xffffffffu);
    if (r == zvMemory::RESULT_OK)
        zvMemory::AlignedFree(large);
    else
    {
        EXPECT_EQ(zvMemory::RESULT_NOMEM, r);
        EXPECT_EQ(sentinel, large);
    }
}
