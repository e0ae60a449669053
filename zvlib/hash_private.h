// The process-wide reverse-hash state behind zvsdk/zvlib/hash.h: texts by hash in two tables (one per
// width) and the text records of incremental hashes in progress, numbered by a slot pool. Shared with
// the tests, which look at its growth.
#ifndef ZVLIB_HASH_PRIVATE_H
#define ZVLIB_HASH_PRIVATE_H

#include <stdint.h>

#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvlib/hashtable.h"
#include "zvlib/index_pool.h"

struct ReverseHashEntry
{
    ReverseHashEntry() : m_Value(0), m_Length(0) {}
    ReverseHashEntry(void* value, uint16_t length) : m_Value(value), m_Length(length) {}
    void*    m_Value;  // heap copy of the text plus a terminating NUL, owned by the holder of the entry
    uint16_t m_Length; // text bytes without the NUL
};

struct ReverseHashContainer
{
    static const uint32_t m_HashTableSize = 1024;
    static const uint32_t m_HashTableCapacity = 512;
    static const uint32_t m_HashTableCapacityIncrement = 256;
    static const uint32_t m_HashStatesCapacity = 512;
    static const uint32_t m_HashStatesCapacityIncrement = 256;
    // Texts longer than this are hashed but never remembered.
    static const uint32_t MAX_TEXT_LENGTH = 1024;

    ReverseHashContainer();
    ~ReverseHashContainer();

    // Switches reverse hashing on or off; switching off forgets every text.
    void Enable(bool enable);

    zvMutex::HMutex                   m_Mutex; // guards everything below except m_Enabled
    // Read without the lock on every hash call; switched only at process start and exit.
    bool                              m_Enabled;
    zvHashTable32<ReverseHashEntry>   m_HashTable32Entries;
    zvHashTable64<ReverseHashEntry>   m_HashTable64Entries;
    zvArray<ReverseHashEntry>         m_HashStates;      // size always equals capacity
    zvIndexPool32                     m_HashStatesSlots; // slot 0 stays taken while enabled
    // Counts the times reverse hashing was switched on. Hash states carry it in the top bits of their
    // record index, so a state left over from an earlier period is told apart and records nothing.
    uint32_t                          m_Period;
};

ReverseHashContainer& zvHashContainer();

#endif
