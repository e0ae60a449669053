// The block allocator: where allocations land (block or heap, which end of a block) and how freeing
// gives space back.
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "resource/block_allocator.h"
#include "zvlib/test/expect_assert.h"

using namespace zvBlockAllocator;

namespace
{
    uint16_t Header(void* data)
    {
        uint16_t header;
        memcpy(&header, (uint8_t*)data - 2, 2);
        return header;
    }

    uint32_t Offset(HContext context, void* data)
    {
        return (uint32_t)((uint8_t*)data - 2 - context->m_Blocks[Header(data)]->m_Data);
    }

    struct Allocator : ::testing::Test
    {
        void SetUp() override { m_Context = CreateContext(); }
        void TearDown() override { DeleteContext(m_Context); }
        HContext m_Context;
    };
}

TEST_F(Allocator, PlacementBySize)
{
    struct Case { uint32_t size; uint16_t header; uint32_t high; };
    static const Case cases[] = {
        { 0, 0, 2 },          // the header alone
        { 1, 0, 4 },          // 3 bytes rounded up to 4
        { 8190, 0, 8192 },    // exactly the threshold: still a block
        { 8191, 8, 0 },       // 8194 bytes: the heap
        { 100000, 8, 0 },
    };
    for (const Case& c : cases)
    {
        void* data = Allocate(m_Context, c.size);
        ASSERT_TRUE(data);
        EXPECT_EQ(c.header, Header(data)) << c.size;
        memset(data, 0xab, c.size); // the caller owns every byte it asked for
        EXPECT_EQ(c.high, m_Context->m_BlockDatas[0].m_HighWaterMark) << c.size;
        Free(m_Context, data, c.size);
        EXPECT_EQ(0u, m_Context->m_BlockDatas[0].m_AllocationCount);
        EXPECT_EQ(0u, m_Context->m_BlockDatas[0].m_HighWaterMark) << "an emptied block starts over";
    }
}

TEST_F(Allocator, FullBlockOpensAnotherAndReturnsIt)
{
    void* a = Allocate(m_Context, 8000);
    void* b = Allocate(m_Context, 8000);
    EXPECT_EQ(0, Header(a));
    EXPECT_EQ(0, Header(b));
    EXPECT_EQ(16004u, m_Context->m_BlockDatas[0].m_HighWaterMark);
    void* c = Allocate(m_Context, 8000);
    EXPECT_EQ(1, Header(c));
    ASSERT_TRUE(m_Context->m_Blocks[1]);
    Free(m_Context, c, 8000);
    EXPECT_EQ(0, m_Context->m_Blocks[1]) << "an emptied block other than the first goes back to the heap";
    Free(m_Context, a, 8000);
    Free(m_Context, b, 8000);
}

TEST_F(Allocator, AllBlocksFullGoesToTheHeap)
{
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < 2 * MAX_BLOCK_COUNT; ++i)
        blocks.push_back(Allocate(m_Context, 8000));
    for (uint32_t i = 0; i < 2 * MAX_BLOCK_COUNT; ++i)
        EXPECT_EQ(i / 2, Header(blocks[i]));
    // 380 bytes are left at the top of each block: 400 fit nowhere.
    void* overflow = Allocate(m_Context, 400);
    EXPECT_EQ(8, Header(overflow));
    Free(m_Context, overflow, 400);
    void* small = Allocate(m_Context, 370);
    EXPECT_EQ(0, Header(small));
    Free(m_Context, small, 370);
    for (uint32_t i = 0; i < blocks.size(); ++i)
        Free(m_Context, blocks[i], 8000);
    for (uint32_t i = 1; i < MAX_BLOCK_COUNT; ++i)
        EXPECT_EQ(0, m_Context->m_Blocks[i]);
}

