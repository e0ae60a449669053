// The hash computations. Words are assembled from single bytes, so keys need no alignment and the
// result does not depend on the machine's byte order.
//
// NOTE: reverse hashing is not in place yet; the recording functions compute their value only.
#include "zvsdk/zvlib/hash.h"

#include <string.h>

static const uint32_t M32 = 0x5bd1e995;
static const int R32 = 24;
static const uint64_t M64 = 0xc6a4a7935bd1e995ULL;
static const int R64 = 47;

static inline void Mix32(uint32_t& h, uint32_t k)
{
    k *= M32; k ^= k >> R32; k *= M32; h *= M32; h ^= k;
}

static inline void Mix64(uint64_t& h, uint64_t k)
{
    k *= M64; k ^= k >> R64; k *= M64; h *= M64; h ^= k;
}

uint32_t zvHashBufferNoReverse32(const void* key, uint32_t len)
{
    const uint8_t* p = (const uint8_t*)key;
    uint32_t h = 0;
    uint32_t l = len;
    while (len >= 4)
    {
        uint32_t k = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        Mix32(h, k);
        p += 4;
        len -= 4;
    }
    uint32_t t = 0;
    for (uint32_t i = 0; i < len; ++i)
        t |= (uint32_t)p[i] << (8 * i);
    Mix32(h, t);
    Mix32(h, l);
    h ^= h >> 13; h *= M32; h ^= h >> 15;
    return h;
}

uint64_t zvHashBufferNoReverse64(const void* key, uint32_t len)
{
    const uint8_t* p = (const uint8_t*)key;
    uint64_t h = 0;
    uint64_t l = len;
    while (len >= 8)
    {
        uint64_t k = 0;
        for (int i = 0; i < 8; ++i)
            k |= (uint64_t)p[i] << (8 * i);
        Mix64(h, k);
        p += 8;
        len -= 8;
    }
    uint64_t t = 0;
    for (uint32_t i = 0; i < len; ++i)
        t |= (uint64_t)p[i] << (8 * i);
    Mix64(h, t);
    Mix64(h, l);
    h ^= h >> R64; h *= M64; h ^= h >> R64;
    return h;
}

uint32_t zvHashBuffer32(const void* key, uint32_t len) { return zvHashBufferNoReverse32(key, len); }
zvhash_t zvHashBuffer64(const void* key, uint32_t len) { return zvHashBufferNoReverse64(key, len); }
uint32_t zvHashString32(const char* string) { return zvHashBuffer32(string, (uint32_t)strlen(string)); }
zvhash_t zvHashString64(const char* string) { return zvHashBuffer64(string, (uint32_t)strlen(string)); }
