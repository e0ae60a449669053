/*
 * Condition variables over pthread_cond_t, one heap object per handle from New until Delete.
 * Pthread failures end in assertions, so callers get no error back.
 */
#include "zvsdk/zvlib/condition_variable.h"

#include <assert.h>

#include "zvlib/linux/pthread_check.h"

namespace zvConditionVariable
{
    HConditionVariable New()
    {
        ConditionVariable* condition = new ConditionVariable;
        ZV_PTHREAD_CHECK(pthread_cond_init(&condition->m_NativeHandle, 0));
        return condition;
    }

    void Delete(HConditionVariable condition)
    {
        assert(condition);
        ZV_PTHREAD_CHECK(pthread_cond_destroy(&condition->m_NativeHandle));
        delete condition;
    }

    void Wait(HConditionVariable condition, zvMutex::HMutex mutex)
    {
        assert(condition);
        assert(mutex);
        // Releases the mutex while asleep and holds it again on return. The caller must have
        // locked it exactly once, and must retest its condition in a loop, since wakeups can be
        // spurious.
        ZV_PTHREAD_CHECK(pthread_cond_wait(&condition->m_NativeHandle, &mutex->m_NativeHandle));
    }

    void Signal(HConditionVariable condition)
    {
        assert(condition);
        ZV_PTHREAD_CHECK(pthread_cond_signal(&condition->m_NativeHandle));
    }

    void Broadcast(HConditionVariable condition)
    {
        assert(condition);
        ZV_PTHREAD_CHECK(pthread_cond_broadcast(&condition->m_NativeHandle));
    }
}
