// Recursive mutex: the owning thread may lock it again and must unlock it as often. Lives on the heap
// from New to Delete. ScopedLock holds it for a block.
#ifndef ZVSDK_ZVLIB_MUTEX_H
#define ZVSDK_ZVLIB_MUTEX_H

#include <pthread.h>

namespace zvMutex
{
    struct Mutex
    {
        pthread_mutex_t m_NativeHandle;
    };
    typedef Mutex* HMutex;

    HMutex New();
    void   Delete(HMutex mutex);
    void   Lock(HMutex mutex);
    void   Unlock(HMutex mutex);
    // True when the lock was taken without waiting (also by the thread that already holds it).
    bool   TryLock(HMutex mutex);

    struct ScopedLock
    {
        explicit ScopedLock(HMutex mutex) : m_Mutex(mutex) { Lock(m_Mutex); }
        ~ScopedLock() { Unlock(m_Mutex); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
        HMutex m_Mutex;
    };
}

#endif
