// The hash computations and the reverse-hash store. Words are assembled in little-endian order from the
// key's bytes, so keys need no alignment and the result does not depend on the machine's byte order.
//
// With reverse hashing off (or a text over 1024 bytes) no hash function allocates or locks; only the
// unlocked m_Enabled flag is read.
#include "zvsdk/zvlib/hash.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "zvlib/hash_private.h"

static const uint32_t M32 = 0x5bd1e995;
static const int R32 = 24;
static const uint64_t M64 = 0xc6a4a7935bd1e995ULL;
static const int R64 = 47;

// A state's record index: the slot in the low 24 bits, the period that took it in the top 8.
static const uint32_t SLOT_BITS = 24;
static const uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;

// The two widths share every step; they differ in the word, its constants and their reverse table.
struct Width32
{
    typedef uint32_t    Word;
    typedef HashState32 State;
    static const uint32_t WORD_SIZE = 4;

    static inline void Mix(Word& h, Word k)
    {
        k *= M32; k ^= k >> R32; k *= M32; h *= M32; h ^= k;
    }
    static inline Word Finish(Word h)
    {
        h ^= h >> 13; h *= M32; h ^= h >> 15;
        return h;
    }
    static inline Word Load(const uint8_t* p)
    {
        Word k;
        memcpy(&k, p, sizeof(k));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        k = __builtin_bswap32(k);
#endif
        return k;
    }
    static zvHashTable32<ReverseHashEntry>& Table() { return zvHashContainer().m_HashTable32Entries; }
};

struct Width64
{
    typedef uint64_t    Word;
    typedef HashState64 State;
    static const uint32_t WORD_SIZE = 8;

    static inline void Mix(Word& h, Word k)
    {
        k *= M64; k ^= k >> R64; k *= M64; h *= M64; h ^= k;
    }
    static inline Word Finish(Word h)
    {
        h ^= h >> R64; h *= M64; h ^= h >> R64;
        return h;
    }
    static inline Word Load(const uint8_t* p)
    {
        Word k;
        memcpy(&k, p, sizeof(k));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        k = __builtin_bswap64(k);
#endif
        return k;
    }
    static zvHashTable64<ReverseHashEntry>& Table() { return zvHashContainer().m_HashTable64Entries; }
};

template <typename W>
static inline typename W::Word HashOneShot(const void* key, uint32_t len)
{
    typedef typename W::Word Word;
    const uint8_t* p = (const uint8_t*)key;
    Word h = 0;
    Word l = len; // zero-extended in the 64-bit hash
    while (len >= W::WORD_SIZE)
    {
        W::Mix(h, W::Load(p));
        p += W::WORD_SIZE;
        len -= W::WORD_SIZE;
    }
    // The tail word is mixed even when no bytes remain.
    Word t = 0;
    for (uint32_t i = 0; i < len; ++i)
        t |= (Word)p[i] << (8 * i);
    W::Mix(h, t);
    W::Mix(h, l);
    return W::Finish(h);
}

uint32_t zvHashBufferNoReverse32(const void* key, uint32_t len) { return HashOneShot<Width32>(key, len); }
uint64_t zvHashBufferNoReverse64(const void* key, uint32_t len) { return HashOneShot<Width64>(key, len); }

// --- Reverse-hash store ------------------------------------------------------------------------------

ReverseHashContainer::ReverseHashContainer()
: m_Mutex(zvMutex::New())
, m_Enabled(false)
, m_Period(0)
{
}

ReverseHashContainer::~ReverseHashContainer()
{
    Enable(false);
    zvMutex::Delete(m_Mutex);
    m_Mutex = 0;
}

ReverseHashContainer& zvHashContainer()
{
    // One-time, thread-safe construction on first use; destroyed at process exit.
    static ReverseHashContainer container;
    return container;
}

template <typename KEY>
static void FreeEntryText(void* context, const KEY* key, ReverseHashEntry* entry)
{
    free(entry->m_Value);
    entry->m_Value = 0;
}

