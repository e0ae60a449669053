// The live update worker: one thread ("liveupdate") runs every store, one job at a time, so hashing and
// file writes never stall a frame. The main thread queues jobs, hands them over in Update, and in a
// later Update delivers the finished job: it installs a stored resource's index and manifest under the
// factory's load mutex (tried, never waited for) and then calls the job's callback.
//
// At most one job is between taken and delivered, so every store works on the index the one before it
// installed. Jobs run in the order they were queued.
#define ZV_LOG_DOMAIN "LIVEUPDATE"

#include <assert.h>
#include <string.h>

#include <atomic>

#include "liveupdate/liveupdate_private.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/condition_variable.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/sys.h"
#include "zvsdk/zvlib/thread.h"

namespace zvLiveUpdate
{
    static const uint32_t m_JobQueueSizeIncrement = 32;
    static const uint32_t WORKER_STACK_SIZE = 0x80000;

    static zvArray<AsyncResourceRequest>         m_JobQueue;       // main thread only
    static zvArray<AsyncResourceRequest>         m_ThreadJobQueue; // under m_ConsumerThreadMutex
    static std::atomic<bool>                     m_Active(false);
    // Set by the worker (under the mutex) when m_JobCompleteData holds a result; cleared by the main
    // thread after delivery. The result is written before the flag and read after it.
    static std::atomic<bool>                     m_ThreadJobComplete(false);
    static zvMutex::HMutex                       m_ConsumerThreadMutex = 0;
    static zvConditionVariable::HConditionVariable m_ConsumerThreadCondition = 0;
    static zvThread::Thread                      m_AsyncThread = 0;
    static zvResource::HFactory                  m_ResourceFactory = 0;
    static ResourceRequestCallbackData           m_JobCompleteData;

    static void ProcessRequest(AsyncResourceRequest& request)
    {
        memset(&m_JobCompleteData, 0, sizeof(m_JobCompleteData));
        m_JobCompleteData.m_Callback = request.m_Callback;
        m_JobCompleteData.m_CallbackData = request.m_CallbackData;
        Result result = RESULT_INVALID_RESOURCE;
        if (request.m_IsArchive)
        {
            result = StoreZipArchive(request.m_Path);
        }
        else if (request.m_Resource.m_Header)
        {
            result = zvLiveUpdate::NewArchiveIndexWithResource(request.m_Manifest, request.m_ExpectedResourceDigest,
                                                 request.m_ExpectedResourceDigestLength, &request.m_Resource,
                                                 m_JobCompleteData.m_NewArchiveIndex);
            m_JobCompleteData.m_Manifest = request.m_Manifest;
        }
        m_JobCompleteData.m_Status = result == RESULT_OK;
    }

    static void Worker(void* arg)
    {
        (void)arg;
        zvMutex::Lock(m_ConsumerThreadMutex);
        while (m_Active)
        {
            // A finished job waits for its delivery before the next one is taken; the main thread
            // signals after each delivery.
            while (m_Active && (m_ThreadJobQueue.Empty() || m_ThreadJobComplete))
                zvConditionVariable::Wait(m_ConsumerThreadCondition, m_ConsumerThreadMutex);
            if (!m_Active)
                break;
            // The oldest first: stores are applied, and called back, in the order they were queued.
            AsyncResourceRequest request = m_ThreadJobQueue[0];
            uint32_t size = m_ThreadJobQueue.Size();
            for (uint32_t i = 1; i < size; ++i)
                m_ThreadJobQueue[i - 1] = m_ThreadJobQueue[i];
            m_ThreadJobQueue.SetSize(size - 1);
            zvMutex::Unlock(m_ConsumerThreadMutex);
            ProcessRequest(request);
            zvMutex::Lock(m_ConsumerThreadMutex);
            m_ThreadJobComplete.store(true, std::memory_order_release);
        }
        zvMutex::Unlock(m_ConsumerThreadMutex);
    }

    void AsyncInitialize(zvResource::HFactory factory)
    {
        assert(!m_AsyncThread && "AsyncInitialize twice");
        m_ResourceFactory = factory;
        m_JobQueue.SetCapacity(m_JobQueueSizeIncrement);
        m_JobQueue.SetSize(0);
        m_ThreadJobQueue.SetCapacity(m_JobQueueSizeIncrement);
        m_ThreadJobQueue.SetSize(0);
        memset(&m_JobCompleteData, 0, sizeof(m_JobCompleteData));
        m_ConsumerThreadMutex = zvMutex::New();
        m_ConsumerThreadCondition = zvConditionVariable::New();
        m_ThreadJobComplete = false;
        m_Active = true;
        m_AsyncThread = zvThread::New(Worker, WORKER_STACK_SIZE, 0, "liveupdate");
    }

