// Wall-clock time in microseconds and sleeping. Every time-out, interval and expiry of the library is
// measured with GetTime.
#ifndef ZVSDK_ZVLIB_TIME_H
#define ZVSDK_ZVLIB_TIME_H

#include <stdint.h>

namespace zvTime
{
    // Microseconds since 1970-01-01 UTC from the wall clock; follows changes of the system clock.
    uint64_t GetTime();
    // Suspends the calling thread for at least useconds microseconds.
    void Sleep(uint32_t useconds);
}

#endif