template <typename KEY>
static void PrepareTable(zvHashTable<KEY, ReverseHashEntry>& table)
{
    if (table.Capacity() < ReverseHashContainer::m_HashTableCapacity)
        table.SetCapacity(ReverseHashContainer::m_HashTableSize, ReverseHashContainer::m_HashTableCapacity);
    table.Clear();
}

template <typename KEY>
static void ForgetTable(zvHashTable<KEY, ReverseHashEntry>& table)
{
    table.Iterate(&FreeEntryText<KEY>, (void*)0);
    table.Clear();
}

void ReverseHashContainer::Enable(bool enable)
{
    if (enable == m_Enabled)
        return;
    zvMutex::ScopedLock lock(m_Mutex);
    m_Enabled = enable;
    if (enable)
    {
        ++m_Period;
        PrepareTable(m_HashTable32Entries);
        PrepareTable(m_HashTable64Entries);

        // The slot pool cannot shrink: a pool grown in an earlier period keeps its capacity, and the
        // record array always matches it.
        if (m_HashStatesSlots.Capacity() < m_HashStatesCapacity)
            m_HashStatesSlots.SetCapacity(m_HashStatesCapacity);
        m_HashStatesSlots.Clear();
        m_HashStates.SetCapacity(m_HashStatesSlots.Capacity());
        m_HashStates.SetSize(m_HashStates.Capacity());
        for (uint32_t i = 0; i < m_HashStates.Size(); ++i)
            m_HashStates[i] = ReverseHashEntry();

        // Slot 0 is never handed out, so that an index of 0 in a hash state means "no record".
        uint32_t invalid_slot = m_HashStatesSlots.Pop();
        assert(invalid_slot == 0);
        (void)invalid_slot;
    }
    else
    {
        ForgetTable(m_HashTable32Entries);
        ForgetTable(m_HashTable64Entries);
        m_HashStatesSlots.Push(0);
        // Records of slots not in use hold no text, so freeing every record's text frees exactly
        // those of the states still in progress.
        for (uint32_t i = 0; i < m_HashStates.Size(); ++i)
        {
            free(m_HashStates[i].m_Value);
            m_HashStates[i] = ReverseHashEntry();
        }
        m_HashStatesSlots.Clear();
    }
}

static inline uint32_t MakeStateIndex(const ReverseHashContainer& c, uint32_t slot)
{
    return slot | ((c.m_Period & 0xff) << SLOT_BITS);
}

// The record behind a state's index, or null when the index is from an earlier period. Call under
// the lock.
static ReverseHashEntry* GetStateRecord(ReverseHashContainer& c, uint32_t state_index)
{
    assert(state_index != 0);
    if ((state_index >> SLOT_BITS) != (c.m_Period & 0xff))
        return 0;
    uint32_t slot = state_index & SLOT_MASK;
    if (slot == 0 || slot >= c.m_HashStates.Size())
        return 0;
    return &c.m_HashStates[slot];
}

static uint32_t AllocReverseHashStatesSlot(ReverseHashContainer& c)
{
    if (c.m_HashStatesSlots.Remaining() == 0)
    {
        uint32_t capacity = c.m_HashStatesSlots.Capacity() + ReverseHashContainer::m_HashStatesCapacityIncrement;
        assert(capacity <= SLOT_MASK && "Too many incremental hashes in progress");
        c.m_HashStatesSlots.SetCapacity(capacity);
        c.m_HashStates.SetCapacity(capacity);
        c.m_HashStates.SetSize(capacity);
        for (uint32_t i = capacity - ReverseHashContainer::m_HashStatesCapacityIncrement; i < capacity; ++i)
            c.m_HashStates[i] = ReverseHashEntry();
    }
    uint32_t slot = c.m_HashStatesSlots.Pop();
    c.m_HashStates[slot] = ReverseHashEntry();
    return slot;
}

