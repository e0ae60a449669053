// The graphics worker: one thread ("graphicsworker", 512 KiB stack) that makes the window layer's
// auxiliary GL context current and runs queued jobs, newest first. Without an auxiliary context (or
// after JobQueueFinalize) every pushed job runs at once on the pushing thread.
//
//   JobQueueInitialize()   after the window opened (main thread)
//   JobQueuePush(job)      from the main thread, or from a running job
//   JobQueueWaitIdle()     before the window closes, so that no upload or deletion is lost
//   JobQueueFinalize()     jobs still queued are dropped without running
#ifndef GRAPHICS_OPENGL_ASYNC_JOB_QUEUE_H
#define GRAPHICS_OPENGL_ASYNC_JOB_QUEUE_H

#include <stdint.h>

namespace zvGraphics
{
    typedef void (*JobFunc)(void* context);

    struct JobDesc
    {
        void*   m_Context;      // the job's argument
        JobFunc m_Func;         // required
        JobFunc m_FuncComplete; // optional, run right after m_Func on the same thread
    };

    void JobQueueInitialize();
    void JobQueuePush(const JobDesc& job);
    void JobQueueFinalize();
    // Returns once the queue is empty and no job runs (at once without a worker).
    void JobQueueWaitIdle();
    bool JobQueueIsAsync();
    // Elements the queue can hold before it grows (by 32); 0 without a worker.
    uint32_t JobQueueCapacity();
}

#endif
