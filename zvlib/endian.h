// Byte order of 32- and 64-bit values: network (big-endian) order and back.
#ifndef ZVLIB_ENDIAN_H
#define ZVLIB_ENDIAN_H

#include <stdint.h>

namespace zvEndian
{
    static inline uint32_t ToNetwork(uint32_t x)
    {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return __builtin_bswap32(x);
#else
        return x;
#endif
    }

    static inline uint32_t ToHost(uint32_t x)
    {
        return ToNetwork(x);
    }

    // The value as read in big-endian order from the eight bytes it lies in.
    static inline uint64_t ToHost(uint64_t x)
    {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return ((uint64_t)ToHost((uint32_t)x) << 32) | (uint64_t)ToHost((uint32_t)(x >> 32));
#else
        return x;
#endif
    }
}

#endif