static void FreeReverseHashStatesSlot(ReverseHashContainer& c, uint32_t state_index)
{
    uint32_t slot_index = state_index & SLOT_MASK;
    assert(slot_index != 0);
    c.m_HashStates[slot_index] = ReverseHashEntry();
    c.m_HashStatesSlots.Push(slot_index);
}

// Call under the lock. The record is freed when its total passes the limit.
static void UpdateReversHashState(ReverseHashEntry* record, const void* buffer, uint32_t buffer_len)
{
    uint32_t length = record->m_Length + buffer_len;
    char* value = (char*)realloc(record->m_Value, length + 1);
    assert(value != 0 && "Out of memory for a reverse-hash text");
    memcpy(value + record->m_Length, buffer, buffer_len);
    value[length] = 0;
    record->m_Value = value;
    record->m_Length = (uint16_t)length;
}

static ReverseHashEntry CloneReverseHashState(const ReverseHashEntry& source)
{
    ReverseHashEntry copy;
    if (source.m_Value)
    {
        copy.m_Value = malloc(source.m_Length + 1);
        assert(copy.m_Value != 0 && "Out of memory for a reverse-hash text");
        memcpy(copy.m_Value, source.m_Value, source.m_Length + 1);
        copy.m_Length = source.m_Length;
    }
    return copy;
}

// Stores `entry` under `hash` unless the table already knows the hash (the first text stays). Returns
// false when the entry was not taken, so the caller keeps ownership of its text. Call under the lock.
template <typename TABLE, typename KEY>
static bool PutEntry(TABLE& table, KEY hash, const ReverseHashEntry& entry)
{
    if (table.Get(hash))
        return false;
    if (table.Full())
        table.SetCapacity(ReverseHashContainer::m_HashTableSize,
                          table.Capacity() + ReverseHashContainer::m_HashTableCapacityIncrement);
    table.Put(hash, entry);
    return true;
}

template <typename W>
static typename W::Word HashAndRecord(const void* key, uint32_t len)
{
    typename W::Word hash = HashOneShot<W>(key, len);
    ReverseHashContainer& c = zvHashContainer();
    if (!c.m_Enabled || len > ReverseHashContainer::MAX_TEXT_LENGTH)
        return hash;
    zvMutex::ScopedLock lock(c.m_Mutex);
    if (W::Table().Get(hash))
        return hash;
    char* copy = (char*)malloc(len + 1);
    assert(copy != 0 && "Out of memory for a reverse-hash text");
    memcpy(copy, key, len);
    copy[len] = 0;
    PutEntry(W::Table(), hash, ReverseHashEntry(copy, (uint16_t)len));
    return hash;
}

uint32_t zvHashBuffer32(const void* key, uint32_t len) { return HashAndRecord<Width32>(key, len); }
zvhash_t zvHashBuffer64(const void* key, uint32_t len) { return HashAndRecord<Width64>(key, len); }
uint32_t zvHashString32(const char* string) { return zvHashBuffer32(string, (uint32_t)strlen(string)); }
zvhash_t zvHashString64(const char* string) { return zvHashBuffer64(string, (uint32_t)strlen(string)); }

// --- Incremental hashing -----------------------------------------------------------------------------
//
// Whole words are only ever formed from consecutive stream bytes at multiples of the word size from the
// start, so any split of the bytes gives the one-shot value.

static void BeginRecord(uint32_t* state_index, bool reverse_hash)
{
    ReverseHashContainer& c = zvHashContainer();
    if (!reverse_hash || !c.m_Enabled)
        return;
    zvMutex::ScopedLock lock(c.m_Mutex);
    *state_index = MakeStateIndex(c, AllocReverseHashStatesSlot(c));
}

