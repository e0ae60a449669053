// Condition variable used with a zvMutex. Wait must be called with the mutex held exactly once by the
// caller; it may return without a matching Signal, so a waiter checks its state again after waking.
#ifndef ZVSDK_ZVLIB_CONDITION_VARIABLE_H
#define ZVSDK_ZVLIB_CONDITION_VARIABLE_H

#include <pthread.h>
#include "zvsdk/zvlib/mutex.h"

namespace zvConditionVariable
{
    struct ConditionVariable
    {
        pthread_cond_t m_NativeHandle;
    };
    typedef ConditionVariable* HConditionVariable;

    HConditionVariable New();
    void Delete(HConditionVariable condition);
    // Releases mutex, waits to be woken and retakes mutex before returning.
    void Wait(HConditionVariable condition, zvMutex::HMutex mutex);
    void Signal(HConditionVariable condition);      // wakes one waiter
    void Broadcast(HConditionVariable condition);   // wakes every waiter
}

#endif
