// The trigger overlap cache: turns the per-step list of touching trigger pairs into enter and exit
// events. Each world owns one and drives it once per step: OverlapCacheReset, OverlapCacheAdd for every
// touching sensor pair, OverlapCachePrune. Objects are opaque pointers (the physics engine's bodies);
// the cache never calls into the engines.
//
// Overlaps are symmetric: when A's entry lists B, B's entry lists A with the same touch count. Each
// entry holds a fixed array of m_TriggerOverlapCapacity overlaps allocated once; a full entry refuses
// new overlaps with an error line, and such a pair never reports enter or exit.
//
// Speed: the reset walks the arrays in the order they were made rather than the table's, and the prune
// visits the table only when some stored overlap went untouched in the step (it keeps counts of the
// stored and the touched overlaps); slots past an array's used ones are kept zeroed.
#ifndef ZV_PHYSICS_OVERLAP_CACHE_H
#define ZV_PHYSICS_OVERLAP_CACHE_H

#include <stdint.h>

#include "physics/physics.h"
#include "zvsdk/zvlib/array.h"
#include "zvlib/hashtable.h"

namespace zvPhysics
{
    struct Overlap
    {
        void*    m_Object;   // the other collision object
        uint32_t m_Count;    // times the pair was reported touching in the current step
    };

    struct OverlapEntry
    {
        void*    m_UserData;
        Overlap* m_Overlaps;       // m_TriggerOverlapCapacity elements, used ones packed at the front
        uint32_t m_OverlapCount;
        uint32_t m_ArrayIndex;     // position of m_Overlaps in OverlapCache::m_Arrays
        uint16_t m_Group;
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
        // Frees the table storage only: entries are released by OverlapCacheRemove (every object is
        // removed before its world goes), and any left over are freed here too.
        ~OverlapCache();
        OverlapCache(const OverlapCache&) = delete;
        OverlapCache& operator=(const OverlapCache&) = delete;

        // Keyed by the object pointer mixed into a well-spread 64-bit key (OverlapCacheKey).
        zvHashTable64<OverlapEntry> m_OverlapCache;
        uint32_t                    m_TriggerOverlapCapacity;
        // Every entry's array and object, in the order the entries were made (a removal moves the last
        // one into its place).
        zvArray<Overlap*>           m_Arrays;
        zvArray<void*>              m_ArrayObjects;
        uint32_t                    m_StoredOverlaps;    // used array elements, both sides of each pair
        uint32_t                    m_TouchedOverlaps;   // those with a touch count above 0
    };

    // The table key of an object, and back.
    uint64_t OverlapCacheKey(const void* object);
    void*    OverlapCacheObject(uint64_t key);
    // 96 buckets, 128 entries; the table grows by 16 entries when more than three quarters full.
    void OverlapCacheInit(OverlapCache* cache);
    void OverlapCacheReset(OverlapCache* cache);
    void OverlapCacheAdd(OverlapCache* cache, const OverlapCacheAddData& data);
    void OverlapCachePrune(OverlapCache* cache, const OverlapCachePruneData& data);
    // Forgets an object and removes it from its partners' entries; reports no exits.
    void OverlapCacheRemove(OverlapCache* cache, void* object);
    // The user data that later exits name for the object; an object without an entry is left alone.
    void OverlapCacheSetUserData(OverlapCache* cache, void* object, void* user_data);
}

#endif
