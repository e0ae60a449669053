#include "physics/overlap_cache.h"

#include <stdlib.h>
#include <string.h>

#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "PHYSICS"

namespace zvPhysics
{
    OverlapCacheAddData::OverlapCacheAddData() { memset(this, 0, sizeof(*this)); }
    OverlapCachePruneData::OverlapCachePruneData() { memset(this, 0, sizeof(*this)); }

    // The table takes key mod bucket count: object addresses are aligned to 16 bytes or more, so used
    // raw they would fill one bucket in sixteen. A bijective mix spreads them over every bucket, and
    // OverlapCacheObject undoes it (each step is its own inverse or a multiplication by an odd number).
    uint64_t OverlapCacheKey(const void* object)
    {
        uint64_t k = (uint64_t)(uintptr_t)object;
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        return k;
    }

    void* OverlapCacheObject(uint64_t key)
    {
        uint64_t k = key;
        k ^= k >> 33;
        k *= 0x4f74430c22a54005ULL;   // the inverse of the multiplier above, mod 2^64
        k ^= k >> 33;
        return (void*)(uintptr_t)k;
    }

    OverlapCache::OverlapCache(uint32_t trigger_overlap_capacity)
    : m_TriggerOverlapCapacity(trigger_overlap_capacity)
    , m_Step(1)
    , m_LastObject(0)
    , m_LastEntry(0)
    , m_StoredOverlaps(0)
    , m_TouchedOverlaps(0)
    {
    }

    static void FreeArray(void*, const uint64_t*, OverlapEntry* entry)
    {
        free(entry->m_Overlaps);
    }

    OverlapCache::~OverlapCache()
    {
        m_OverlapCache.Iterate(FreeArray, (void*)0);
    }

    void OverlapCacheInit(OverlapCache* cache)
    {
        cache->m_OverlapCache.SetCapacity(96, 128);
    }

    // Finds the object among the entry's overlaps.
    static inline Overlap* FindOverlap(OverlapEntry* entry, void* object)
    {
        Overlap* overlaps = entry->m_Overlaps;
        uint32_t count = entry->m_OverlapCount;
        for (uint32_t i = 0; i < count; ++i)
            if (overlaps[i].m_Object == object)
                return &overlaps[i];
        return 0;
    }

    // The same search, starting where the entry's last one ended and wrapping round (an object is held
    // at most once, so the order of the search does not change its result).
    static inline Overlap* FindOverlapFromHint(OverlapEntry* entry, void* object)
    {
        Overlap* overlaps = entry->m_Overlaps;
        uint32_t count = entry->m_OverlapCount;
        uint32_t start = entry->m_SearchStart < count ? entry->m_SearchStart : 0;
        for (uint32_t n = 0, i = start; n < count; ++n)
        {
            if (overlaps[i].m_Object == object)
            {
                entry->m_SearchStart = (uint16_t)(i + 1 <= 0xffff ? i + 1 : 0);
                return &overlaps[i];
            }
            i = i + 1 == count ? 0 : i + 1;
        }
        return 0;
    }

    // Appends a new overlap, touched once in this step; its mirror is linked by the caller. Null when
    // the entry is full.
    static Overlap* AppendOverlap(OverlapCache* cache, OverlapEntry* entry, void* object)
    {
        uint32_t count = entry->m_OverlapCount;
        if (count == cache->m_TriggerOverlapCapacity)
        {
            ZV_LOG_ERROR("Trigger overlap capacity reached, overlap will not be stored for enter/exit callbacks.");
            return 0;
        }
        Overlap* overlap = &entry->m_Overlaps[count];
        overlap->m_Object = object;
        overlap->m_Count = 1;
        overlap->m_Step = cache->m_Step;
        overlap->m_Mirror = 0;
        entry->m_OverlapCount = count + 1;
        ++cache->m_StoredOverlaps;
        ++cache->m_TouchedOverlaps;
        return overlap;
    }

