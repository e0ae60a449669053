#include <vector>

#include <gtest/gtest.h>

#include "physics/overlap_cache.h"
#include "zvlib/test/log_capture.h"

using namespace zvPhysics;

namespace
{
    struct Events
    {
        std::vector<TriggerEnter> m_Enters;
        std::vector<TriggerExit>  m_Exits;
        static void OnEnter(const TriggerEnter& e, void* self) { ((Events*)self)->m_Enters.push_back(e); }
        static void OnExit(const TriggerExit& e, void* self) { ((Events*)self)->m_Exits.push_back(e); }
    };

    // Objects and owners are plain addresses: the cache never dereferences them.
    void* Obj(uintptr_t i) { return (void*)(0x1000 + i * 16); }
    void* Owner(uintptr_t i) { return (void*)(0x900000 + i * 16); }

    struct Cache
    {
        explicit Cache(uint32_t capacity = 16) : m_Cache(capacity) { OverlapCacheInit(&m_Cache); }
        ~Cache()
        {
            // Every object is removed before its world goes.
            for (uintptr_t i = 0; i < 200; ++i)
                OverlapCacheRemove(&m_Cache, Obj(i));
        }
        void Add(uintptr_t a, uintptr_t b)
        {
            OverlapCacheAddData data;
            data.m_TriggerEnteredCallback = Events::OnEnter;
            data.m_TriggerEnteredUserData = &m_Events;
            data.m_ObjectA = Obj(a);
            data.m_UserDataA = Owner(a);
            data.m_ObjectB = Obj(b);
            data.m_UserDataB = Owner(b);
            data.m_GroupA = (uint16_t)(a + 1);
            data.m_GroupB = (uint16_t)(b + 1);
            OverlapCacheAdd(&m_Cache, data);
        }
        void Prune(bool with_callback = true)
        {
            OverlapCachePruneData data;
            data.m_TriggerExitedCallback = with_callback ? Events::OnExit : 0;
            data.m_TriggerExitedUserData = &m_Events;
            OverlapCachePrune(&m_Cache, data);
        }
        // One step: reset, the touching pairs, prune.
        void Step(const std::vector<std::pair<uintptr_t, uintptr_t>>& pairs, bool with_exit = true)
        {
            OverlapCacheReset(&m_Cache);
            for (const auto& p : pairs)
                Add(p.first, p.second);
            Prune(with_exit);
        }
        uint32_t Count(uintptr_t object)
        {
            OverlapEntry* entry = m_Cache.m_OverlapCache.Get(OverlapCacheKey(Obj(object)));
            return entry ? entry->m_OverlapCount : 0;
        }
        uint32_t TouchCount(uintptr_t object, uintptr_t other)
        {
            OverlapEntry* entry = m_Cache.m_OverlapCache.Get(OverlapCacheKey(Obj(object)));
            for (uint32_t i = 0; entry && i < entry->m_OverlapCount; ++i)
                if (entry->m_Overlaps[i].m_Object == Obj(other))
                    return OverlapTouchCount(&m_Cache, entry->m_Overlaps[i]);
            return 0;
        }
        OverlapCache m_Cache;
        Events       m_Events;
    };
}

TEST(OverlapCache, EnterOnceWhileTouchingExitOnceAfter)
{
    Cache cache;
    for (int step = 0; step < 3; ++step)
        cache.Step({ { 0, 1 } });
    ASSERT_EQ(cache.m_Events.m_Enters.size(), 1u);
    EXPECT_EQ(cache.m_Events.m_Exits.size(), 0u);
    const TriggerEnter& enter = cache.m_Events.m_Enters[0];
    EXPECT_EQ(enter.m_UserDataA, Owner(0));
    EXPECT_EQ(enter.m_UserDataB, Owner(1));
    EXPECT_EQ(enter.m_GroupA, 1);
    EXPECT_EQ(enter.m_GroupB, 2);

    cache.Step({});
    ASSERT_EQ(cache.m_Events.m_Exits.size(), 1u);
    const TriggerExit& exit = cache.m_Events.m_Exits[0];
    // A is whichever entry the table visits first; the pair is reported once either way.
    bool ab = exit.m_UserDataA == Owner(0) && exit.m_UserDataB == Owner(1) && exit.m_GroupA == 1 && exit.m_GroupB == 2;
    bool ba = exit.m_UserDataA == Owner(1) && exit.m_UserDataB == Owner(0) && exit.m_GroupA == 2 && exit.m_GroupB == 1;
    EXPECT_TRUE(ab || ba);
    EXPECT_EQ(cache.Count(0), 0u);
    EXPECT_EQ(cache.Count(1), 0u);

    cache.Step({});
    EXPECT_EQ(cache.m_Events.m_Exits.size(), 1u);
}

