/*
 * Tests a pool that keeps its live objects packed at the front of an array while callers hold ids
 * that stay valid when objects move. Freeing moves the last object into the gap and updates the
 * table from id to physical slot, so the tests look into the pool's arrays as well as through its
 * methods. Fixed cases pin down single moves, clearing, growth and misuse; a long random run then
 * compares the pool with a simple map.
 */
#include "zvlib/object_pool.h"

#include <map>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "expect_assert.h"

struct Obj
{
    uint32_t m_Tag;
    uint32_t m_Payload[3];
};

// The payload follows from the tag, so a partly copied object can be told: tag 2 gives 6, 10 and
// 14.
static Obj MakeObj(uint32_t tag) { return Obj{ tag, { tag * 3, tag * 5, tag * 7 } }; }

TEST(ObjectPool, FreeMovesTheLastObjectAndKeepsIds)
{
    zvObjectPool<Obj> pool;
    pool.SetCapacity(3);
    EXPECT_EQ(3u, pool.Capacity());
    for (uint32_t expect = 0; expect < 3; ++expect)
    {
        uint32_t id = pool.Alloc();
        ASSERT_EQ(expect, id);
        Obj o = MakeObj(100 + id);
        pool.Set(id, o);
        EXPECT_EQ(&pool.m_Objects[id], &pool.Get(id)); // physical slot = id at first
    }
    EXPECT_TRUE(pool.Full());

    // Three objects are live, so the one in slot 2 fills slot 0, while id 1 keeps its slot.
    pool.Free(0, false);
    EXPECT_EQ(2u, pool.m_Objects.Size());
    EXPECT_EQ(&pool.m_Objects[0], &pool.Get(2)); // id 2 moved into slot 0
    EXPECT_EQ(102u, pool.Get(2).m_Tag);
    EXPECT_EQ(101u, pool.Get(1).m_Tag);

    // The id comes from the free list but the slot from the end of the packed array, so from here
    // on id 0 and its slot differ.
    uint32_t id = pool.Alloc();
    EXPECT_EQ(0u, id);                         // the freed id comes back
    EXPECT_EQ(&pool.m_Objects[2], &pool.Get(0)); // in physical slot 2
}

TEST(ObjectPool, FreeOfLastSlotTouchesNothingElse)
{
    zvObjectPool<Obj> pool;
    pool.SetCapacity(4);
    for (uint32_t i = 0; i < 3; ++i)
    {
        uint32_t id = pool.Alloc();
        Obj o = MakeObj(id);
        pool.Set(id, o);
    }
    // Id 2 sits in the last slot, so there is nothing to move and the other entries must keep
    // their slots.
    pool.Free(2, false);
    EXPECT_EQ(&pool.m_Objects[0], &pool.Get(0));
    EXPECT_EQ(&pool.m_Objects[1], &pool.Get(1));
    EXPECT_EQ(0u, pool.m_Entries[0].m_Physical);
    EXPECT_EQ(1u, pool.m_Entries[1].m_Physical);
    EXPECT_EQ(2u, pool.m_Objects.Size());
}

TEST(ObjectPool, FreeWithClear)
{
    zvObjectPool<Obj> pool;
    pool.SetCapacity(3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        uint32_t id = pool.Alloc();
        Obj o = MakeObj(id + 1);
        pool.Set(id, o);
    }
    pool.Free(0, true); // zeroed, then overwritten by the last object
    EXPECT_EQ(3u, pool.Get(2).m_Tag);
    pool.Free(1, true); // object 1 is now the last: its vacated slot stays zeroed
    // The size is now 1, so slot 1 lies past the end and is reached by pointer instead of by
    // index.
    Obj* slot = pool.m_Objects.Begin() + 1;
    EXPECT_EQ(0u, slot->m_Tag);
    EXPECT_EQ(0u, slot->m_Payload[2]);
}

