// The load queue of a preloader: a ring of 16 load requests and one loader thread ("AsyncLoad") that
// reads each requested resource through the factory's loading sources and runs the type's preload
// callback on the bytes. The main thread issues requests (BeginLoad), polls them (EndLoad) and frees
// them (FreeLoad); the thread only fills them. While the buffers of finished, unfreed loads hold
// 4 MiB or more the thread takes no new request, so that a burst of large files cannot pile up memory
// faster than the main thread creates resources.
//
// Lifecycle: CreateQueue -> BeginLoad / EndLoad / FreeLoad from the main thread -> DeleteQueue, which
// lets the thread finish the load in hand and joins it.
#ifndef RESOURCE_ASYNC_LOAD_QUEUE_H
#define RESOURCE_ASYNC_LOAD_QUEUE_H

#include <stdint.h>

#include "resource/resource_private.h"
#include "zvsdk/zvlib/condition_variable.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/thread.h"

namespace zvLoadQueue
{
    static const uint32_t QUEUE_SLOTS = 16;
    // Bytes every request buffer is given before a load.
    static const uint32_t DEFAULT_CAPACITY = 5120;
    // Bytes of finished, unfreed loads at which the thread stops taking new requests.
    static const uint32_t MAX_PENDING_DATA = 4 * 1024 * 1024;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_PENDING = -1,
        RESULT_INVALID_PARAM = -2,
    };

    struct PreloadInfo
    {
        zvResource::FResourcePreload m_Function;  // or null
        zvResource::PreloadHintInfo  m_HintInfo;
        void*                        m_Context;   // the type's context
    };

    struct LoadResult
    {
        zvResource::Result m_LoadResult;    // of reading the bytes; RESULT_PENDING while in work
        zvResource::Result m_PreloadResult; // RESULT_PENDING when the read failed and no callback ran
        void*              m_PreloadData;
    };

    struct Request
    {
        const char*                m_Name;          // the path as requested; null while the slot is free
        const char*                m_CanonicalPath;
        zvResource::LoadBufferType m_Buffer;        // owned by the slot and reused
        PreloadInfo                m_PreloadInfo;
        LoadResult                 m_Result;
    };
    typedef Request* HRequest;

    // The counters only grow (and wrap); a request's slot is its counter value modulo 16.
    // m_Back <= m_Loaded <= m_Front <= m_Back + 16: slots from m_Loaded to m_Front - 1 wait for the
    // thread, slots from m_Back to m_Loaded - 1 are finished (some perhaps freed out of order).
    struct Queue
    {
        zvResource::HFactory                   m_Factory;
        zvMutex::HMutex                        m_Mutex;
        zvConditionVariable::HConditionVariable m_WakeupCond;
        zvThread::Thread                       m_Thread;
        Request                                m_Request[QUEUE_SLOTS];
        uint32_t                               m_Front;        // requests issued
        uint32_t                               m_Back;         // requests freed from the old end
        uint32_t                               m_Loaded;       // requests the thread has finished
        uint64_t                               m_BytesWaiting; // buffer capacity of finished, unfreed requests
        bool                                   m_Shutdown;
    };
    typedef Queue* HQueue;

    HQueue CreateQueue(zvResource::HFactory factory);
    void   DeleteQueue(HQueue queue);
    // Null when 16 requests are outstanding. name and canonical_path are not copied: they must outlive
    // the request.
    HRequest BeginLoad(HQueue queue, const char* name, const char* canonical_path, PreloadInfo* info);
    // RESULT_PENDING while the thread works on it; then the bytes (valid until FreeLoad) and results.
    Result EndLoad(HQueue queue, HRequest request, void** buf, uint32_t* size, LoadResult* load_result);
    void   FreeLoad(HQueue queue, HRequest request);
}

#endif
