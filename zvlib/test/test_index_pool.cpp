#include "zvlib/index_pool.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "expect_assert.h"

static std::vector<uint32_t> PopAll(zvIndexPool32& pool)
{
    std::vector<uint32_t> out;
    while (pool.Remaining() > 0)
        out.push_back(pool.Pop());
    return out;
}

// Free-list cases of the index pool. Operations: "p" pops, "uN" pushes N back, "gN" grows to N,
// "c" clears; the pool starts with capacity 4 and the test then pops every remaining index.
struct FreeListCase
{
    const char*           m_Ops;
    std::vector<uint32_t> m_Remaining;
};

static const FreeListCase kFreeListCases[] = {
    { "", { 0, 1, 2, 3 } },
    { "p p p u2", { 2, 3 } },                 // the index given back is the next one out
    { "p p p u0 u2", { 2, 0, 3 } },           // last in, first out
    { "p p g8", { 2, 3, 4, 5, 6, 7 } },       // old free indices first, then the new ones ascending
    { "p p p u1 g6", { 1, 3, 4, 5 } },
    { "p p p p u3 u0 u1 c", { 0, 1, 2, 3 } }, // clear restores ascending order
};

TEST(IndexPool, FreeListOrder)
{
    for (const FreeListCase& c : kFreeListCases)
    {
        SCOPED_TRACE(c.m_Ops);
        zvIndexPool32 pool;
        pool.SetCapacity(4);
        for (const char* p = c.m_Ops; *p; ++p)
        {
            if (*p == 'p')
                pool.Pop();
            else if (*p == 'u')
                pool.Push((uint32_t)strtoul(p + 1, 0, 10));
            else if (*p == 'g')
                pool.SetCapacity((uint32_t)strtoul(p + 1, 0, 10));
            else if (*p == 'c')
                pool.Clear();
        }
        EXPECT_EQ(c.m_Remaining, PopAll(pool));
    }
}

TEST(IndexPool, Counts)
{
    zvIndexPool16 pool;
    pool.SetCapacity(4);
    EXPECT_EQ(4u, pool.Capacity());
    EXPECT_EQ(4u, pool.Remaining());
    pool.Pop();
    pool.Pop();
    EXPECT_EQ(2u, pool.Size());
    EXPECT_EQ(2u, pool.Remaining());
    pool.SetCapacity(8);
    EXPECT_EQ(2u, pool.Size());
    EXPECT_EQ(6u, pool.Remaining());
}

static void CollectIndex(std::vector<uint32_t>* out, uint32_t index)
{
    out->push_back(index);
}

TEST(IndexPool, IterateRemaining)
{
    zvIndexPool32 pool;
    pool.SetCapacity(4);
    pool.Pop();
    pool.Pop();
    std::vector<uint32_t> visited;
    pool.IterateRemaining(&CollectIndex, &visited);
    EXPECT_EQ((std::vector<uint32_t>{ 2, 3 }), visited);
}

TEST(IndexPool, CallerOwnedStorage)
{
    uint16_t storage[5] = { 9, 9, 9, 9, 9 };
    {
        zvIndexPool16 pool(storage, 5);
        EXPECT_EQ(5u, pool.Capacity());
        for (uint16_t i = 0; i < 5; ++i)
            EXPECT_EQ(i, pool.Pop());
    }
    EXPECT_EQ(4u, storage[4]); // still there after destruction (ASan would report a stack free)
}

TEST(IndexPool, EightBitPoolHoldsAtMost255)
{
    zvIndexPool8 pool;
    pool.SetCapacity(255);
    EXPECT_EQ(255u, pool.Capacity());
    uint32_t last = 0;
    while (pool.Remaining())
        last = pool.Pop();
    EXPECT_EQ(254u, last);
    static_assert(sizeof(pool.Capacity()) == 1, "the capacity is stored in 8 bits");
}

// Random pops and pushes against a std::vector used as a stack of free indices.
TEST(IndexPool, ModelAgainstVector)
{
    std::mt19937 rng(7);
    zvIndexPool32 pool;
    pool.SetCapacity(3);
    std::vector<uint32_t> free_model = { 2, 1, 0 }; // back() is the next Pop
    std::vector<uint32_t> used;
    for (int step = 0; step < 20000; ++step)
    {
        uint32_t op = rng() % 7;
        if (op < 3 && pool.Remaining())
        {
            uint32_t index = pool.Pop();
            ASSERT_EQ(free_model.back(), index);
            free_model.pop_back();
            used.push_back(index);
        }
        else if (op < 6 && !used.empty())
        {
            uint32_t i = rng() % used.size();
            uint32_t index = used[i];
            used[i] = used.back();
            used.pop_back();
            pool.Push(index);
            free_model.push_back(index);
        }
        else if (op == 6 && pool.Capacity() < 200)
        {
            uint32_t old_capacity = pool.Capacity();
            uint32_t capacity = old_capacity + rng() % 5;
            pool.SetCapacity(capacity);
            // New indices go behind the old free ones, handed out in ascending order.
            std::vector<uint32_t> fresh;
            for (uint32_t i = capacity; i > old_capacity; --i)
                fresh.push_back(i - 1);
            free_model.insert(free_model.begin(), fresh.begin(), fresh.end());
        }
        ASSERT_EQ(used.size(), pool.Size());
        ASSERT_EQ(free_model.size(), pool.Remaining());
    }
}

TEST(IndexPoolDeathTest, Misuse)
{
    const zvMisuseCase cases[] = {
        { "pop past capacity", [] { zvIndexPool32 p; p.SetCapacity(4); for (int i = 0; i < 5; ++i) p.Pop(); }, "m_Size < m_Capacity" },
        { "shrink", [] { zvIndexPool32 p; p.SetCapacity(4); p.SetCapacity(3); }, "capacity >= m_Capacity" },
        { "pop without storage", [] { zvIndexPool32 p; p.Pop(); }, "m_Pool" },
        { "push without storage", [] { zvIndexPool32 p; p.Push(0); }, "m_Pool" },
        { "push with nothing out", [] { zvIndexPool32 p; p.SetCapacity(2); p.Push(0); }, "m_Size != 0 && m_Size <= m_Capacity" },
        { "iterate without storage", [] { zvIndexPool32 p; int c; p.IterateRemaining(+[](int*, uint32_t) {}, &c); }, "m_Pool" },
        { "grow caller storage", [] { uint8_t s[2]; zvIndexPool8 p(s, 2); p.SetCapacity(4); }, "SetCapacity is not allowed for user-allocated pools" },
    };
    zvExpectMisuse(cases);
}
