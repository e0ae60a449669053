// The ring and its loader thread. The thread holds the queue's mutex only to publish a result and take
// the next request; the read (under the factory's load mutex) and the preload callback run without it,
// on the one slot that the main thread leaves alone until its result is published.
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/async/load_queue.h"

#include <assert.h>

namespace zvLoadQueue
{
    // Preload callbacks decode rsf messages here, recursively. The stack holds a message nested to the
    // loader's accepted depth in every build: the address-sanitizer build needs about 76 KiB for it,
    // so this leaves room for the callback's own frames. The thread sanitizer's frames are larger still.
#if defined(__SANITIZE_THREAD__)
    static const uint32_t THREAD_STACK_SIZE = 1024 * 1024;
#else
    static const uint32_t THREAD_STACK_SIZE = 256 * 1024;
#endif

    // Under the mutex: the next request for the thread, or null while there is none or too many
    // finished bytes wait to be claimed.
    static Request* NextRequest(Queue* queue)
    {
        if (queue->m_BytesWaiting >= MAX_PENDING_DATA || queue->m_Loaded == queue->m_Front)
            return 0;
        return &queue->m_Request[queue->m_Loaded % QUEUE_SLOTS];
    }

    // Under the mutex, while idle: large buffers of free slots go back to the heap. Only free slots:
    // a finished slot's capacity is counted in m_BytesWaiting until FreeLoad takes it off again.
    static void TrimIdleBuffers(Queue* queue)
    {
        for (uint32_t i = 0; i < QUEUE_SLOTS; ++i)
        {
            Request& request = queue->m_Request[i];
            if (request.m_Name == 0 && request.m_Buffer.Empty() && request.m_Buffer.Capacity() > DEFAULT_CAPACITY)
                request.m_Buffer.SetCapacity(0);
        }
    }

    static LoadResult Load(Queue* queue, Request* current)
    {
        assert(current->m_Buffer.Size() == 0);
        if (current->m_Buffer.Capacity() != DEFAULT_CAPACITY)
            current->m_Buffer.SetCapacity(DEFAULT_CAPACITY);

        LoadResult result;
        uint32_t size = 0;
        result.m_LoadResult = zvResource::DoLoadResource(queue->m_Factory, current->m_CanonicalPath, current->m_Name,
                                                         &size, &current->m_Buffer);
        result.m_PreloadResult = zvResource::RESULT_PENDING;
        result.m_PreloadData = 0;
        if (result.m_LoadResult != zvResource::RESULT_OK)
        {
            // A failed read hands out no bytes, whatever a source left behind.
            current->m_Buffer.SetSize(0);
            return result;
        }

        assert(current->m_Buffer.Size() == size);
        const PreloadInfo& info = current->m_PreloadInfo;
        if (!info.m_Function)
        {
            result.m_PreloadResult = zvResource::RESULT_OK;
            return result;
        }
        zvResource::ResourcePreloadParams params;
        params.m_Factory = queue->m_Factory;
        params.m_Context = info.m_Context;
        params.m_Filename = current->m_Name;
        params.m_Buffer = current->m_Buffer.Begin();
        params.m_BufferSize = size;
        params.m_HintInfo = &current->m_PreloadInfo.m_HintInfo;
        params.m_PreloadData = &result.m_PreloadData;
        result.m_PreloadResult = info.m_Function(params);
        return result;
    }

    static void LoaderThread(void* arg)
    {
        Queue* queue = (Queue*)arg;
        Request* finished = 0;
        LoadResult finished_result;
        for (;;)
        {
            Request* current = 0;
            zvMutex::Lock(queue->m_Mutex);
            if (finished)
            {
                queue->m_BytesWaiting += finished->m_Buffer.Capacity();
                ++queue->m_Loaded;
                finished->m_Result = finished_result;
                finished = 0;
            }
            if (queue->m_Shutdown)
            {
                zvMutex::Unlock(queue->m_Mutex);
                return;
            }
            current = NextRequest(queue);
            if (!current)
            {
                TrimIdleBuffers(queue);
                zvConditionVariable::Wait(queue->m_WakeupCond, queue->m_Mutex);
                // A wake-up may be spurious, or the shutdown: both are seen on the next pass.
                current = queue->m_Shutdown ? 0 : NextRequest(queue);
            }
            zvMutex::Unlock(queue->m_Mutex);

            if (!current)
                continue;
            finished_result = Load(queue, current);
            finished = current;
        }
    }

