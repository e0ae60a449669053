// zvHashTable: the engine's associative container over unsigned integer keys that are (nearly always)
// hashes already, so a key's bucket is simply key mod bucket count. zvHashTable32 and zvHashTable64
// fix the key width.
//
// Layout: a bucket array of 32-bit entry indices and one pool of entries chained by 32-bit indices;
// 0xffffffff ends every list. Entries come first from the never-used part of the pool, then from a
// free list of erased entries (last erased, first reused). New keys go to the end of their bucket's
// chain and Iterate walks buckets in index order, each chain head to tail, so the order of visits
// follows from the keys, the bucket count and the history of insertions, erasures and rebuilds.
//
// The table never grows by itself: Put on a full table is an assertion failure, also for a present
// key. Owners test Full() and either grow with SetCapacity (a full rebuild) or refuse the insertion.
// A table may live in one block owned by the caller (bucket words followed directly by the entries);
// it never frees or reallocates that block.
//
// Values are plain data stored inline and copy-assigned; nothing is constructed or destroyed.
#ifndef ZVLIB_HASHTABLE_H
#define ZVLIB_HASHTABLE_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

template <typename KEY, typename T>
class zvHashTable
{
public:
    struct Entry
    {
        KEY      m_Key;
        T        m_Value;
        uint32_t m_Next;
    };

    enum STATE_FLAGS
    {
        STATE_DEFAULT = 0x0,
        STATE_USER_ALLOCATED = 0x1,
    };

    zvHashTable()
    {
        Reset();
    }

    // Lays the table over `user_allocated`: table_size bucket words, then `capacity` entries with no
    // gap. With an odd bucket count the entries sit on a 4-byte boundary only; the table reads and
    // writes keys bytewise so that such a block works for 64-bit keys too. Values are reached through
    // T pointers, so a value type needing more than 4-byte alignment needs a block that gives it.
    zvHashTable(void* user_allocated, uint32_t table_size, uint32_t capacity)
    {
        assert(table_size < 0xffffffff);
        assert(capacity < 0xffffffff);
        // Every key needs a bucket: with none, key mod 0 would be taken on the first Put.
        assert(table_size > 0);
        Reset();
        m_HashTableSize = table_size;
        m_HashTable = (uint32_t*)user_allocated;
        memset(m_HashTable, 0xff, sizeof(uint32_t) * (size_t)table_size);
        m_InitialEntries = (Entry*)((uint8_t*)user_allocated + sizeof(uint32_t) * (size_t)table_size);
        m_InitialEntriesNextFree = m_InitialEntries;
        m_InitialEntriesEnd = m_InitialEntries + capacity;
        m_State = STATE_USER_ALLOCATED;
    }

    ~zvHashTable()
    {
        if (m_State != STATE_USER_ALLOCATED)
            FreeStorage();
    }

    zvHashTable(const zvHashTable&) = delete;
    zvHashTable& operator=(const zvHashTable&) = delete;

    void Clear()
    {
        if (m_HashTable)
            memset(m_HashTable, 0xff, sizeof(uint32_t) * (size_t)m_HashTableSize);
        m_InitialEntriesNextFree = m_InitialEntries;
        m_FreeEntries = 0xffffffff;
        m_Count = 0;
    }

    uint32_t Size() const { return m_Count; }
    uint32_t Capacity() const { return (uint32_t)(m_InitialEntriesEnd - m_InitialEntries); }
    bool Full() const { return m_Count == Capacity(); }
    bool Empty() const { return m_Count == 0; }

    // Gives the table its storage, or rebuilds it (also with unchanged numbers): every pointer from
    // Get is invalid afterwards, and the entries take the first Size() slots in the old visiting order.
    void SetCapacity(uint32_t table_size, uint32_t capacity)
    {
        assert(table_size > 0);
        assert(table_size < 0xffffffff);
        assert(capacity < 0xffffffff);
        assert(capacity >= Capacity());
        // The caller's block can be neither freed nor replaced.
        assert(m_State != STATE_USER_ALLOCATED && "SetCapacity is not allowed for user-allocated tables");

        if (m_InitialEntries == 0)
        {
            AllocateStorage(table_size, capacity);
            return;
        }

        zvHashTable<KEY, T> new_table;
        new_table.AllocateStorage(table_size, capacity);
        Iterate(&FillCallback, &new_table);
        // The new table takes over this object; the old storage leaves with `new_table`.
        Swap(new_table);
    }

