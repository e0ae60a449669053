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
    // raw they would fill one bucket in sixteen. A bijective mix spreads them over every bucket.
    uint64_t OverlapCacheKey(const void* object)
    {
        uint64_t k = (uint64_t)(uintptr_t)object;
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        return k;
    }

    OverlapCache::OverlapCache(uint32_t trigger_overlap_capacity)
    : m_TriggerOverlapCapacity(trigger_overlap_capacity)
    {
    }

    static void FreeEntry(void*, const uint64_t*, OverlapEntry* entry)
    {
        free(entry->m_Overlaps);
        entry->m_Overlaps = 0;
    }

    OverlapCache::~OverlapCache()
    {
        m_OverlapCache.Iterate<void>(FreeEntry, 0);
    }

    void OverlapCacheInit(OverlapCache* cache)
    {
        cache->m_OverlapCache.SetCapacity(96, 128);
    }

    static bool AddOverlap(OverlapEntry* entry, void* object, bool* out_found, uint32_t capacity)
    {
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
        {
            Overlap& overlap = entry->m_Overlaps[i];
            if (overlap.m_Object == object)
            {
                ++overlap.m_Count;
                if (out_found)
                    *out_found = true;
                return true;
            }
        }
        if (out_found)
            *out_found = false;
        if (entry->m_OverlapCount == capacity)
        {
            ZV_LOG_ERROR("Trigger overlap capacity reached, overlap will not be stored for enter/exit callbacks.");
            return false;
        }
        Overlap& overlap = entry->m_Overlaps[entry->m_OverlapCount++];
        overlap.m_Object = object;
        overlap.m_Count = 1;
        return true;
    }

    static void RemoveOverlap(OverlapEntry* entry, void* object)
    {
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
        {
            if (entry->m_Overlaps[i].m_Object == object)
            {
                entry->m_Overlaps[i] = entry->m_Overlaps[entry->m_OverlapCount - 1];
                --entry->m_OverlapCount;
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
        entry.m_Object = object_a;
        entry.m_UserData = user_data_a;
        entry.m_Group = group_a;
        entry.m_OverlapCount = 0;
        // calloc of 0 elements may return null; keep one element so that a capacity of 0 refuses cleanly.
        uint32_t overlap_capacity = cache->m_TriggerOverlapCapacity;
        entry.m_Overlaps = (Overlap*)calloc(overlap_capacity ? overlap_capacity : 1, sizeof(Overlap));
        AddOverlap(&entry, object_b, 0, overlap_capacity);
        table.Put(OverlapCacheKey(object_a), entry);
    }

    void OverlapCacheReset(OverlapCache* cache)
    {
        cache->m_OverlapCache.Iterate<void>(
            [](void*, const uint64_t*, OverlapEntry* entry) {
                for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
                    entry->m_Overlaps[i].m_Count = 0;
            },
            0);
    }

    void OverlapCacheAdd(OverlapCache* cache, const OverlapCacheAddData& data)
    {
        bool found = false;
        uint32_t capacity = cache->m_TriggerOverlapCapacity;
        zvHashTable64<OverlapEntry>& table = cache->m_OverlapCache;
        OverlapEntry* entry_a = table.Get(OverlapCacheKey(data.m_ObjectA));
        if (entry_a && !AddOverlap(entry_a, data.m_ObjectB, &found, capacity))
            return;
        OverlapEntry* entry_b = table.Get(OverlapCacheKey(data.m_ObjectB));
        if (entry_b && !AddOverlap(entry_b, data.m_ObjectA, &found, capacity))
        {
            if (entry_a)
                RemoveOverlap(entry_a, data.m_ObjectB);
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

    static void PruneOverlap(PruneContext* context, const uint64_t*, OverlapEntry* entry)
    {
        uint32_t i = 0;
        while (i < entry->m_OverlapCount)
        {
            Overlap& overlap = entry->m_Overlaps[i];
            if (overlap.m_Count != 0)
            {
                ++i;
                continue;
            }
            OverlapEntry* other = context->m_Cache->m_OverlapCache.Get(OverlapCacheKey(overlap.m_Object));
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
                RemoveOverlap(other, entry->m_Object);
            entry->m_Overlaps[i] = entry->m_Overlaps[entry->m_OverlapCount - 1];
            --entry->m_OverlapCount;
        }
    }

    void OverlapCachePrune(OverlapCache* cache, const OverlapCachePruneData& data)
    {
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
                RemoveOverlap(partner, object);
        }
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