    HQueue CreateQueue(zvResource::HFactory factory)
    {
        // Value-initialised: counters, flags and slots start zeroed, the buffers empty.
        Queue* queue = new Queue();
        queue->m_Factory = factory;
        queue->m_Mutex = zvMutex::New();
        queue->m_WakeupCond = zvConditionVariable::New();
        queue->m_Thread = zvThread::New(LoaderThread, THREAD_STACK_SIZE, queue, "AsyncLoad");
        return queue;
    }

    void DeleteQueue(HQueue queue)
    {
        zvMutex::Lock(queue->m_Mutex);
        queue->m_Shutdown = true;
        zvConditionVariable::Signal(queue->m_WakeupCond);
        zvMutex::Unlock(queue->m_Mutex);
        zvThread::Join(queue->m_Thread);
        zvConditionVariable::Delete(queue->m_WakeupCond);
        zvMutex::Delete(queue->m_Mutex);
        delete queue;
    }

    HRequest BeginLoad(HQueue queue, const char* name, const char* canonical_path, PreloadInfo* info)
    {
        assert(name != 0);
        assert(name[0] != 0);
        assert(canonical_path != 0);
        assert(canonical_path[0] != 0);
        zvMutex::ScopedLock lock(queue->m_Mutex);
        if (queue->m_Front - queue->m_Back == QUEUE_SLOTS)
            return 0;
        if (queue->m_Loaded == queue->m_Front)
            zvConditionVariable::Signal(queue->m_WakeupCond);
        Request* request = &queue->m_Request[queue->m_Front % QUEUE_SLOTS];
        ++queue->m_Front;
        request->m_Name = name;
        request->m_CanonicalPath = canonical_path;
        request->m_PreloadInfo = *info;
        request->m_Result.m_LoadResult = zvResource::RESULT_PENDING;
        request->m_Result.m_PreloadResult = zvResource::RESULT_PENDING;
        request->m_Result.m_PreloadData = 0;
        return request;
    }

    Result EndLoad(HQueue queue, HRequest request, void** buf, uint32_t* size, LoadResult* load_result)
    {
        zvMutex::ScopedLock lock(queue->m_Mutex);
        if (request->m_Result.m_LoadResult == zvResource::RESULT_PENDING)
            return RESULT_PENDING;
        *buf = request->m_Buffer.Begin();
        *size = request->m_Buffer.Size();
        *load_result = request->m_Result;
        return RESULT_OK;
    }

    void FreeLoad(HQueue queue, HRequest request)
    {
        zvMutex::ScopedLock lock(queue->m_Mutex);
        assert(request->m_Name != 0);
        assert(request->m_Result.m_LoadResult != zvResource::RESULT_PENDING);
        uint64_t before = queue->m_BytesWaiting;
        uint32_t capacity = request->m_Buffer.Capacity();
        request->m_Buffer.SetSize(0);
        queue->m_BytesWaiting -= capacity;
        if (capacity != DEFAULT_CAPACITY || (before >= MAX_PENDING_DATA && queue->m_BytesWaiting < MAX_PENDING_DATA))
            zvConditionVariable::Signal(queue->m_WakeupCond);
        request->m_Name = 0;
        request->m_CanonicalPath = 0;
        while (queue->m_Back != queue->m_Loaded && queue->m_Request[queue->m_Back % QUEUE_SLOTS].m_Name == 0)
            ++queue->m_Back;
    }
}