    void Swap(zvHashTable<KEY, T>& other)
    {
        std::swap(m_HashTable, other.m_HashTable);
        std::swap(m_HashTableSize, other.m_HashTableSize);
        std::swap(m_InitialEntries, other.m_InitialEntries);
        std::swap(m_InitialEntriesNextFree, other.m_InitialEntriesNextFree);
        std::swap(m_InitialEntriesEnd, other.m_InitialEntriesEnd);
        std::swap(m_FreeEntries, other.m_FreeEntries);
        std::swap(m_Count, other.m_Count);
        uint16_t state = m_State; // a bit-field cannot bind to std::swap
        m_State = other.m_State;
        other.m_State = state;
    }

    void Put(KEY key, const T& value)
    {
        assert(!Full());
        Entry* entry = FindEntry(key);
        if (entry)
        {
            *ValueOf(entry) = value;
            return;
        }

        entry = AllocateEntry();
        StoreKey(entry, key);
        *ValueOf(entry) = value;
        *NextOf(entry) = 0xffffffff;
        uint32_t entry_index = (uint32_t)(entry - m_InitialEntries);

        uint32_t bucket = (uint32_t)(key % m_HashTableSize);
        uint32_t entry_ptr = m_HashTable[bucket];
        if (entry_ptr == 0xffffffff)
        {
            m_HashTable[bucket] = entry_index;
        }
        else
        {
            Entry* prev_entry = m_InitialEntries + entry_ptr;
            while (*NextOf(prev_entry) != 0xffffffff)
                prev_entry = m_InitialEntries + *NextOf(prev_entry);
            assert(*NextOf(prev_entry) == 0xffffffff);
            *NextOf(prev_entry) = entry_index;
        }
        ++m_Count;
    }

    // The pointer stays valid until the key is erased, the table is cleared or rebuilt, or its storage
    // is freed.
    T* Get(KEY key)
    {
        Entry* entry = FindEntry(key);
        return entry ? ValueOf(entry) : 0;
    }

    const T* Get(KEY key) const
    {
        const Entry* entry = FindEntry(key);
        return entry ? ValueOf(entry) : 0;
    }

    void Erase(KEY key)
    {
        assert(m_HashTableSize != 0);
        uint32_t bucket = (uint32_t)(key % m_HashTableSize);
        uint32_t entry_ptr = m_HashTable[bucket];
        assert(entry_ptr != 0xffffffff);

        Entry* prev_entry = 0;
        while (entry_ptr != 0xffffffff)
        {
            Entry* entry = m_InitialEntries + entry_ptr;
            if (LoadKey(entry) == key)
            {
                --m_Count;
                if (prev_entry)
                    *NextOf(prev_entry) = *NextOf(entry);
                else
                    m_HashTable[bucket] = *NextOf(entry);
                FreeEntry(entry);
                return;
            }
            prev_entry = entry;
            entry_ptr = *NextOf(entry);
        }
        assert(false && "Key not found (erase)");
    }

    // Calls call_back(context, key, value) for every entry. The callback may change the value in place
    // and read the table, but must not change the table itself. The key pointer is a copy, valid for
    // the call only.
    template <typename CONTEXT>
    void Iterate(void (*call_back)(CONTEXT* context, const KEY* key, T* value), CONTEXT* context)
    {
        for (uint32_t i = 0; i < m_HashTableSize; ++i)
        {
            uint32_t entry_ptr = m_HashTable[i];
            while (entry_ptr != 0xffffffff)
            {
                Entry* entry = m_InitialEntries + entry_ptr;
                KEY key = LoadKey(entry);
                call_back(context, &key, ValueOf(entry));
                entry_ptr = *NextOf(entry);
            }
        }
    }

private:
    // Entries may sit on a 4-byte boundary only (caller blocks with an odd bucket count), below the
    // alignment of a 64-bit key: no member is ever accessed through an Entry pointer, keys are copied
    // bytewise and the 32-bit link and the value are reached by their offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr size_t VALUE_OFFSET = offsetof(Entry, m_Value);
    static constexpr size_t NEXT_OFFSET = offsetof(Entry, m_Next);
#pragma GCC diagnostic pop