TEST_F(Allocator, FreeingAtEitherEndGivesSpaceBack)
{
    void* first = Allocate(m_Context, 98);   // 100 bytes at 0
    void* middle = Allocate(m_Context, 98);  // at 100
    void* last = Allocate(m_Context, 98);    // at 200
    BlockData& data = m_Context->m_BlockDatas[0];
    EXPECT_EQ(300u, data.m_HighWaterMark);

    Free(m_Context, first, 98);
    EXPECT_EQ(100u, data.m_LowWaterMark);
    // Fits below the low mark: placed there.
    void* below = Allocate(m_Context, 48);
    EXPECT_EQ(50u, Offset(m_Context, below));
    EXPECT_EQ(50u, data.m_LowWaterMark);

    // A middle allocation only lowers the count.
    Free(m_Context, middle, 98);
    EXPECT_EQ(50u, data.m_LowWaterMark);
    EXPECT_EQ(300u, data.m_HighWaterMark);
    EXPECT_EQ(2u, data.m_AllocationCount);

    Free(m_Context, last, 98);
    EXPECT_EQ(200u, data.m_HighWaterMark);
    Free(m_Context, below, 48);
    EXPECT_EQ(0u, data.m_AllocationCount);
}

TEST_F(Allocator, EmptiedFirstBlockIsWhollyReusable)
{
    // With marks kept after emptying, a block whose allocations were freed out of order would keep only
    // the room below low and above high; an emptied block has all 16384 bytes again.
    void* a = Allocate(m_Context, 6000);
    void* b = Allocate(m_Context, 6000);
    void* c = Allocate(m_Context, 2000);
    Free(m_Context, b, 6000); // middle
    Free(m_Context, a, 6000); // low moves up to b's old place only... 
    Free(m_Context, c, 2000); // ...and the block is empty
    BlockData& data = m_Context->m_BlockDatas[0];
    EXPECT_EQ(0u, data.m_LowWaterMark);
    EXPECT_EQ(0u, data.m_HighWaterMark);
    void* big1 = Allocate(m_Context, 8000);
    void* big2 = Allocate(m_Context, 8000);
    EXPECT_EQ(0, Header(big1));
    EXPECT_EQ(0, Header(big2)) << "the whole first block is free again";
    EXPECT_EQ(0, m_Context->m_Blocks[1]);
    Free(m_Context, big1, 8000);
    Free(m_Context, big2, 8000);
}

TEST_F(Allocator, FirstInFirstOutStreamStaysInBlocks)
{
    // A long stream of buffers, a few alive at a time and freed in the order they were taken, never
    // reaches the heap: blocks that empty start over.
    std::vector<std::pair<void*, uint32_t>> live;
    uint16_t highest = 0;
    for (uint32_t i = 0; i < 1000; ++i)
    {
        uint32_t size = 200 + (i * 37) % 1500;
        live.push_back(std::make_pair(Allocate(m_Context, size), size));
        ASSERT_LT(Header(live.back().first), 8) << i;
        highest = std::max(highest, Header(live.back().first));
        if (live.size() > 4)
        {
            Free(m_Context, live.front().first, live.front().second);
            live.erase(live.begin());
        }
    }
    for (auto& allocation : live)
        Free(m_Context, allocation.first, allocation.second);
    EXPECT_LE(highest, 2);
    for (uint32_t i = 1; i < MAX_BLOCK_COUNT; ++i)
        EXPECT_EQ(0, m_Context->m_Blocks[i]);
}

TEST_F(Allocator, MisuseIsAnAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const zvMisuseCase cases[] = {
        { "delete with an allocation",
          [] { HContext c = CreateContext(); Allocate(c, 10); DeleteContext(c); },
          "context->m_BlockDatas[0].m_AllocationCount == 0" },
        { "delete with a second block",
          [] { HContext c = CreateContext(); Allocate(c, 8000); Allocate(c, 8000); void* x = Allocate(c, 8000);
               (void)x; c->m_BlockDatas[0].m_AllocationCount = 0; DeleteContext(c); },
          "context->m_Blocks[i] == 0x0" },
        { "free of a block index above 8",
          [] { HContext c = CreateContext(); uint8_t fake[4] = { 9, 0, 0, 0 }; Free(c, fake + 2, 2); },
          "block_index < MAX_BLOCK_COUNT" },
        { "free of an absent block",
          [] { HContext c = CreateContext(); uint8_t fake[4] = { 3, 0, 0, 0 }; Free(c, fake + 2, 2); },
          "block != 0x0" },
        { "free twice",
          [] { HContext c = CreateContext(); void* x = Allocate(c, 10); Free(c, x, 10); Free(c, x, 10); },
          "block_data->m_AllocationCount > 0" },
    };
    zvExpectMisuse(cases);
    DeleteContext(0); // ignored
}