// Appends the fed bytes while the total stays within the limit. The moment the total passes it the
// record is dropped for good (it would never be stored), so a 32-bit size that later wraps cannot bring
// back a partial text.
static void AppendRecord(uint32_t* state_index, uint32_t old_size, const void* buffer, uint32_t buffer_len)
{
    ReverseHashContainer& c = zvHashContainer();
    if (!c.m_Enabled || *state_index == 0)
        return;
    zvMutex::ScopedLock lock(c.m_Mutex);
    ReverseHashEntry* record = GetStateRecord(c, *state_index);
    if (!record)
    {
        *state_index = 0;
        return;
    }
    if ((uint64_t)old_size + buffer_len > ReverseHashContainer::MAX_TEXT_LENGTH)
    {
        free(record->m_Value);
        FreeReverseHashStatesSlot(c, *state_index);
        *state_index = 0;
        return;
    }
    if (buffer_len > 0)
        UpdateReversHashState(record, buffer, buffer_len);
}

static void CloneRecord(uint32_t* destination_index, uint32_t source_index, bool reverse_hash)
{
    ReverseHashContainer& c = zvHashContainer();
    if (!c.m_Enabled || source_index == 0)
        return;
    *destination_index = 0;
    if (!reverse_hash)
        return;
    zvMutex::ScopedLock lock(c.m_Mutex);
    ReverseHashEntry* source = GetStateRecord(c, source_index);
    if (!source)
        return;
    ReverseHashEntry copy = CloneReverseHashState(*source); // before the slot array may move
    uint32_t slot = AllocReverseHashStatesSlot(c);
    c.m_HashStates[slot] = copy;
    *destination_index = MakeStateIndex(c, slot);
}

template <typename TABLE, typename KEY>
static void FinishRecord(TABLE& table, uint32_t* state_index, KEY hash, uint32_t size, bool store)
{
    ReverseHashContainer& c = zvHashContainer();
    if (!c.m_Enabled || *state_index == 0)
        return;
    zvMutex::ScopedLock lock(c.m_Mutex);
    ReverseHashEntry* record = GetStateRecord(c, *state_index);
    if (record)
    {
        // An empty text has no buffer yet; it is stored as "" like any other.
        if (store && size <= ReverseHashContainer::MAX_TEXT_LENGTH)
        {
            if (!record->m_Value)
                record->m_Value = calloc(1, 1);
            if (!PutEntry(table, hash, *record))
                free(record->m_Value);
        }
        else
        {
            free(record->m_Value);
        }
        FreeReverseHashStatesSlot(c, *state_index);
    }
    *state_index = 0;
}

// Feeds single bytes into the tail word while fewer than a word's bytes remain or a tail is open.
template <typename W>
static inline void MixTail(typename W::State* state, const uint8_t*& data, uint32_t& len)
{
    while (len > 0 && (len < W::WORD_SIZE || state->m_Count > 0))
    {
        state->m_Tail |= (typename W::Word)(*data++) << (state->m_Count * 8);
        ++state->m_Count;
        --len;
        if (state->m_Count == W::WORD_SIZE)
        {
            W::Mix(state->m_Hash, state->m_Tail);
            state->m_Tail = 0;
            state->m_Count = 0;
        }
    }
}

template <typename W>
static void HashInit(typename W::State* state, bool reverse_hash)
{
    memset((void*)state, 0, sizeof(*state));
    BeginRecord(&state->m_ReverseHashEntryIndex, reverse_hash);
}

template <typename W>
static void HashUpdate(typename W::State* state, const void* buffer, uint32_t buffer_len)
{
    uint32_t old_size = state->m_Size;
    state->m_Size += buffer_len;
    const uint8_t* data = (const uint8_t*)buffer;
    uint32_t len = buffer_len;
    MixTail<W>(state, data, len);
    while (len >= W::WORD_SIZE)
    {
        W::Mix(state->m_Hash, W::Load(data));
        data += W::WORD_SIZE;
        len -= W::WORD_SIZE;
    }
    MixTail<W>(state, data, len);
    AppendRecord(&state->m_ReverseHashEntryIndex, old_size, buffer, buffer_len);
}