    // Swap-removes element i and zeroes the slot it leaves; the moved element's mirror learns its new
    // place.
    static void RemoveOverlapAt(OverlapCache* cache, OverlapEntry* entry, uint32_t i)
    {
        Overlap* overlaps = entry->m_Overlaps;
        uint32_t last = entry->m_OverlapCount - 1;
        cache->m_TouchedOverlaps -= OverlapTouchCount(cache, overlaps[i]) != 0;
        --cache->m_StoredOverlaps;
        if (i != last)
        {
            overlaps[i] = overlaps[last];
            if (overlaps[i].m_Mirror)
                overlaps[i].m_Mirror->m_Mirror = &overlaps[i];
        }
        memset(&overlaps[last], 0, sizeof(Overlap));
        entry->m_OverlapCount = last;
    }

    static void RemoveOverlap(OverlapCache* cache, OverlapEntry* entry, void* object)
    {
        Overlap* overlap = FindOverlap(entry, object);
        if (overlap)
            RemoveOverlapAt(cache, entry, (uint32_t)(overlap - entry->m_Overlaps));
    }

    // Makes the entry of object_a holding the single overlap with object_b, and returns that overlap
    // (the array stays where it is when the table is rebuilt).
    static Overlap* AddEntry(OverlapCache* cache, void* object_a, void* user_data_a, void* object_b, uint16_t group_a)
    {
        zvHashTable64<OverlapEntry>& table = cache->m_OverlapCache;
        cache->m_LastObject = 0;
        uint32_t size = table.Size();
        uint32_t capacity = table.Capacity();
        if (size > capacity * 3 / 4)
        {
            capacity += 16;
            table.SetCapacity(capacity * 3 / 4, capacity);
        }
        OverlapEntry entry;
        entry.m_UserData = user_data_a;
        entry.m_Group = group_a;
        entry.m_SearchStart = 0;
        entry.m_OverlapCount = 0;
        // calloc of 0 elements may return null; keep one element so that a capacity of 0 refuses cleanly.
        uint32_t overlap_capacity = cache->m_TriggerOverlapCapacity;
        entry.m_Overlaps = (Overlap*)calloc(overlap_capacity ? overlap_capacity : 1, sizeof(Overlap));
        Overlap* overlap = AppendOverlap(cache, &entry, object_b);
        table.Put(OverlapCacheKey(object_a), entry);
        return overlap;
    }

    static void ResetOverlap(void*, const uint64_t*, OverlapEntry* entry)
    {
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
        {
            entry->m_Overlaps[i].m_Count = 0;
            entry->m_Overlaps[i].m_Step = 0;
        }
    }

    void OverlapCacheReset(OverlapCache* cache)
    {
        // A new step number makes every stored count read as 0. Only when the number wraps do the
        // overlaps need a visit, so that none of them can look touched in the new step.
        if (++cache->m_Step == 0)
        {
            cache->m_OverlapCache.Iterate(ResetOverlap, (void*)0);
            cache->m_Step = 1;
        }
        cache->m_TouchedOverlaps = 0;
    }