    void AsyncFinalize()
    {
        if (!m_AsyncThread)
            return;
        zvMutex::Lock(m_ConsumerThreadMutex);
        m_Active = false;
        m_JobQueue.SetSize(0);
        m_ThreadJobQueue.SetSize(0);
        zvConditionVariable::Broadcast(m_ConsumerThreadCondition);
        zvMutex::Unlock(m_ConsumerThreadMutex);
        zvThread::Join(m_AsyncThread);
        // A job finished but never delivered: its index was made for nothing.
        if (m_ThreadJobComplete && m_JobCompleteData.m_NewArchiveIndex)
            zvResourceArchive::Delete(m_JobCompleteData.m_NewArchiveIndex);
        memset(&m_JobCompleteData, 0, sizeof(m_JobCompleteData));
        m_ThreadJobComplete = false;
        zvConditionVariable::Delete(m_ConsumerThreadCondition);
        zvMutex::Delete(m_ConsumerThreadMutex);
        m_ConsumerThreadCondition = 0;
        m_ConsumerThreadMutex = 0;
        m_AsyncThread = 0;
        m_ResourceFactory = 0;
    }

    bool AddAsyncResourceRequest(AsyncResourceRequest& request)
    {
        if (!m_Active)
            return false;
        if (m_JobQueue.Full())
            m_JobQueue.OffsetCapacity(m_JobQueueSizeIncrement);
        m_JobQueue.Push(request);
        return true;
    }

    // Installs a stored resource; the factory's load mutex is held.
    static void ProcessRequestComplete()
    {
        ResourceRequestCallbackData& done = m_JobCompleteData;
        if (done.m_Manifest && done.m_Status)
        {
            SetNewManifest(done.m_Manifest);
            zvLiveUpdate::SetNewArchiveIndex(done.m_Manifest->m_ArchiveIndex, done.m_NewArchiveIndex, true);
            done.m_NewArchiveIndex = 0;
        }
        else if (done.m_NewArchiveIndex)
        {
            zvResourceArchive::Delete(done.m_NewArchiveIndex);
            done.m_NewArchiveIndex = 0;
        }
    }

    void AsyncUpdate()
    {
        if (!m_Active)
            return;
        if (!m_ThreadJobComplete.load(std::memory_order_acquire) && m_JobQueue.Empty())
            return;

        FStoreCallback callback = 0;
        void* callback_data = 0;
        bool status = false;
        zvMutex::Lock(m_ConsumerThreadMutex);
        if (m_ThreadJobComplete.load(std::memory_order_acquire))
        {
            // A loader thread reading the archives holds the load mutex: deliver in a later frame.
            zvMutex::HMutex load_mutex = zvResource::GetLoadMutex(m_ResourceFactory);
            if (!zvMutex::TryLock(load_mutex))
            {
                zvMutex::Unlock(m_ConsumerThreadMutex);
                return;
            }
            ProcessRequestComplete();
            zvMutex::Unlock(load_mutex);
            callback = m_JobCompleteData.m_Callback;
            callback_data = m_JobCompleteData.m_CallbackData;
            status = m_JobCompleteData.m_Status;
            m_ThreadJobComplete.store(false, std::memory_order_release);
        }
        uint32_t queued = m_JobQueue.Size();
        if (queued)
        {
            if (m_ThreadJobQueue.Remaining() < queued)
                m_ThreadJobQueue.SetCapacity(m_ThreadJobQueue.Size() + queued + m_JobQueueSizeIncrement);
            for (uint32_t i = 0; i < queued; ++i)
                m_ThreadJobQueue.Push(m_JobQueue[i]);
            m_JobQueue.SetSize(0);
        }
        zvConditionVariable::Signal(m_ConsumerThreadCondition);
        zvMutex::Unlock(m_ConsumerThreadMutex);

        // Last, with no lock held: the callback may queue the next store or load what was stored.
        if (callback)
            callback(status, callback_data);
    }

    Result StoreResourceAsync(zvResource::Manifest* manifest, const char* expected_digest,
                              uint32_t expected_digest_length, const zvResourceArchive::LiveUpdateResource* resource,
                              FStoreCallback callback, void* callback_data)
    {
        if (!manifest || !resource || !resource->m_Data || !resource->m_Header)
            return RESULT_MEM_ERROR;
        // Stores append to the live update manifest's own archive; any other manifest's archive (the
        // bundle's mapping) must never be written.
        if (manifest != g_LiveUpdate.m_LUManifest)
        {
            ZV_LOG_ERROR("Resources are stored only through the live update manifest");
            return RESULT_INVALID_RESOURCE;
        }
        AsyncResourceRequest request = {};
        request.m_Manifest = manifest;
        request.m_ExpectedResourceDigest = expected_digest;
        request.m_ExpectedResourceDigestLength = expected_digest_length;
        request.m_Resource = *resource;
        request.m_Callback = callback;
        request.m_CallbackData = callback_data;
        return AddAsyncResourceRequest(request) ? RESULT_OK : RESULT_INVALID_RESOURCE;
    }

    Result StoreArchiveAsync(const char* path, FStoreCallback callback, void* callback_data)
    {
        if (!path || !zvSys::ResourceExists(path))
        {
            ZV_LOG_ERROR("File does not exist: '%s'", path ? path : "");
            return RESULT_INVALID_RESOURCE;
        }
        AsyncResourceRequest request = {};
        request.m_Path = path;
        request.m_IsArchive = 1;
        request.m_Manifest = g_LiveUpdate.m_ResourceFactory ? zvResource::GetManifest(g_LiveUpdate.m_ResourceFactory) : 0;
        request.m_Callback = callback;
        request.m_CallbackData = callback_data;
        return AddAsyncResourceRequest(request) ? RESULT_OK : RESULT_INVALID_RESOURCE;
    }
}
