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
    , m_StoredOverlaps(0)
    , m_TouchedOverlaps(0)
    {
    }

    OverlapCache::~OverlapCache()
    {
        for (uint32_t i = 0; i < m_Arrays.Size(); ++i)
            free(m_Arrays[i]);
    }

    void OverlapCacheInit(OverlapCache* cache)
    {
        cache->m_OverlapCache.SetCapacity(96, 128);
    }

    static bool AddOverlap(OverlapCache* cache, OverlapEntry* entry, void* object, bool* out_found)
    {
        Overlap* overlaps = entry->m_Overlaps;
        uint32_t count = entry->m_OverlapCount;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (overlaps[i].m_Object == object)
            {
                cache->m_TouchedOverlaps += overlaps[i].m_Count == 0;
                ++overlaps[i].m_Count;
                if (out_found)
                    *out_found = true;
                return true;
            }
        }
        if (out_found)
            *out_found = false;
        if (count == cache->m_TriggerOverlapCapacity)
        {
            ZV_LOG_ERROR("Trigger overlap capacity reached, overlap will not be stored for enter/exit callbacks.");
            return false;
        }
        overlaps[count].m_Object = object;
        overlaps[count].m_Count = 1;
        entry->m_OverlapCount = count + 1;
        ++cache->m_StoredOverlaps;
        ++cache->m_TouchedOverlaps;
        return true;
    }

    // Swap-removes element i and zeroes the slot it leaves.
    static void RemoveOverlapAt(OverlapCache* cache, OverlapEntry* entry, uint32_t i)
    {
        Overlap* overlaps = entry->m_Overlaps;
        uint32_t last = entry->m_OverlapCount - 1;
        cache->m_TouchedOverlaps -= overlaps[i].m_Count != 0;
        --cache->m_StoredOverlaps;
        overlaps[i] = overlaps[last];
        overlaps[last].m_Object = 0;
        overlaps[last].m_Count = 0;
        entry->m_OverlapCount = last;
    }

    static void RemoveOverlap(OverlapCache* cache, OverlapEntry* entry, void* object)
    {
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
        {
            if (entry->m_Overlaps[i].m_Object == object)
            {
                RemoveOverlapAt(cache, entry, i);
                return;
            }
        }
    }

    static void AddEntry(OverlapCache* cache, void* object_a, void* user_data_a, void* object_b, uint16_t group_a)
    {
        zvHashTable64<OverlapEntry>& table = cache->m_OverlapCache;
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
        entry.m_OverlapCount = 0;
        // calloc of 0 elements may return null; keep one element so that a capacity of 0 refuses cleanly.
        uint32_t overlap_capacity = cache->m_TriggerOverlapCapacity;
        entry.m_Overlaps = (Overlap*)calloc(overlap_capacity ? overlap_capacity : 1, sizeof(Overlap));
        if (cache->m_Arrays.Full())
        {
            uint32_t grow = cache->m_Arrays.Capacity() / 2 + 16;
            cache->m_Arrays.OffsetCapacity((int32_t)grow);
            cache->m_ArrayObjects.OffsetCapacity((int32_t)grow);
        }
        entry.m_ArrayIndex = cache->m_Arrays.Size();
        cache->m_Arrays.Push(entry.m_Overlaps);
        cache->m_ArrayObjects.Push(object_a);
        AddOverlap(cache, &entry, object_b, 0);
        table.Put(OverlapCacheKey(object_a), entry);
    }

    void OverlapCacheReset(OverlapCache* cache)
    {
        // Order does not matter here: the arrays are walked as they lie in memory, and the zeroed slots
        // past the used ones end each array.
        uint32_t capacity = cache->m_TriggerOverlapCapacity;
        Overlap** arrays = cache->m_Arrays.Begin();
        uint32_t array_count = cache->m_Arrays.Size();
        for (uint32_t a = 0; a < array_count; ++a)
        {
            Overlap* overlaps = arrays[a];
            for (uint32_t i = 0; i < capacity && overlaps[i].m_Object; ++i)
                overlaps[i].m_Count = 0;
        }
        cache->m_TouchedOverlaps = 0;
    }

    void OverlapCacheAdd(OverlapCache* cache, const OverlapCacheAddData& data)
    {
        bool found = false;
        zvHashTable64<OverlapEntry>& table = cache->m_OverlapCache;
        OverlapEntry* entry_a = table.Get(OverlapCacheKey(data.m_ObjectA));
        if (entry_a && !AddOverlap(cache, entry_a, data.m_ObjectB, &found))
            return;
        OverlapEntry* entry_b = table.Get(OverlapCacheKey(data.m_ObjectB));
        if (entry_b && !AddOverlap(cache, entry_b, data.m_ObjectA, &found))
        {
            if (entry_a)
                RemoveOverlap(cache, entry_a, data.m_ObjectB);
            return;
        }
        // AddEntry may rebuild the table, which makes the entry pointers above stale: they are not used
        // past this point.
        if (!entry_a)
            AddEntry(cache, data.m_ObjectA, data.m_UserDataA, data.m_ObjectB, data.m_GroupA);
        if (!entry_b)
            AddEntry(cache, data.m_ObjectB, data.m_UserDataB, data.m_ObjectA, data.m_GroupB);
        if (found || !data.m_TriggerEnteredCallback)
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
            if (overlap.m_Count != 0)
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
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
        {
            OverlapEntry* partner = table.Get(OverlapCacheKey(entry->m_Overlaps[i].m_Object));
            if (partner)
                RemoveOverlap(cache, partner, object);
        }
        while (entry->m_OverlapCount > 0)
            RemoveOverlapAt(cache, entry, entry->m_OverlapCount - 1);
        // The last array takes the freed place in the list; its entry learns the new position.
        uint32_t index = entry->m_ArrayIndex;
        free(entry->m_Overlaps);
        cache->m_Arrays.EraseSwap(index);
        void* moved = cache->m_ArrayObjects.EraseSwap(index);
        if (index < cache->m_Arrays.Size())
            table.Get(OverlapCacheKey(moved))->m_ArrayIndex = index;
        table.Erase(key);
    }

    void OverlapCacheSetUserData(OverlapCache* cache, void* object, void* user_data)
    {
        OverlapEntry* entry = cache->m_OverlapCache.Get(OverlapCacheKey(object));
        if (entry)
            entry->m_UserData = user_data;
    }
}
