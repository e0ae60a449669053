// Hashing of names and paths: bit-exact 32- and 64-bit hashes (one-shot or incremental, with the same
// value for any split of the bytes) and, in debug mode, reverse lookup of the texts behind them.
// Incremental use: zvHashInit*, any number of zvHashUpdateBuffer* (and zvHashClone* at any point), then
// exactly one zvHashFinal* or zvHashRelease* for every state initialised or cloned.
#ifndef ZVSDK_ZVLIB_HASH_H
#define ZVSDK_ZVLIB_HASH_H

#include <stdint.h>

typedef uint64_t zvhash_t;

struct HashState32
{
    HashState32() {} // set up only by zvHashInit32
    uint32_t m_Hash;
    uint32_t m_Tail;
    uint32_t m_Count;
    uint32_t m_Size;
    uint32_t m_ReverseHashEntryIndex; // the record kept for reverse lookup, 0 for none; otherwise opaque
};

struct HashState64
{
    HashState64() {} // set up only by zvHashInit64
    uint64_t m_Hash;
    uint64_t m_Tail;
    uint32_t m_Count;
    uint32_t m_Size;
    uint32_t m_ReverseHashEntryIndex; // the record kept for reverse lookup, 0 for none; otherwise opaque
};

uint32_t zvHashBufferNoReverse32(const void* key, uint32_t len);
uint64_t zvHashBufferNoReverse64(const void* key, uint32_t len);
uint32_t zvHashBuffer32(const void* key, uint32_t len);
zvhash_t zvHashBuffer64(const void* key, uint32_t len);
uint32_t zvHashString32(const char* string);
zvhash_t zvHashString64(const char* string);

void     zvHashInit32(HashState32* state, bool reverse_hash);
void     zvHashUpdateBuffer32(HashState32* state, const void* buffer, uint32_t buffer_len);
uint32_t zvHashFinal32(HashState32* state);
void     zvHashClone32(HashState32* destination, const HashState32* source, bool reverse_hash);
void     zvHashRelease32(HashState32* state);

void     zvHashInit64(HashState64* state, bool reverse_hash);
void     zvHashUpdateBuffer64(HashState64* state, const void* buffer, uint32_t buffer_len);
uint64_t zvHashFinal64(HashState64* state);
void     zvHashClone64(HashState64* destination, const HashState64* source, bool reverse_hash);
void     zvHashRelease64(HashState64* state);

const void* zvHashReverse32(uint32_t hash, uint32_t* length);
const void* zvHashReverse64(uint64_t hash, uint32_t* length);
const char* zvHashReverseSafe64(uint64_t hash);
void        zvHashReverseErase32(uint32_t hash);
void        zvHashReverseErase64(uint64_t hash);
void        zvHashEnableReverseHash(bool enable);

#endif
