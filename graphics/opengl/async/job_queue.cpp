/*
 * Runs graphics jobs on one worker thread that holds an auxiliary context, or directly on the
 * caller's thread when no worker exists. JobQueueInitialize decides which, and a non-zero
 * m_JobThread marks the threaded mode for the other functions. Pushed jobs wait in a shared array
 * that the worker empties from the back, running each job outside the lock. The mutex guards the
 * array and both flags once the worker runs, but m_JobThread is read without it, so initialising
 * and finalising must not overlap with other calls.
 */
#include "graphics/opengl/async/job_queue.h"

#include <assert.h>

#include "glfw/glfw.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/condition_variable.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/thread.h"
#include "zvsdk/zvlib/time.h"

#define ZV_LOG_DOMAIN "GRAPHICS"
#include "zvsdk/zvlib/log.h"

namespace zvGraphics
{
    // Both the starting capacity and the growth step: the 33rd waiting job raises the capacity
    // from 32 to 64.
    static const uint32_t m_JobQueueSizeIncrement = 32;

    static zvArray<JobDesc>                        m_JobQueue;
    static zvThread::Thread                        m_JobThread = 0;
    static zvMutex::HMutex                         m_ConsumerThreadMutex = 0;
    static zvConditionVariable::HConditionVariable m_ConsumerThreadCondition = 0;
    // The worker's run flag; written under the mutex, read by the worker under it after every wake.
    static bool                                    m_Active = false;
    // A job taken off the queue is running; guarded by the mutex.
    static bool                                    m_Busy = false;

    // The completion callback is optional and runs right after the job on the same thread, which
    // is the worker in threaded mode. The context is not used after it, so the callback may
    // release it.
    static void ProcessJob(const JobDesc& job)
    {
        assert(job.m_Func && "job.m_Func");
        job.m_Func(job.m_Context);
        if (job.m_FuncComplete)
            job.m_FuncComplete(job.m_Context);
    }

    static void AsyncThread(void*)
    {
        // A failed acquisition is reported by the window layer; the adapter's upload check then turns
        // the worker off again.
        void* aux_context = glfwAcquireAuxContext();
        for (;;)
        {
            JobDesc job;
            {
                zvMutex::ScopedLock lock(m_ConsumerThreadMutex);
                // The condition is tested again after every wake, which covers spurious wakes and
                // jobs pushed before the worker began to wait. Wait gives up the mutex while
                // sleeping, so pushes can get in.
                while (m_Active && m_JobQueue.Empty())
                    zvConditionVariable::Wait(m_ConsumerThreadCondition, m_ConsumerThreadMutex);
                // Checked before the queue is touched, so a shutdown takes precedence over waiting
                // jobs.
                if (!m_Active)
                    break;
                // Newest first.
                job = m_JobQueue.Back();
                m_JobQueue.Pop();
                // Set under the same lock as the removal; otherwise JobQueueWaitIdle could find
                // the queue empty and return while this job has yet to run.
                m_Busy = true;
            }
            // Runs without the mutex, so other threads can push meanwhile and a job may push
            // further jobs itself.
            ProcessJob(job);
            zvMutex::ScopedLock lock(m_ConsumerThreadMutex);
            m_Busy = false;
        }
        glfwUnacquireAuxContext(aux_context);
    }

    // Without auxiliary context support this returns with m_JobThread still 0, and pushed jobs
    // then run inline. Calling it again while a worker exists trips the assert.
    void JobQueueInitialize()
    {
        ZV_LOG_DEBUG("AsyncInitialize: Initializing auxillary context..");
        assert(m_JobThread == 0x0 && "m_JobThread == 0x0");
        if (!glfwQueryAuxContext())
        {
            ZV_LOG_DEBUG("AsyncInitialize: Auxillary context unsupported");
            return;
        }
        // The array keeps its memory across JobQueueFinalize, so a later start may find it large
        // enough already.
        if (m_JobQueue.Capacity() < m_JobQueueSizeIncrement)
            m_JobQueue.SetCapacity(m_JobQueueSizeIncrement);
        m_JobQueue.SetSize(0);
        m_ConsumerThreadMutex = zvMutex::New();
        m_ConsumerThreadCondition = zvConditionVariable::New();
        // Must be set before the thread starts, or the worker could read false and leave at once.
        // No lock is needed as there is no second thread yet.
        m_Active = true;
        m_JobThread = zvThread::New(AsyncThread, 0x80000, 0, "graphicsworker");
        ZV_LOG_DEBUG("AsyncInitialize: Auxillary context enabled");
    }

    // In inline mode the job and its completion have finished when this returns. In threaded mode
    // it returns at once, and whatever the job's context refers to must stay valid until the
    // worker is done with it.
    void JobQueuePush(const JobDesc& job)
    {
        if (m_JobThread == 0)
        {
            ProcessJob(job);
            return;
        }
        zvMutex::ScopedLock lock(m_ConsumerThreadMutex);
        if (m_JobQueue.Full())
            m_JobQueue.OffsetCapacity(m_JobQueueSizeIncrement);
        m_JobQueue.Push(job);
        zvConditionVariable::Signal(m_ConsumerThreadCondition);
    }

    // Does nothing without a worker, so a repeated call is harmless. Dropped jobs get neither
    // their function nor their completion callback; call JobQueueWaitIdle first if they must run.
    // It can't be called from a job, since the worker would be joining itself.
    void JobQueueFinalize()
    {
        if (m_JobThread == 0)
            return;
        {
            // A waiting worker wakes, sees the flag and leaves; a busy one finishes its job first.
            // What is still queued is dropped.
            zvMutex::ScopedLock lock(m_ConsumerThreadMutex);
            m_Active = false;
            m_JobQueue.SetSize(0);
            zvConditionVariable::Signal(m_ConsumerThreadCondition);
        }
        // The worker still uses the mutex and the condition on its way out, so they may be deleted
        // only after the join.
        zvThread::Join(m_JobThread);
        zvConditionVariable::Delete(m_ConsumerThreadCondition);
        zvMutex::Delete(m_ConsumerThreadMutex);
        m_ConsumerThreadCondition = 0;
        m_ConsumerThreadMutex = 0;
        m_JobThread = 0;
    }

    // Polls until the queue is empty and no job is running, completion callbacks included. Called
    // from a job on the worker it would never return, because m_Busy stays set until that job
    // ends.
    void JobQueueWaitIdle()
    {
        if (m_JobThread == 0)
            return;
        for (;;)
        {
            {
                zvMutex::ScopedLock lock(m_ConsumerThreadMutex);
                if (m_JobQueue.Empty() && !m_Busy)
                    return;
            }
            // Sleeps outside the lock scope, so the worker can take the mutex and make progress.
            zvTime::Sleep(100);
        }
    }

    bool JobQueueIsAsync()
    {
        return m_JobThread != 0;
    }

    // The number of allocated places, not of waiting jobs: at least 32 with a worker, and 0 in
    // inline mode.
    uint32_t JobQueueCapacity()
    {
        if (m_JobThread == 0)
            return 0;
        zvMutex::ScopedLock lock(m_ConsumerThreadMutex);
        return m_JobQueue.Capacity();
    }
}
