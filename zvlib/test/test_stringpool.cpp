/*
 * Checks the string pool through its handle and by reading its pages and table directly. The
 * caller hands in the hash with the text, so most tests use small made-up hashes, and only the
 * bulk test computes real ones. Addresses returned by Add are compared as pointers, because
 * callers may keep them while later texts add pages and grow the table. Each test makes and
 * deletes its own pool.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "expect_assert.h"
#include "zvlib/stringpool.h"
#include "zvsdk/zvlib/hash.h"

// Hashes exactly the bytes that are stored, without the terminator, so adding an equal text again
// must find the first copy.
static const char* AddText(zvStringPool::HPool pool, const std::string& text)
{
    return zvStringPool::Add(pool, text.c_str(), (uint32_t)text.size(), zvHashBufferNoReverse32(text.data(), (uint32_t)text.size()));
}

TEST(StringPool, InternsByHash)
{
    zvStringPool::HPool pool = zvStringPool::New();
    char abc[] = "abc";
    const char* first = zvStringPool::Add(pool, abc, 3, 17);
    EXPECT_NE(abc, first);
    EXPECT_STREQ("abc", first);
    abc[0] = 'x';   // the pool holds its own copy
    EXPECT_EQ(first, zvStringPool::Add(pool, "abc", 3, 17));
    EXPECT_STREQ("abc", first);
    // The hash is the identity: another text under the same hash gets the first copy.
    EXPECT_EQ(first, zvStringPool::Add(pool, "other", 5, 17));

    // The empty text is shared and not stored.
    uint32_t used = pool->m_CurrentPage->m_Current;
    const char* empty = zvStringPool::Add(pool, "", 0, 99);
    EXPECT_STREQ("", empty);
    EXPECT_EQ(used, pool->m_CurrentPage->m_Current);
    // The adds under hash 17 share one entry, and the empty text left none under 99.
    EXPECT_EQ(1u, pool->m_StringTable.Size());
    zvStringPool::Delete(pool);
}

TEST(StringPool, SliceOfALongerText)
{
    zvStringPool::HPool pool = zvStringPool::New();
    const char* text = "profiler.scope";
    // The length ends the slice: text[8] is '.', so the pool has to write the terminator itself.
    EXPECT_STREQ("profiler", zvStringPool::Add(pool, text, 8, 1));
    zvStringPool::Delete(pool);
}

TEST(StringPool, PagesAndTableGrowth)
{
    zvStringPool::HPool pool = zvStringPool::New();
    std::vector<std::string> texts;
    std::vector<const char*> copies;
    for (int i = 0; i < 1200; ++i)
    {
        texts.push_back("scope_name_" + std::to_string(i));
        copies.push_back(AddText(pool, texts.back()));
        // Capacity grows by 512 when full: the first text makes 512, the 513th 1024.
        uint32_t capacity = pool->m_StringTable.Capacity();
        if (i == 0 || i == 511)
        {
            EXPECT_EQ(512u, capacity) << i;
        }
        else if (i == 512)
        {
            EXPECT_EQ(1024u, capacity);
        }
    }
    // 1200 texts exceed 1024, which takes a third step of 512.
    EXPECT_EQ(1536u, pool->m_StringTable.Capacity());
    // About 17 bytes each: several pages, and every earlier address still holds its text.
    int pages = 0;
    for (zvStringPool::Page* p = pool->m_CurrentPage; p; p = p->m_Next)
    {
        EXPECT_LE(p->m_Current, zvStringPool::PAGE_SIZE);
        ++pages;
    }
    // With terminators the texts take 130 + 1260 + 13500 + 3200 = 18090 bytes, more than four
    // pages of 4096.
    EXPECT_GE(pages, 5);
    for (size_t i = 0; i < texts.size(); ++i)
    {
        ASSERT_STREQ(texts[i].c_str(), copies[i]);
        ASSERT_EQ(copies[i], AddText(pool, texts[i]));
    }
    zvStringPool::Delete(pool);
}

TEST(StringPool, PageBoundary)
{
    zvStringPool::HPool pool = zvStringPool::New();
    std::string big(4000, 'a');
    const char* a = zvStringPool::Add(pool, big.c_str(), (uint32_t)big.size(), 1);
    zvStringPool::Page* first = pool->m_CurrentPage;
    std::string fits(94, 'b');   // 4001 + 95 = 4096: exactly fills the page
    const char* b = zvStringPool::Add(pool, fits.c_str(), (uint32_t)fits.size(), 2);
    EXPECT_EQ(first, pool->m_CurrentPage);
    EXPECT_EQ(4096u, first->m_Current);
    EXPECT_EQ(a + 4001, b);
    const char* c = zvStringPool::Add(pool, "c", 1, 3);
    EXPECT_NE(first, pool->m_CurrentPage);
    // The full page stays linked behind the new one, so its texts remain valid.
    EXPECT_EQ(first, pool->m_CurrentPage->m_Next);
    EXPECT_STREQ("c", c);
    EXPECT_EQ(big, a);

    std::string largest(4095, 'z');   // with its terminator, one whole page
    EXPECT_EQ(largest, zvStringPool::Add(pool, largest.c_str(), 4095, 4));
    EXPECT_EQ(4096u, pool->m_CurrentPage->m_Current);
    zvStringPool::Delete(pool);
}

TEST(StringPoolDeathTest, TextTooLong)
{
    zvStringPool::HPool pool = zvStringPool::New();
    std::string text(4096, 'x');
    // 4096 characters and a terminator need 4097 bytes, one more than a page holds.
    ZV_EXPECT_ASSERT(zvStringPool::Add(pool, text.c_str(), 4096, 1), "n <= PAGE_SIZE");
    zvStringPool::Delete(pool);
}