TEST(OverlapCache, PairReportedTwiceInOneStepCountsTwiceOnBothSides)
{
    Cache cache;
    OverlapCacheReset(&cache.m_Cache);
    cache.Add(0, 1);
    cache.Add(1, 0);
    EXPECT_EQ(cache.m_Events.m_Enters.size(), 1u);
    EXPECT_EQ(cache.TouchCount(0, 1), 2u);
    EXPECT_EQ(cache.TouchCount(1, 0), 2u);
    cache.Prune();
    EXPECT_EQ(cache.m_Events.m_Exits.size(), 0u);
}

TEST(OverlapCache, BothSidesStayInStepAcrossRemovalsInTheMiddle)
{
    Cache cache;
    std::vector<std::pair<uintptr_t, uintptr_t>> all;
    for (uintptr_t i = 1; i <= 6; ++i)
        all.push_back({ 0, i });
    cache.Step(all);
    // Dropping 2 and 4 moves later overlaps into their slots on 0's side.
    cache.Step({ { 0, 1 }, { 0, 3 }, { 0, 5 }, { 0, 6 } });
    EXPECT_EQ(cache.m_Events.m_Exits.size(), 2u);
    EXPECT_EQ(cache.Count(0), 4u);
    // Every pair twice, in another order and with the roles swapped for some.
    OverlapCacheReset(&cache.m_Cache);
    for (uintptr_t i = 6; i >= 1; --i)
        cache.Add(i, 0);
    for (uintptr_t i = 1; i <= 6; ++i)
        cache.Add(0, i);
    EXPECT_EQ(cache.m_Events.m_Enters.size(), 8u);
    for (uintptr_t i = 1; i <= 6; ++i)
    {
        EXPECT_EQ(cache.TouchCount(0, i), 2u) << i;
        EXPECT_EQ(cache.TouchCount(i, 0), 2u) << i;
    }
    cache.Prune();
    // A reset alone makes every count read 0.
    OverlapCacheReset(&cache.m_Cache);
    EXPECT_EQ(cache.TouchCount(0, 3), 0u);
    EXPECT_EQ(cache.TouchCount(3, 0), 0u);
    cache.Prune();
    EXPECT_EQ(cache.m_Events.m_Exits.size(), 8u);
    EXPECT_EQ(cache.Count(0), 0u);
}

// Touch counts belong to a step number: when it wraps, a pair last touched long ago must not look
// touched in the new step.
TEST(OverlapCache, StepNumberWrapForgetsOldTouches)
{
    Cache cache;
    cache.m_Cache.m_Step = 0;
    cache.Step({ { 0, 1 } });   // the pair is touched in step 1
    cache.m_Cache.m_Step = 0xffffffffu;
    cache.Step({});             // the step number wraps and starts again at 1
    EXPECT_EQ(cache.m_Events.m_Exits.size(), 1u);
    EXPECT_EQ(cache.Count(0), 0u);
    EXPECT_EQ(cache.Count(1), 0u);
    cache.Step({ { 1, 0 } });
    EXPECT_EQ(cache.m_Events.m_Enters.size(), 2u);
    EXPECT_EQ(cache.TouchCount(0, 1), 1u);
}