TEST(ObjectPool, GrowKeepsIds)
{
    zvObjectPool<Obj> pool;
    pool.SetCapacity(2);
    uint32_t a = pool.Alloc();
    uint32_t b = pool.Alloc();
    Obj oa = MakeObj(1), ob = MakeObj(2);
    pool.Set(a, oa);
    pool.Set(b, ob);
    // Freed before growing, so both the moved object b and the free id a have to survive the new
    // capacity.
    pool.Free(a, false);
    pool.SetCapacity(5);
    EXPECT_EQ(5u, pool.Capacity());
    EXPECT_EQ(2u, pool.Get(b).m_Tag);
    EXPECT_EQ(a, pool.Alloc()); // the free list survives growth
    EXPECT_EQ(2u, pool.Alloc());
}

TEST(ObjectPoolDeathTest, Misuse)
{
    // Each case builds its own pool, so none depends on another. The shrink case has no objects at
    // all: the limit is the capacity, not the number in use.
    const zvMisuseCase cases[] = {
        { "alloc when full", [] { zvObjectPool<Obj> p; p.SetCapacity(1); p.Alloc(); p.Alloc(); }, "size <= Capacity()" },
        { "alloc without capacity", [] { zvObjectPool<Obj> p; p.Alloc(); }, "size <= Capacity()" },
        { "shrink", [] { zvObjectPool<Obj> p; p.SetCapacity(4); p.SetCapacity(2); }, "capacity >= m_Objects.Capacity()" },
        { "free unknown id", [] { zvObjectPool<Obj> p; p.SetCapacity(4); p.Alloc(); p.Free(3, false); }, "i < Size()" },
        { "get unknown id", [] { zvObjectPool<Obj> p; p.SetCapacity(4); p.Get(0); }, "i < Size()" },
    };
    zvExpectMisuse(cases);
}

// Random allocations and frees against std::map from id to object: every live id keeps its object,
// the dense array holds exactly the live objects and freed ids are reused last in, first out.
TEST(ObjectPool, ModelAgainstMap)
{
    // The fixed seed gives the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(99);
    zvObjectPool<Obj> pool;
    pool.SetCapacity(64);
    std::map<uint32_t, uint32_t> model; // id -> tag
    std::vector<uint32_t> freed;
    uint32_t next_tag = 1;
    for (int step = 0; step < 20000; ++step)
    {
        // An even draw on a full pool falls through to a free; an odd draw on an empty pool does
        // nothing.
        if (rng() % 2 == 0 && !pool.Full())
        {
            uint32_t id = pool.Alloc();
            if (!freed.empty())
            {
                ASSERT_EQ(freed.back(), id);
                freed.pop_back();
            }
            else
            {
                // With no freed ids waiting, the live ids run from 0 without gaps, so the next new
                // one equals their count: with 0, 1 and 2 live it is 3.
                ASSERT_EQ(model.size(), id);
            }
            Obj o = MakeObj(next_tag);
            pool.Set(id, o);
            // Tags are never reused, so a tag identifies one allocation even when its id has been
            // used before.
            model[id] = next_tag++;
        }
        else if (!model.empty())
        {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            pool.Free(it->first, rng() % 2 == 0);
            // The id is read from the iterator here, before the erase below makes the iterator
            // invalid.
            freed.push_back(it->first);
            model.erase(it);
        }
        ASSERT_EQ(model.size(), pool.m_Objects.Size());
        if (step % 97 == 0)
        {
            // Frees shuffle the packed order, so the tags are compared without regard to position;
            // a multiset still shows an object that is present twice.
            std::multiset<uint32_t> dense, expected;
            for (uint32_t i = 0; i < pool.m_Objects.Size(); ++i)
                dense.insert(pool.m_Objects[i].m_Tag);
            for (auto& kv : model)
            {
                ASSERT_EQ(kv.second, pool.Get(kv.first).m_Tag);
                // The last payload word shows that the whole object moved, not just its tag.
                ASSERT_EQ(kv.second * 7, pool.Get(kv.first).m_Payload[2]);
                expected.insert(kv.second);
            }
            ASSERT_EQ(expected, dense);
        }
    }
}
