// zvTime on Linux: gettimeofday for the wall clock, nanosleep for sleeping.
#include "zvsdk/zvlib/time.h"

#include <errno.h>
#include <sys/time.h>
#include <time.h>

namespace zvTime
{
    uint64_t GetTime()
    {
        struct timeval tv;
        gettimeofday(&tv, 0);
        return (uint64_t)tv.tv_sec * 1000000ULL + (uint64_t)tv.tv_usec;
    }

    void Sleep(uint32_t useconds)
    {
        // nanosleep rather than usleep: usleep may refuse a full second or more, and a signal must not
        // cut the wait short.
        struct timespec left;
        left.tv_sec = useconds / 1000000;
        left.tv_nsec = (long)(useconds % 1000000) * 1000;
        while (nanosleep(&left, &left) != 0 && errno == EINTR)
        {
        }
    }
}
