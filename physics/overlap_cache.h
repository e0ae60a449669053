// The trigger overlap cache: turns the per-step list of touching trigger pairs into enter and exit
// events. Each world owns one and drives it once per step: OverlapCacheReset, OverlapCacheAdd for every
// touching sensor pair, OverlapCachePrune. Objects are opaque pointers (the physics engine's bodies);
// the cache never calls into the engines.
//
// Overlaps are symmetric: when A's entry lists B, B's entry lists A with the same touch count. Each
// entry holds a fixed array of m_TriggerOverlapCapacity overlaps allocated once; a full entry refuses
// new overlaps with an error line, and such a pair never reports enter or exit.
//
// Speed: the reset only starts a new step number; a touch count belongs to the step its overlap was
// last touched in and reads as 0 in any later one (OverlapTouchCount), so no array is visited. Each
// overlap knows its mirror on the partner's side, so a pair already stored is counted on both sides
// without looking up the partner. The prune visits the table only when some stored overlap went
// untouched in the step (it keeps counts of the stored and the touched overlaps).
#ifndef ZV_PHYSICS_OVERLAP_CACHE_H
#define ZV_PHYSICS_OVERLAP_CACHE_H

#include <stdint.h>

#include "physics/physics.h"
#include "zvlib/hashtable.h"

namespace zvPhysics
{
    struct Overlap
    {
        void*    m_Object;   // the other collision object
        uint32_t m_Count;    // times the pair was reported touching in step m_Step
        uint32_t m_Step;     // the cache step of the last touch; an older one means a count of 0
        Overlap* m_Mirror;   // the same pair in the other object's array (arrays never move)
    };

    struct OverlapEntry
    {
        void*    m_UserData;
        Overlap* m_Overlaps;       // m_TriggerOverlapCapacity elements, used ones packed at the front
        uint32_t m_OverlapCount;
        uint16_t m_Group;
        // Where OverlapCacheAdd starts its search: just past the overlap it found last. The touching
        // pairs come in much the same order every step, so the search usually ends at once.
        uint16_t m_SearchStart;
    };

    struct OverlapCacheAddData
    {
        OverlapCacheAddData();
        TriggerEnteredCallback m_TriggerEnteredCallback;
        void*                  m_TriggerEnteredUserData;
        void*                  m_ObjectA;
        void*                  m_UserDataA;
        void*                  m_ObjectB;
        void*                  m_UserDataB;
        uint16_t               m_GroupA;
        uint16_t               m_GroupB;
    };

    struct OverlapCachePruneData
    {
        OverlapCachePruneData();
        TriggerExitedCallback m_TriggerExitedCallback;
        void*                 m_TriggerExitedUserData;
    };

    struct OverlapCache
    {
        explicit OverlapCache(uint32_t trigger_overlap_capacity);
        // Frees the table storage; entries are released by OverlapCacheRemove (every object is removed
        // before its world goes), and the arrays of any left over are freed here too.
        ~OverlapCache();
        OverlapCache(const OverlapCache&) = delete;
        OverlapCache& operator=(const OverlapCache&) = delete;

        // Keyed by the object pointer mixed into a well-spread 64-bit key (OverlapCacheKey).
        zvHashTable64<OverlapEntry> m_OverlapCache;
        uint32_t                    m_TriggerOverlapCapacity;
        uint32_t                    m_Step;              // the current step, counted by the reset
        // The entry last found for an object A of OverlapCacheAdd (the step reports the pairs of one
        // trigger together); forgotten whenever an entry is made or removed, as entries may move then.
        void*                       m_LastObject;
        OverlapEntry*               m_LastEntry;
        uint32_t                    m_StoredOverlaps;    // used array elements, both sides of each pair
        uint32_t                    m_TouchedOverlaps;   // those with a touch count above 0
    };

    // The table key of an object, and back.
    uint64_t OverlapCacheKey(const void* object);
    void*    OverlapCacheObject(uint64_t key);
    // 96 buckets, 128 entries; the table grows by 16 entries when more than three quarters full.
    void OverlapCacheInit(OverlapCache* cache);
    void OverlapCacheReset(OverlapCache* cache);
    // How many times the pair was reported touching in the current step.
    inline uint32_t OverlapTouchCount(const OverlapCache* cache, const Overlap& overlap)
    {
        return overlap.m_Step == cache->m_Step ? overlap.m_Count : 0;
    }
    // The general case of OverlapCacheAdd: looks A up and searches its whole array.
    void OverlapCacheAddLookup(OverlapCache* cache, const OverlapCacheAddData& data);

    // Counts one more touch of a stored overlap and of its mirror, which always share count and step.
    inline void OverlapCacheTouch(OverlapCache* cache, Overlap* overlap)
    {
        Overlap* mirror = overlap->m_Mirror;
        uint32_t step = cache->m_Step;
        if (overlap->m_Step != step)
        {
            overlap->m_Step = step;
            overlap->m_Count = 1;
            mirror->m_Step = step;
            mirror->m_Count = 1;
            cache->m_TouchedOverlaps += 2;
            return;
        }
        ++overlap->m_Count;
        ++mirror->m_Count;
    }

    // Inline for the common case of a step: the same A as the call before, and B stored where the
    // last search of A's array ended. Anything else takes OverlapCacheAddLookup.
    inline void OverlapCacheAdd(OverlapCache* cache, const OverlapCacheAddData& data)
    {
        if (data.m_ObjectA == cache->m_LastObject)
        {
            OverlapEntry* entry = cache->m_LastEntry;
            uint32_t i = entry->m_SearchStart;
            if (i < entry->m_OverlapCount && entry->m_Overlaps[i].m_Object == data.m_ObjectB)
            {
                entry->m_SearchStart = (uint16_t)(i + 1 <= 0xffff ? i + 1 : 0);
                OverlapCacheTouch(cache, &entry->m_Overlaps[i]);
                return;
            }
        }
        OverlapCacheAddLookup(cache, data);
    }
    void OverlapCachePrune(OverlapCache* cache, const OverlapCachePruneData& data);
    // Forgets an object and removes it from its partners' entries; reports no exits.
    void OverlapCacheRemove(OverlapCache* cache, void* object);
    // The user data that later exits name for the object; an object without an entry is left alone.
    void OverlapCacheSetUserData(OverlapCache* cache, void* object, void* user_data);
}

#endif
