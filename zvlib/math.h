// Seeded 15-bit pseudo-random numbers and linear interpolation. The caller owns the seed, so every user
// keeps its own, repeatable sequence. Also pulls in the public Min, Max, Clamp, Abs and Select.
#ifndef ZVLIB_MATH_H
#define ZVLIB_MATH_H

#include <stdint.h>

#include "zvsdk/zvlib/math.h"

namespace zvMath
{
    // seed = seed * 214013 + 2531011 (mod 2^32); returns bits 16 to 30 of the new seed: 0 ... 32767.
    static inline uint32_t Rand(uint32_t* seed)
    {
        *seed = *seed * 214013u + 2531011u;
        return (*seed >> 16) & 0x7FFF;
    }

    // 0 ... 1, both ends included.
    static inline float Rand01(uint32_t* seed)
    {
        return (float)Rand(seed) * (1.0f / 32767.0f);
    }

    // 0 up to 32766/32767: 1 is never reached.
    static inline float RandOpen01(uint32_t* seed)
    {
        return (float)(Rand(seed) % 32767) * (1.0f / 32767.0f);
    }

    // -1 ... 1.
    static inline float Rand11(uint32_t* seed)
    {
        return 2.0f * Rand01(seed) - 1.0f;
    }

    template <typename T>
    inline T LinearBezier(T t, T p0, T p1)
    {
        return p0 + t * (p1 - p0);
    }
}

#endif
