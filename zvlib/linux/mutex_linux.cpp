/*
 * Recursive mutexes over pthread_mutex_t, one heap object per handle from New until Delete.
 */
#include "zvsdk/zvlib/mutex.h"

#include <assert.h>

#include "zvlib/linux/pthread_check.h"

namespace zvMutex
{
    HMutex New()
    {
        Mutex* mutex = new Mutex;
        pthread_mutexattr_t attr;
        ZV_PTHREAD_CHECK(pthread_mutexattr_init(&attr));
        // The owning thread may lock again without deadlocking, but must unlock as many times
        // before another thread gets in.
        ZV_PTHREAD_CHECK(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE));
        ZV_PTHREAD_CHECK(pthread_mutex_init(&mutex->m_NativeHandle, &attr));
        ZV_PTHREAD_CHECK(pthread_mutexattr_destroy(&attr));
        return mutex;
    }

    void Delete(HMutex mutex)
    {
        assert(mutex);
        ZV_PTHREAD_CHECK(pthread_mutex_destroy(&mutex->m_NativeHandle));
        delete mutex;
    }

    void Lock(HMutex mutex)
    {
        assert(mutex);
        ZV_PTHREAD_CHECK(pthread_mutex_lock(&mutex->m_NativeHandle));
    }

    void Unlock(HMutex mutex)
    {
        assert(mutex);
        ZV_PTHREAD_CHECK(pthread_mutex_unlock(&mutex->m_NativeHandle));
    }

    bool TryLock(HMutex mutex)
    {
        assert(mutex);
        // Not wrapped in the check, because EBUSY is an ordinary answer here. Each successful try
        // needs its own Unlock.
        return pthread_mutex_trylock(&mutex->m_NativeHandle) == 0;
    }
}