TEST(OverlapCache, CapacityRefusesTheOverflowingOverlapOnly)
{
    struct Case { uint32_t capacity; uint32_t partners; uint32_t stored; };
    const Case cases[] = { { 16, 16, 16 }, { 16, 17, 16 }, { 1, 2, 1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        zvLib::SetDebugMode(true);
        Cache cache(c.capacity);
        std::vector<std::pair<uintptr_t, uintptr_t>> pairs;
        for (uintptr_t i = 1; i <= c.partners; ++i)
            pairs.push_back({ 0, i });
        LogCapture log;
        cache.Step(pairs);
        cache.Step(pairs);
        EXPECT_EQ(cache.m_Events.m_Enters.size(), c.stored);
        EXPECT_EQ(cache.Count(0), c.stored);
        // One error line per refused add, every step, and the refused partner keeps no half of the pair.
        uint32_t errors = 0;
        for (const std::string& line : log.Lines())
            errors += line.find("Trigger overlap capacity reached") != std::string::npos;
        EXPECT_EQ(errors, 2 * (c.partners - c.stored));
        if (c.partners > c.stored)
            EXPECT_EQ(cache.Count(c.partners), 0u);
        cache.Step({});
        EXPECT_EQ(cache.m_Events.m_Exits.size(), c.stored);
    }
}

TEST(OverlapCache, FullSecondSideTakesBackTheFirst)
{
    Cache cache(1);
    cache.Step({ { 1, 2 }, { 0, 3 } });
    cache.Step({ { 1, 2 } });   // 0 keeps an empty entry with room; 2 is full
    OverlapCacheReset(&cache.m_Cache);
    cache.Add(1, 2);
    cache.Add(0, 2);            // stored on 0's side first, refused by 2, taken back from 0
    cache.Prune();
    EXPECT_EQ(cache.Count(0), 0u);
    EXPECT_EQ(cache.TouchCount(2, 0), 0u);
    EXPECT_EQ(cache.TouchCount(2, 1), 1u);
    EXPECT_EQ(cache.m_Events.m_Enters.size(), 2u);
}

TEST(OverlapCache, TableGrowsBySixteenAboveThreeQuarters)
{
    Cache cache(4);
    OverlapCacheReset(&cache.m_Cache);
    // Pairs (i, i+1) of distinct objects: each pair adds two entries.
    uint32_t added = 0;
    uintptr_t next = 0;
    while (added < 96)
    {
        cache.Add(next, next + 1);
        next += 2;
        added += 2;
    }
    ASSERT_EQ(cache.m_Cache.m_OverlapCache.Size(), 96u);
    cache.Add(next, 199);   // entries 97 and 98
    EXPECT_EQ(cache.m_Cache.m_OverlapCache.Size(), 98u);
    EXPECT_EQ(cache.m_Cache.m_OverlapCache.Capacity(), 144u);
    // Existing overlaps survive the rebuild.
    EXPECT_EQ(cache.TouchCount(0, 1), 1u);
    EXPECT_EQ(cache.TouchCount(199, next), 1u);
    OverlapCacheRemove(&cache.m_Cache, Obj(199));
}

TEST(OverlapCache, RemoveForgetsWithoutExitsAndNullExitStillPrunes)
{
    Cache cache;
    cache.Step({ { 0, 1 }, { 0, 2 }, { 0, 3 } });
    OverlapCacheRemove(&cache.m_Cache, Obj(0));
    for (uintptr_t i = 1; i <= 3; ++i)
        EXPECT_EQ(cache.Count(i), 0u);
    cache.Step({});
    EXPECT_EQ(cache.m_Events.m_Exits.size(), 0u);
    OverlapCacheRemove(&cache.m_Cache, Obj(42));   // never added: no-op

    cache.Step({ { 4, 5 } });
    cache.Step({}, false);
    EXPECT_EQ(cache.Count(4), 0u);
    EXPECT_EQ(cache.Count(5), 0u);
    EXPECT_EQ(cache.m_Events.m_Exits.size(), 0u);
}
