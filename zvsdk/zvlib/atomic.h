// Full-barrier (sequentially consistent) read-modify-write operations on an aligned 32-bit integer.
#ifndef ZVSDK_ZVLIB_ATOMIC_H
#define ZVSDK_ZVLIB_ATOMIC_H

#include <stdint.h>

// Adds 1; returns the value before the addition.
static inline int32_t zvAtomicIncrement32(int32_t volatile* ptr)
{
    return __atomic_fetch_add(ptr, 1, __ATOMIC_SEQ_CST);
}

// Stores value; returns the value it replaced.
static inline int32_t zvAtomicStore32(int32_t volatile* ptr, int32_t value)
{
    return __atomic_exchange_n(ptr, value, __ATOMIC_SEQ_CST);
}

#endif
