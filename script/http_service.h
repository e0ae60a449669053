// The HTTP service: performs the requests of http.request on background threads. It owns the socket
// "@http", a balancing thread "http_balance" that hands the requests arriving there to its workers in
// turn, and the workers ("http"), each with its own socket, DNS channel and HTTP client (one per host
// at a time, so consecutive requests to a host reuse the connection). A worker answers every request
// with an "http_response" message posted to the requester's URL; the main thread never waits for one.
// The on-disc cache "http-cache" in the application support directory is shared by all workers.
//
// Requests and responses carry addresses of heap blocks (see script/proto/http.proto). Workers perform
// only requests posted inside the process under the request's type identity, and the response decoder
// accepts only responses the service posted and has not destroyed yet (IsPostedResponse).
//
// Lifecycle: New (threads start) -> requests from any thread -> Delete (stops and joins every thread,
// drops the requests still queued).
#ifndef SCRIPT_HTTP_SERVICE_H
#define SCRIPT_HTTP_SERVICE_H

#include <stdint.h>

#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/thread.h"
#include "script/proto/http_rsf.h"
#include "zvlib/dns.h"
#include "zvlib/http_cache.h"
#include "zvlib/http_client.h"
#include "zvlib/uri.h"

namespace zvHttpService
{
    // Workers at most: the count is a 4-bit field.
    static const uint32_t MAX_THREAD_COUNT = 15;

    struct Params
    {
        Params();
        uint32_t m_ThreadCount : 4;   // 4; 0 is taken as 1
        uint32_t m_UseHttpCache : 1;  // 1
    };

    struct HttpService;

    struct Worker
    {
        zvThread::Thread          m_Thread;
        zvDNS::HChannel           m_DNSChannel;   // null when it could not be made
        zvMessage::HSocket        m_Socket;       // "@__http_worker_<index>"
        zvHttpClient::HClient     m_Client;       // of the last host used, or null
        zvURI::Parts              m_CurrentURL;   // the URL m_Client was made for
        bool                      m_ClientUsesCache;
        zvHttpRSF::HttpRequest*   m_Request;      // the request being performed
        const char*               m_Filepath;     // its path, or null
        int                       m_Status;
        zvArray<char>             m_Response;     // the body of the current request
        zvArray<char>             m_Headers;      // its "name:value\n" lines
        bool                      m_ResponseTooLarge;
        const HttpService*        m_Service;
        bool                      m_CacheFlusher; // worker 0 when there is a cache
        volatile bool             m_Run;
    };

    struct HttpService
    {
        zvArray<Worker*>    m_Workers;          // creation order
        zvThread::Thread    m_Balancer;
        zvMessage::HSocket  m_Socket;           // "@http"
        zvHttpCache::HCache m_HttpCache;        // or null
        int                 m_LoadBalanceCount; // requests handed out so far
        volatile bool       m_Run;
    };

    HttpService*       New(const Params* params);
    zvMessage::HSocket GetSocket(HttpService* service);
    void               Delete(HttpService* service);

    // Posts an "http_response" to the requester with copies of the blocks and the path (may be null);
    // the message owns them and frees them when it is destroyed. A failed post frees them and warns.
    void SendResponse(const zvMessage::URL* requester, int status, const char* headers, uint32_t headers_length,
                      const char* response, uint32_t response_length, const char* path);

    // True while `response` is exactly what SendResponse posted in a message not yet destroyed.
    bool IsPostedResponse(const zvHttpRSF::HttpResponse* response);
}

#endif