    void OverlapCacheAddLookup(OverlapCache* cache, const OverlapCacheAddData& data)
    {
        zvHashTable64<OverlapEntry>& table = cache->m_OverlapCache;
        OverlapEntry* entry_a;
        if (data.m_ObjectA == cache->m_LastObject)
        {
            entry_a = cache->m_LastEntry;
        }
        else
        {
            entry_a = table.Get(OverlapCacheKey(data.m_ObjectA));
            if (entry_a)
            {
                cache->m_LastObject = data.m_ObjectA;
                cache->m_LastEntry = entry_a;
            }
        }
        Overlap* on_a = 0;
        if (entry_a)
        {
            Overlap* stored = FindOverlapFromHint(entry_a, data.m_ObjectB);
            if (stored)
            {
                // A stored pair: its mirror on B's side is counted with it, and it touched before.
                OverlapCacheTouch(cache, stored);
                return;
            }
            on_a = AppendOverlap(cache, entry_a, data.m_ObjectB);
            if (!on_a)
                return;
        }
        // The pair is new on A's side (or A has no entry), so by symmetry it is new on B's side too.
        OverlapEntry* entry_b = table.Get(OverlapCacheKey(data.m_ObjectB));
        Overlap* on_b = 0;
        if (entry_b)
        {
            on_b = AppendOverlap(cache, entry_b, data.m_ObjectA);
            if (!on_b)
            {
                if (entry_a)
                    RemoveOverlapAt(cache, entry_a, entry_a->m_OverlapCount - 1);
                return;
            }
        }
        // AddEntry may rebuild the table, which makes the entry pointers above stale: only the overlap
        // pointers are used past this point.
        if (!entry_a)
            on_a = AddEntry(cache, data.m_ObjectA, data.m_UserDataA, data.m_ObjectB, data.m_GroupA);
        if (!entry_b)
            on_b = AddEntry(cache, data.m_ObjectB, data.m_UserDataB, data.m_ObjectA, data.m_GroupB);
        on_a->m_Mirror = on_b;
        on_b->m_Mirror = on_a;
        if (!data.m_TriggerEnteredCallback)
            return;
        TriggerEnter enter;
        enter.m_UserDataA = data.m_UserDataA;
        enter.m_UserDataB = data.m_UserDataB;
        enter.m_GroupA = data.m_GroupA;
        enter.m_GroupB = data.m_GroupB;
        data.m_TriggerEnteredCallback(enter, data.m_TriggerEnteredUserData);
    }

    struct PruneContext
    {
        TriggerExitedCallback m_Callback;
        void*                 m_UserData;
        OverlapCache*         m_Cache;
    };

    static void PruneOverlap(PruneContext* context, const uint64_t* key, OverlapEntry* entry)
    {
        OverlapCache* cache = context->m_Cache;
        void* object = OverlapCacheObject(*key);
        uint32_t i = 0;
        while (i < entry->m_OverlapCount)
        {
            Overlap& overlap = entry->m_Overlaps[i];
            if (overlap.m_Step == cache->m_Step)
            {
                ++i;
                continue;
            }
            OverlapEntry* other = cache->m_OverlapCache.Get(OverlapCacheKey(overlap.m_Object));
            if (context->m_Callback)
            {
                TriggerExit exit;
                exit.m_UserDataA = entry->m_UserData;
                exit.m_UserDataB = other ? other->m_UserData : 0;
                exit.m_GroupA = entry->m_Group;
                exit.m_GroupB = other ? other->m_Group : 0;
                context->m_Callback(exit, context->m_UserData);
            }
            if (other)
                RemoveOverlap(cache, other, object);
            RemoveOverlapAt(cache, entry, i);
        }
    }

    void OverlapCachePrune(OverlapCache* cache, const OverlapCachePruneData& data)
    {
        // Every stored overlap was touched in this step: nothing to drop, and no visit can report one.
        if (cache->m_TouchedOverlaps == cache->m_StoredOverlaps)
            return;
        PruneContext context;
        context.m_Callback = data.m_TriggerExitedCallback;
        context.m_UserData = data.m_TriggerExitedUserData;
        context.m_Cache = cache;
        cache->m_OverlapCache.Iterate(PruneOverlap, &context);
    }

    void OverlapCacheRemove(OverlapCache* cache, void* object)
    {
        zvHashTable64<OverlapEntry>& table = cache->m_OverlapCache;
        uint64_t key = OverlapCacheKey(object);
        OverlapEntry* entry = table.Get(key);
        if (!entry)
            return;
        cache->m_LastObject = 0;
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
        {
            OverlapEntry* partner = table.Get(OverlapCacheKey(entry->m_Overlaps[i].m_Object));
            if (partner)
                RemoveOverlap(cache, partner, object);
        }
        while (entry->m_OverlapCount > 0)
            RemoveOverlapAt(cache, entry, entry->m_OverlapCount - 1);
        free(entry->m_Overlaps);
        table.Erase(key);
    }

    void OverlapCacheSetUserData(OverlapCache* cache, void* object, void* user_data)
    {
        OverlapEntry* entry = cache->m_OverlapCache.Get(OverlapCacheKey(object));
        if (entry)
            entry->m_UserData = user_data;
    }
}