    static KEY LoadKey(const Entry* entry)
    {
        KEY key;
        memcpy(&key, entry, sizeof(KEY));
        return key;
    }
    static void StoreKey(Entry* entry, KEY key) { memcpy((void*)entry, &key, sizeof(KEY)); }
    static T* ValueOf(Entry* entry) { return (T*)((uint8_t*)entry + VALUE_OFFSET); }
    static const T* ValueOf(const Entry* entry) { return (const T*)((const uint8_t*)entry + VALUE_OFFSET); }
    static uint32_t* NextOf(Entry* entry) { return (uint32_t*)((uint8_t*)entry + NEXT_OFFSET); }
    static const uint32_t* NextOf(const Entry* entry) { return (const uint32_t*)((const uint8_t*)entry + NEXT_OFFSET); }

    void Reset()
    {
        m_HashTable = 0;
        m_HashTableSize = 0;
        m_InitialEntries = 0;
        m_InitialEntriesNextFree = 0;
        m_InitialEntriesEnd = 0;
        m_FreeEntries = 0xffffffff;
        m_Count = 0;
        m_State = STATE_DEFAULT;
    }

    void AllocateStorage(uint32_t table_size, uint32_t capacity)
    {
        m_HashTableSize = table_size;
        m_HashTable = (uint32_t*)malloc(sizeof(uint32_t) * (size_t)table_size);
        assert(m_HashTable != 0 && "Out of memory for hash table buckets");
        memset(m_HashTable, 0xff, sizeof(uint32_t) * (size_t)table_size);
        // Raw memory: entries get their bytes only when handed out. malloc(0) may give null, which
        // would read as "no storage yet", so a capacity of 0 still takes one byte.
        size_t pool_bytes = sizeof(Entry) * (size_t)capacity;
        m_InitialEntries = (Entry*)malloc(pool_bytes > 0 ? pool_bytes : 1);
        assert(m_InitialEntries != 0 && "Out of memory for hash table entries");
        m_InitialEntriesNextFree = m_InitialEntries;
        m_InitialEntriesEnd = m_InitialEntries + capacity;
    }

    void FreeStorage()
    {
        if (m_InitialEntries)
            free(m_InitialEntries);
        if (m_HashTable)
            free(m_HashTable);
    }

    Entry* FindEntry(KEY key)
    {
        return const_cast<Entry*>(static_cast<const zvHashTable*>(this)->FindEntry(key));
    }

    const Entry* FindEntry(KEY key) const
    {
        if (m_HashTableSize == 0)
            return 0;
        uint32_t entry_ptr = m_HashTable[(uint32_t)(key % m_HashTableSize)];
        while (entry_ptr != 0xffffffff)
        {
            const Entry* entry = m_InitialEntries + entry_ptr;
            if (LoadKey(entry) == key)
                return entry;
            entry_ptr = *NextOf(entry);
        }
        return 0;
    }

    Entry* AllocateEntry()
    {
        if (m_InitialEntriesNextFree < m_InitialEntriesEnd)
            return m_InitialEntriesNextFree++;
        assert(m_FreeEntries != 0xffffffff && "No free entries in hashtable");
        Entry* entry = m_InitialEntries + m_FreeEntries;
        m_FreeEntries = *NextOf(entry);
        return entry;
    }

    // The entry's key and value bytes stay as they were.
    void FreeEntry(Entry* entry)
    {
        *NextOf(entry) = m_FreeEntries;
        m_FreeEntries = (uint32_t)(entry - m_InitialEntries);
    }

    static void FillCallback(zvHashTable<KEY, T>* table, const KEY* key, T* value)
    {
        table->Put(*key, *value);
    }

    uint32_t* m_HashTable;
    uint32_t  m_HashTableSize;
    Entry*    m_InitialEntries;
    Entry*    m_InitialEntriesNextFree;
    Entry*    m_InitialEntriesEnd;
    uint32_t  m_FreeEntries;
    uint32_t  m_Count;
    uint16_t  m_State : 1;
};

template <typename T>
class zvHashTable32 : public zvHashTable<uint32_t, T>
{
public:
    zvHashTable32() : zvHashTable<uint32_t, T>() {}
};

template <typename T>
class zvHashTable64 : public zvHashTable<uint64_t, T>
{
public:
    zvHashTable64() : zvHashTable<uint64_t, T>() {}
};

#endif