template <typename W>
static typename W::Word HashFinal(typename W::State* state)
{
    W::Mix(state->m_Hash, state->m_Tail);
    W::Mix(state->m_Hash, (typename W::Word)state->m_Size);
    state->m_Hash = W::Finish(state->m_Hash);
    FinishRecord(W::Table(), &state->m_ReverseHashEntryIndex, state->m_Hash, state->m_Size, true);
    return state->m_Hash;
}

template <typename W>
static void HashClone(typename W::State* destination, const typename W::State* source, bool reverse_hash)
{
    *destination = *source;
    CloneRecord(&destination->m_ReverseHashEntryIndex, source->m_ReverseHashEntryIndex, reverse_hash);
}

template <typename W>
static void HashRelease(typename W::State* state)
{
    FinishRecord(W::Table(), &state->m_ReverseHashEntryIndex, (typename W::Word)0, 0, false);
}

void zvHashInit32(HashState32* state, bool reverse_hash) { HashInit<Width32>(state, reverse_hash); }
void zvHashUpdateBuffer32(HashState32* state, const void* buffer, uint32_t buffer_len) { HashUpdate<Width32>(state, buffer, buffer_len); }
uint32_t zvHashFinal32(HashState32* state) { return HashFinal<Width32>(state); }
void zvHashClone32(HashState32* destination, const HashState32* source, bool reverse_hash) { HashClone<Width32>(destination, source, reverse_hash); }
void zvHashRelease32(HashState32* state) { HashRelease<Width32>(state); }

void zvHashInit64(HashState64* state, bool reverse_hash) { HashInit<Width64>(state, reverse_hash); }
void zvHashUpdateBuffer64(HashState64* state, const void* buffer, uint32_t buffer_len) { HashUpdate<Width64>(state, buffer, buffer_len); }
uint64_t zvHashFinal64(HashState64* state) { return HashFinal<Width64>(state); }
void zvHashClone64(HashState64* destination, const HashState64* source, bool reverse_hash) { HashClone<Width64>(destination, source, reverse_hash); }
void zvHashRelease64(HashState64* state) { HashRelease<Width64>(state); }

// --- Lookups -----------------------------------------------------------------------------------------

template <typename TABLE, typename KEY>
static const void* Reverse(TABLE& table, KEY hash, uint32_t* length)
{
    ReverseHashContainer& c = zvHashContainer();
    if (!c.m_Enabled)
        return 0;
    zvMutex::ScopedLock lock(c.m_Mutex);
    const ReverseHashEntry* entry = table.Get(hash);
    if (!entry)
        return 0;
    if (length)
        *length = entry->m_Length;
    return entry->m_Value;
}

template <typename TABLE, typename KEY>
static void ReverseErase(TABLE& table, KEY hash)
{
    ReverseHashContainer& c = zvHashContainer();
    if (!c.m_Enabled)
        return;
    zvMutex::ScopedLock lock(c.m_Mutex);
    ReverseHashEntry* entry = table.Get(hash);
    if (entry)
    {
        free(entry->m_Value);
        table.Erase(hash);
    }
}

const void* zvHashReverse32(uint32_t hash, uint32_t* length)
{
    return Reverse(Width32::Table(), hash, length);
}

const void* zvHashReverse64(uint64_t hash, uint32_t* length)
{
    return Reverse(Width64::Table(), hash, length);
}

const char* zvHashReverseSafe64(uint64_t hash)
{
    const char* text = (const char*)zvHashReverse64(hash, 0);
    return text ? text : "<unknown>";
}

void zvHashReverseErase32(uint32_t hash) { ReverseErase(Width32::Table(), hash); }
void zvHashReverseErase64(uint64_t hash) { ReverseErase(Width64::Table(), hash); }

void zvHashEnableReverseHash(bool enable) { zvHashContainer().Enable(enable); }
