// The thread layer never reports errors: a failing pthread call is an assertion failure "ret == 0" at
// the caller's line.
#ifndef ZVLIB_LINUX_PTHREAD_CHECK_H
#define ZVLIB_LINUX_PTHREAD_CHECK_H

#include <assert.h>

#define ZV_PTHREAD_CHECK(call) \
    do                         \
    {                          \
        int ret = (call);      \
        assert(ret == 0);      \
        (void)ret;             \
    } while (0)

#endif
