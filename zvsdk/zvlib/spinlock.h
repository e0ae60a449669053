// Process-private, non-recursive spin lock for short sections without system calls. The lock word lives
// wherever its owner puts it; it is set up once with Init and never destroyed. These are inline so every
// module that uses them carries its own copy.
#ifndef ZVSDK_ZVLIB_SPINLOCK_H
#define ZVSDK_ZVLIB_SPINLOCK_H

#include <assert.h>
#include <pthread.h>
#include <stdint.h>

namespace zvSpinlock
{
    typedef pthread_spinlock_t lock_t;
    static_assert(sizeof(lock_t) == sizeof(int32_t), "the lock word is one 32-bit integer");

    static inline void Init(lock_t* lock)
    {
        int ret = pthread_spin_init(lock, PTHREAD_PROCESS_PRIVATE);
        assert(ret == 0);
        (void)ret;
    }

    static inline void Lock(lock_t* lock)
    {
        int ret = pthread_spin_lock(lock);
        assert(ret == 0);
        (void)ret;
    }

    static inline void Unlock(lock_t* lock)
    {
        int ret = pthread_spin_unlock(lock);
        assert(ret == 0);
        (void)ret;
    }

    struct ScopedLock
    {
        explicit ScopedLock(lock_t& spinlock) : m_Spinlock(spinlock) { Lock(&m_Spinlock); }
        ~ScopedLock() { Unlock(&m_Spinlock); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
        lock_t& m_Spinlock;
    };
}

#endif
