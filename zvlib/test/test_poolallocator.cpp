/*
 * Checks a pool allocator by looking into its state: the tests walk the page list from
 * m_CurrentPage through m_Next and read a page's m_Current as the number of bytes handed out from
 * it. Blocks are never given back one by one; Delete ends the tests and takes the whole pool.
 */
#include "zvlib/poolallocator.h"

#include <string.h>

#include <gtest/gtest.h>

#include "expect_assert.h"

// A new page goes to the front of the list, so m_Next leads to older pages.
static uint32_t PageCount(zvPoolAllocator::HPool pool)
{
    uint32_t count = 0;
    for (zvPoolAllocator::Page* page = pool->m_CurrentPage; page; page = page->m_Next)
        ++count;
    return count;
}

TEST(PoolAllocator, PagesFillThenANewOneStarts)
{
    zvPoolAllocator::HPool pool = zvPoolAllocator::New(4096);
    EXPECT_EQ(1u, PageCount(pool));
    uint8_t* a = (uint8_t*)zvPoolAllocator::Alloc(pool, 4000);
    uint8_t* b = (uint8_t*)zvPoolAllocator::Alloc(pool, 96); // exactly fills the first page
    EXPECT_EQ(a + 4000, b);
    EXPECT_EQ(1u, PageCount(pool));
    // 4000 + 96 used up all 4096 bytes, so these 100 open a second page.
    uint8_t* c = (uint8_t*)zvPoolAllocator::Alloc(pool, 100);
    EXPECT_EQ(2u, PageCount(pool));
    EXPECT_EQ(100u, pool->m_CurrentPage->m_Current);
    memset(a, 1, 4000); // every block is writable (ASan checks the bounds)
    memset(b, 2, 96);
    memset(c, 3, 100);
    EXPECT_EQ(1, a[3999]);
    zvPoolAllocator::Delete(pool);
}

TEST(PoolAllocator, SecondBlockStartsAPageWhenItDoesNotFit)
{
    zvPoolAllocator::HPool pool = zvPoolAllocator::New(4096);
    zvPoolAllocator::Alloc(pool, 4000);
    zvPoolAllocator::Alloc(pool, 100);
    EXPECT_EQ(2u, PageCount(pool));
    EXPECT_EQ(4000u, pool->m_CurrentPage->m_Next->m_Current); // the old page's tail stays unused
    zvPoolAllocator::Delete(pool);
}

TEST(PoolAllocator, WholePageFitsOnAFreshPage)
{
    zvPoolAllocator::HPool pool = zvPoolAllocator::New(4096);
    void* block = zvPoolAllocator::Alloc(pool, 4096);
    memset(block, 0, 4096);
    EXPECT_EQ(1u, PageCount(pool));
    zvPoolAllocator::Delete(pool);
}

TEST(PoolAllocator, Duplicate)
{
    zvPoolAllocator::HPool pool = zvPoolAllocator::New(64);
    char* empty = zvPoolAllocator::Duplicate(pool, "");
    EXPECT_STREQ("", empty);
    // The empty string still takes one byte for its terminator.
    EXPECT_EQ(1u, pool->m_CurrentPage->m_Current);
    char* text = zvPoolAllocator::Duplicate(pool, "etag-1234");
    EXPECT_STREQ("etag-1234", text);
    EXPECT_EQ(empty + 1, text); // packed byte by byte, no padding
    zvPoolAllocator::Delete(pool);
    zvPoolAllocator::Delete(nullptr);
}

TEST(PoolAllocatorDeathTest, RequestLargerThanAPage)
{
    zvPoolAllocator::HPool pool = zvPoolAllocator::New(4096);
    // A block cannot span pages, so one byte above the page size asserts, while 4096 fits exactly.
    ZV_EXPECT_ASSERT(zvPoolAllocator::Alloc(pool, 4097), "size <= pool->m_PageSize");
    zvPoolAllocator::Delete(pool);
}
