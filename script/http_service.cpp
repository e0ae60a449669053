// The HTTP service's threads: the balancer that deals the requests of "@http" out to the workers, and
// the workers that perform them and post the responses.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/http_service.h"

#include <assert.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/sys.h"
#include "zvsdk/zvlib/time.h"
#include "script/append_buffer.h"
#include "zvlib/hashtable.h"

namespace zvHttpService
{
    // Runs HTTP requests on a pool of threads and posts the results back as messages. A request
    // arrives on the service's socket, the balancer passes it to a worker in turn, and the worker
    // performs it with its own client, whose callbacks collect headers and body in the worker's
    // buffers. SendResponse copies these into heap blocks that the response message owns until its
    // destroy callback. Requests carry heap blocks too, which whoever takes the message last must
    // free, also when it is dropped. New starts the workers before the balancer; Delete joins them
    // all before it deletes sockets or clients.
    static const uint32_t    THREAD_STACK_SIZE = 131072;
    static const char* const APPLICATION_NAME = "ombrik";
    static const char* const SOCKET_NAME = "@http";
    static const uint64_t    CACHE_FLUSH_INTERVAL = 5000000;
    // The least capacity a worker's buffers have when a request starts; the two GROWTH values are
    // the smallest steps AppendToBuffer then takes. With small pieces, a full body buffer of 65536
    // bytes grows by 131072 to 196608, and when that is full it doubles.
    static const uint32_t    RESPONSE_RESERVE = 65536;
    static const uint32_t    HEADERS_RESERVE = 16384;
    static const uint32_t    RESPONSE_GROWTH = 131072;
    static const uint32_t    HEADERS_GROWTH = 8192;
    static const uint32_t    PATH_BUFFER_SIZE = 1024;

    Params::Params()
    : m_ThreadCount(4)
    , m_UseHttpCache(1)
    {
    }

    // ---- Responses the service posted --------------------------------------------------------------------

    // Every response message from its post until its destroy callback, by the address of its header
    // block (unique while the block lives). Posting happens on the workers, destroying and decoding on
    // the receivers' threads.
    struct PostedResponses
    {
        PostedResponses() : m_Mutex(zvMutex::New()) { m_Responses.SetCapacity(61, 64); }
        zvMutex::HMutex                        m_Mutex;
        zvHashTable64<zvHttpRSF::HttpResponse> m_Responses;
    };

    static PostedResponses& GetPostedResponses()
    {
        // The initialisation runs once even when several workers arrive here together. The object
        // is not deleted, so destroy callbacks that run late in process exit still find its mutex.
        static PostedResponses* posted = new PostedResponses(); // lives as long as the process
        return *posted;
    }

    static void AddPostedResponse(const zvHttpRSF::HttpResponse& response)
    {
        PostedResponses& posted = GetPostedResponses();
        zvMutex::ScopedLock lock(posted.m_Mutex);
        // Put needs a free entry, so the table grows first, under the same lock: from 64 entries
        // to 128, with 128 * 3 / 4 + 1 = 97 as the table size.
        if (posted.m_Responses.Full())
        {
            uint32_t capacity = posted.m_Responses.Capacity() * 2;
            posted.m_Responses.SetCapacity(capacity * 3 / 4 + 1, capacity);
        }
        posted.m_Responses.Put(response.m_Headers, response);
    }

    static void RemovePostedResponse(const zvHttpRSF::HttpResponse& response)
    {
        PostedResponses& posted = GetPostedResponses();
        zvMutex::ScopedLock lock(posted.m_Mutex);
        posted.m_Responses.Erase(response.m_Headers);
    }

    // Tells whether a response struct is one that SendResponse posted and that has not been
    // destroyed. The addresses in it are compared as plain values and not followed, the path
    // included, so a struct with stale contents can be tested. A known header address is not
    // enough: a wrong length would send a reader past the end of its block.
    bool IsPostedResponse(const zvHttpRSF::HttpResponse* response)
    {
        PostedResponses& posted = GetPostedResponses();
        zvMutex::ScopedLock lock(posted.m_Mutex);
        const zvHttpRSF::HttpResponse* known = posted.m_Responses.Get(response->m_Headers);
        return known && known->m_Status == response->m_Status && known->m_HeadersLength == response->m_HeadersLength &&
               known->m_Response == response->m_Response && known->m_ResponseLength == response->m_ResponseLength &&
               known->m_Path == response->m_Path;
    }

    static void FreeResponseBlocks(const zvHttpRSF::HttpResponse& response)
    {
        free((void*)(uintptr_t)response.m_Headers);
        free((void*)(uintptr_t)response.m_Response);
        free((void*)response.m_Path);
    }

    static void DestroyResponse(zvMessage::Message* message)
    {
        const zvHttpRSF::HttpResponse* response = (const zvHttpRSF::HttpResponse*)message->m_Data;
        // Taken off the table before the blocks are freed. Once the header block is free, malloc
        // may hand its address to another worker's response, and a later Erase would remove that
        // one's entry.
        RemovePostedResponse(*response);
        FreeResponseBlocks(*response);
    }

    // At least one byte, so that every block has an address of its own.
    static char* CopyBlock(const char* data, uint32_t length)
    {
        char* block = (char*)malloc(length > 0 ? length : 1);
        assert(block != 0);
        // With length 0 the source may be null, as in the calls that send no headers or body, and
        // memcpy must not get a null pointer.
        if (length > 0)
            memcpy(block, data, length);
        return block;
    }

    // Answers a requester with copies of the given texts, so the worker can reuse its buffers and
    // free the request at once. When the post succeeds the blocks belong to the message and
    // DestroyResponse frees them; when it fails they are freed here. HandleRequest uses status 0
    // for requests that got no usable response.
    void SendResponse(const zvMessage::URL* requester, int status, const char* headers, uint32_t headers_length,
                      const char* response, uint32_t response_length, const char* path)
    {
        zvHttpRSF::HttpResponse message;
        memset(&message, 0, sizeof(message));
        message.m_Status = status;
        message.m_Headers = (uint64_t)(uintptr_t)CopyBlock(headers, headers_length);
        message.m_HeadersLength = headers_length;
        message.m_Response = (uint64_t)(uintptr_t)CopyBlock(response, response_length);
        message.m_ResponseLength = response_length;
        message.m_Path = path ? strdup(path) : 0;

        // Known before the post: the receiver may dispatch and destroy it at once.
        AddPostedResponse(message);
        zvMessage::Result result =
            zvMessage::Post(0, requester, zvHttpRSF::HttpResponse::m_RSFHash, 0,
                            (uintptr_t)zvHttpRSF::HttpResponse::m_RSFDescriptor, &message, sizeof(message), DestroyResponse);
        if (result != zvMessage::RESULT_OK)
        {
            RemovePostedResponse(message);
            FreeResponseBlocks(message);
            ZV_LOG_WARNING("Failed to return http-response. Requester deleted?");
        }
    }

    // ---- Requests ----------------------------------------------------------------------------------------

    // A request that http.request posted: its descriptor and its type identity as the message id, and
    // a payload that holds the struct and both texts. Nothing else may make a worker free blocks.
    static bool IsPostedRequest(const zvMessage::Message* message)
    {
        // The size is tested before the payload is read as a struct; the 2 stands for the
        // terminating zeros of two empty texts, the least that can follow it.
        if (message->m_Descriptor != (uintptr_t)zvHttpRSF::HttpRequest::m_RSFDescriptor ||
            message->m_Id != zvHttpRSF::HttpRequest::m_RSFHash || message->m_DataSize < sizeof(zvHttpRSF::HttpRequest) + 2)
            return false;
        const zvHttpRSF::HttpRequest* request = (const zvHttpRSF::HttpRequest*)message->m_Data;
        // m_Method and m_Url hold offsets from the start of the payload, not addresses, so they
        // stay right when the balancer passes the payload on.
        uintptr_t method = (uintptr_t)request->m_Method;
        uintptr_t url = (uintptr_t)request->m_Url;
        const char* data = (const char*)message->m_Data;
        // An offset equal to the size is refused, so at least one byte is left to search. The
        // terminating zero must lie inside the payload: with 100 bytes and a url offset of 90, in
        // the last 10. HandleRequest then reads both texts as C strings without further checks.
        return method < message->m_DataSize && url < message->m_DataSize &&
               memchr(data + method, 0, message->m_DataSize - method) != 0 && memchr(data + url, 0, message->m_DataSize - url) != 0;
    }

    static void FreeRequestBlocks(const zvHttpRSF::HttpRequest* request)
    {
        free((void*)(uintptr_t)request->m_Headers);
        free((void*)(uintptr_t)request->m_Request);
        free((void*)request->m_Path);
    }

    static bool IsStopMessage(const zvMessage::Message* message)
    {
        return message->m_Descriptor == (uintptr_t)zvHttpRSF::StopHttp::m_RSFDescriptor &&
               message->m_Id == zvHttpRSF::StopHttp::m_RSFHash;
    }

    static void PostStop(zvMessage::HSocket socket)
    {
        zvMessage::URL receiver;
        receiver.m_Socket = socket;
        zvHttpRSF::StopHttp stop;
        zvMessage::Post(0, &receiver, zvHttpRSF::StopHttp::m_RSFHash, 0, (uintptr_t)zvHttpRSF::StopHttp::m_RSFDescriptor,
                        &stop, 0, 0);
    }

    // The texts of a sender for the log: socket name, path and fragment.
    struct SenderText
    {
        explicit SenderText(const zvMessage::URL& sender)
        {
            const char* socket = zvMessage::GetSocketName(sender.m_Socket);
            m_Socket = socket ? socket : "<unknown>";
            m_Path = (const char*)zvHashReverseSafe64(sender.m_Path);
            m_Fragment = (const char*)zvHashReverseSafe64(sender.m_Fragment);
        }
        const char* m_Socket;
        const char* m_Path;
        const char* m_Fragment;
    };

    // ---- Client callbacks (user data: the worker) --------------------------------------------------------

    static void HttpHeader(zvHttpClient::HResponse, void* user_data, int status_code, const char* key, const char* value)
    {
        Worker* worker = (Worker*)user_data;
        worker->m_Status = status_code;
        if (worker->m_ResponseTooLarge)
            return;
        zvArray<char>* headers = &worker->m_Headers;
        // Each header becomes one line of key, colon, value and newline, such as
        // Content-Type:text/html. The && chain stops at the first append that would pass the
        // limit; the part already added does not matter, as HandleRequest drops the texts once the
        // flag is set.
        bool ok = zvScript::AppendToBuffer(headers, key, (uint32_t)strlen(key), HEADERS_GROWTH) &&
                  zvScript::AppendToBuffer(headers, ":", 1, HEADERS_GROWTH) &&
                  zvScript::AppendToBuffer(headers, value, (uint32_t)strlen(value), HEADERS_GROWTH) &&
                  zvScript::AppendToBuffer(headers, "\n", 1, HEADERS_GROWTH);
        if (!ok)
            worker->m_ResponseTooLarge = true;
    }

    static void HttpContent(zvHttpClient::HResponse, void* user_data, int status_code, const void* data, uint32_t data_size)
    {
        Worker* worker = (Worker*)user_data;
        worker->m_Status = status_code;
        // A null pointer with size 0 is the client's sign that a body starts. What was collected
        // of an earlier one is discarded, so that the two are not joined; the headers are left as
        // they are.
        if (!data && data_size == 0)
        {
            // The body begins (again).
            worker->m_Response.SetSize(0);
            return;
        }
        if (!worker->m_ResponseTooLarge && !zvScript::AppendToBuffer(&worker->m_Response, data, data_size, RESPONSE_GROWTH))
            worker->m_ResponseTooLarge = true;
    }

    static uint32_t HttpSendContentLength(zvHttpClient::HResponse, void* user_data)
    {
        return ((Worker*)user_data)->m_Request->m_RequestLength;
    }

    static zvHttpClient::Result HttpWrite(zvHttpClient::HResponse response, uint32_t offset, uint32_t length, void* user_data)
    {
        const zvHttpRSF::HttpRequest* request = ((Worker*)user_data)->m_Request;
        // Nothing is left to send. Returning here also keeps the unsigned subtraction below from
        // wrapping.
        if (offset >= request->m_RequestLength)
            return zvHttpClient::RESULT_OK;
        uint32_t left = request->m_RequestLength - offset;
        const char* body = (const char*)(uintptr_t)request->m_Request;
        // The last piece is cut to what is left: with a body of 10000 bytes, offset 8192 and
        // length 4096, 1808 bytes are written.
        return zvHttpClient::Write(response, body + offset, length < left ? length : left);
    }

    static zvHttpClient::Result HttpWriteHeaders(zvHttpClient::HResponse response, void* user_data)
    {
        const zvHttpRSF::HttpRequest* request = ((Worker*)user_data)->m_Request;
        uint32_t length = (uint32_t)request->m_HeadersLength;
        if (request->m_Headers == 0 || length == 0)
            return zvHttpClient::RESULT_OK;
        // The split below writes zeros over the separators, so it works on a copy and leaves the
        // request's block as it was. The extra byte holds the final zero that strchr stops at.
        char* block = (char*)malloc(length + 1);
        assert(block != 0);
        memcpy(block, (const char*)(uintptr_t)request->m_Headers, length);
        // The block ends with the newline of its last line.
        block[length - 1] = 0;
        block[length] = 0;
        zvHttpClient::Result result = zvHttpClient::RESULT_OK;
        char* line = block;
        // For the two lines A:1 and B:2 the block is 8 bytes long: the first newline is found at
        // 3, so line moves to 4; B:2 then has no newline left and line moves to 8, which ends the
        // loop. A failed WriteHeader ends it too, and its result is returned after the free.
        while (result == zvHttpClient::RESULT_OK && line < block + length)
        {
            char* end = strchr(line, '\n');
            if (end)
                *end = 0;
            // The first colon splits the line, so a value may contain further colons. A line
            // without one is skipped.
            char* colon = strchr(line, ':');
            if (colon)
            {
                *colon = 0;
                result = zvHttpClient::WriteHeader(response, line, colon + 1);
            }
            line = end ? end + 1 : block + length;
        }
        free(block);
        return result;
    }

    // ---- Performing a request ------------------------------------------------------------------------

    static bool SameHost(const zvURI::Parts& a, const zvURI::Parts& b)
    {
        return strcmp(a.m_Hostname, b.m_Hostname) == 0 && strcmp(a.m_Scheme, b.m_Scheme) == 0 && a.m_Port == b.m_Port;
    }

    // Performs one request on the worker's thread and answers it exactly once on each path out,
    // with status 0 when there is no usable response. The caller has checked the message with
    // IsPostedRequest and frees the request's blocks afterwards, so they stay readable throughout,
    // also for the client's callbacks.
    static void HandleRequest(Worker* worker, const zvMessage::Message* message, zvHttpRSF::HttpRequest* request)
    {
        const char* data = (const char*)message->m_Data;
        const char* method = data + (uintptr_t)request->m_Method;
        const char* url = data + (uintptr_t)request->m_Url;
        const zvMessage::URL* requester = &message->m_Sender;

        zvURI::Parts url_parts;
        zvURI::Parse(url, &url_parts);
        // Only what a client can be made for: an http or https address of a host and a port.
        bool secure = strcmp(url_parts.m_Scheme, "https") == 0;
        // The port range matters for the cast to uint16_t further down, where 65536 would become
        // 0. Checking first also spares the current client, which is replaced only for an address
        // that passed.
        if ((!secure && strcmp(url_parts.m_Scheme, "http") != 0) || url_parts.m_Hostname[0] == 0 ||
            url_parts.m_Port <= 0 || url_parts.m_Port > 65535)
        {
            SendResponse(requester, 0, 0, 0, 0, 0, 0);
            return;
        }
        // An address that ends after the host has an empty path, but a request line needs at least
        // a slash.
        if (url_parts.m_Path[0] == 0)
            zvStrlCpy(url_parts.m_Path, "/", sizeof(url_parts.m_Path));

        // A client is kept for its host, and also for the cache choice it was made with; the time-out
        // is set for every request.
        bool use_cache = worker->m_Service->m_HttpCache != 0 && !request->m_IgnoreCache;
        // A 64-bit time-out is capped, not cut: 3000000000 becomes 2147483647, where a plain
        // conversion to int would typically come out negative.
        int timeout = request->m_Timeout > (uint64_t)INT_MAX ? INT_MAX : (int)request->m_Timeout;
        if (!worker->m_Client || !SameHost(url_parts, worker->m_CurrentURL) || worker->m_ClientUsesCache != use_cache)
        {
            if (worker->m_Client)
                zvHttpClient::Delete(worker->m_Client);
            zvHttpClient::NewParams params;
            params.m_Userdata = worker;
            params.m_HttpHeader = HttpHeader;
            params.m_HttpContent = HttpContent;
            params.m_HttpSendContentLength = HttpSendContentLength;
            params.m_HttpWrite = HttpWrite;
            params.m_HttpWriteHeaders = HttpWriteHeaders;
            params.m_HttpCache = use_cache ? worker->m_Service->m_HttpCache : 0;
            params.m_DNSChannel = worker->m_DNSChannel;
            params.m_RequestTimeout = timeout;
            worker->m_Client = zvHttpClient::New(&params, url_parts.m_Hostname, (uint16_t)url_parts.m_Port, secure);
            worker->m_ClientUsesCache = use_cache;
            memcpy(&worker->m_CurrentURL, &url_parts, sizeof(url_parts));
        }
        else
        {
            zvHttpClient::SetOptionInt(worker->m_Client, zvHttpClient::OPTION_REQUEST_TIMEOUT, timeout);
        }

        // The buffers are reused from request to request; one that grew for a large response keeps
        // its capacity, since it is raised here but not lowered.
        worker->m_Response.SetSize(0);
        if (worker->m_Response.Capacity() < RESPONSE_RESERVE)
            worker->m_Response.SetCapacity(RESPONSE_RESERVE);
        worker->m_Headers.SetSize(0);
        if (worker->m_Headers.Capacity() < HEADERS_RESERVE)
            worker->m_Headers.SetCapacity(HEADERS_RESERVE);
        worker->m_ResponseTooLarge = false;
        worker->m_Status = 0;
        worker->m_Request = request;
        worker->m_Filepath = request->m_Path;

        if (!worker->m_Client)
        {
            SendResponse(requester, 0, worker->m_Headers.Begin(), worker->m_Headers.Size(), worker->m_Response.Begin(),
                         worker->m_Response.Size(), worker->m_Filepath);
            ZV_LOG_ERROR("Unable to create HTTP connection to '%s'. No route to host?", url);
            return;
        }

        zvHttpClient::Result result = zvHttpClient::Request(worker->m_Client, method, url_parts.m_Path);
        // Tested ahead of the result: the client can report success although the callbacks dropped
        // part of the response.
        if (worker->m_ResponseTooLarge)
        {
            // A server may send any amount; the blocks' lengths are 32-bit and end up in Lua strings.
            ZV_LOG_ERROR("HTTP response from '%s' is larger than %u bytes", url, zvScript::MAX_APPEND_BUFFER_SIZE);
            SendResponse(requester, 0, 0, 0, 0, 0, worker->m_Filepath);
        }
        else if (result == zvHttpClient::RESULT_OK || result == zvHttpClient::RESULT_NOT_200_OK)
        {
            // A status other than 200, a 404 for example, still comes with a response, which is
            // passed on with its headers and body.
            SendResponse(requester, worker->m_Status, worker->m_Headers.Begin(), worker->m_Headers.Size(),
                         worker->m_Response.Begin(), worker->m_Response.Size(), worker->m_Filepath);
        }
        else
        {
            ZV_LOG_ERROR("HTTP request to '%s' failed (http result: %d  socket result: %d)", url, (int)result,
                         (int)zvHttpClient::GetLastSocketResult(worker->m_Client));
            // Status 0 marks the failure even if a status had arrived, though headers and body
            // received so far go along.
            SendResponse(requester, 0, worker->m_Headers.Begin(), worker->m_Headers.Size(), worker->m_Response.Begin(),
                         worker->m_Response.Size(), worker->m_Filepath);
        }
        worker->m_Request = 0;
        worker->m_Filepath = 0;
    }

    static void HandleWorkerMessage(zvMessage::Message* message, void* user_ptr)
    {
        Worker* worker = (Worker*)user_ptr;
        bool request = IsPostedRequest(message);
        if (!worker->m_Run)
        {
            // Stopped: what is left is dropped, with the blocks it owns.
            if (request)
                FreeRequestBlocks((const zvHttpRSF::HttpRequest*)message->m_Data);
            return;
        }
        if (request)
        {
            zvHttpRSF::HttpRequest* http_request = (zvHttpRSF::HttpRequest*)message->m_Data;
            HandleRequest(worker, message, http_request);
            // Not earlier, as the client's callbacks read the body and headers out of these blocks
            // while the request runs.
            FreeRequestBlocks(http_request);
            return;
        }
        if (IsStopMessage(message))
        {
            // Further messages of the same dispatch still arrive here and take the branch above;
            // WorkerThread sees the flag when the dispatch returns.
            worker->m_Run = false;
            return;
        }
        SenderText sender(message->m_Sender);
        if (message->m_Descriptor == 0)
        {
            ZV_LOG_ERROR("Only http messages can be sent to the '%s' socket. Message sent from: %s:%s#%s", SOCKET_NAME,
                         sender.m_Socket, sender.m_Path, sender.m_Fragment);
            return;
        }
        // Also a request under another id: it was not made by http.request, and its addresses are not
        // to be trusted.
        const zvRSF::Descriptor* descriptor = (const zvRSF::Descriptor*)message->m_Descriptor;
        ZV_LOG_ERROR("Unknown message '%s' sent to socket '%s' from %s:%s#%s.", descriptor->m_Name, SOCKET_NAME,
                     sender.m_Socket, sender.m_Path, sender.m_Fragment);
    }

    static void WorkerThread(void* arg)
    {
        Worker* worker = (Worker*)arg;
        uint64_t noted = zvTime::GetTime();
        while (worker->m_Run)
        {
            // Waits for messages, so the clock is looked at only after the call returns: a worker
            // that stays idle does not flush.
            zvMessage::DispatchBlocking(worker->m_Socket, HandleWorkerMessage, worker);
            if (worker->m_CacheFlusher && zvTime::GetTime() - noted > CACHE_FLUSH_INTERVAL)
            {
                zvHttpCache::Flush(worker->m_Service->m_HttpCache);
                noted = zvTime::GetTime();
            }
        }
    }

    // ---- Balancer --------------------------------------------------------------------------------------

    static void HandleBalancerMessage(zvMessage::Message* message, void* user_ptr)
    {
        HttpService* service = (HttpService*)user_ptr;
        if (!service->m_Run)
        {
            if (IsPostedRequest(message))
                FreeRequestBlocks((const zvHttpRSF::HttpRequest*)message->m_Data);
            return;
        }
        if (IsStopMessage(message))
        {
            service->m_Run = false;
            return;
        }
        // Round robin, whatever the workers are busy with: with 4 workers, counts 0 to 5 pick 0,
        // 1, 2, 3, 0, 1. The cast keeps the index from being negative, and New makes sure the
        // divisor is not 0.
        Worker* worker = service->m_Workers[(uint32_t)service->m_LoadBalanceCount % service->m_Workers.Size()];
        zvMessage::URL receiver = message->m_Receiver;
        receiver.m_Socket = worker->m_Socket;
        // The original sender is passed on, so the worker answers the requester directly. The
        // blocks change hands with the payload that holds their addresses.
        zvMessage::Result result = zvMessage::Post(&message->m_Sender, &receiver, message->m_Id, message->m_UserData,
                                                   message->m_Descriptor, message->m_Data, message->m_DataSize, 0);
        if (result != zvMessage::RESULT_OK && IsPostedRequest(message))
            FreeRequestBlocks((const zvHttpRSF::HttpRequest*)message->m_Data);
        ++service->m_LoadBalanceCount;
    }

    static void BalancerThread(void* arg)
    {
        HttpService* service = (HttpService*)arg;
        while (service->m_Run)
            zvMessage::DispatchBlocking(service->m_Socket, HandleBalancerMessage, service);
    }

    // Drops what is still queued on a socket whose thread has stopped, freeing the requests' blocks.
    static void DropMessage(zvMessage::Message* message, void*)
    {
        if (IsPostedRequest(message))
            FreeRequestBlocks((const zvHttpRSF::HttpRequest*)message->m_Data);
    }

    // ---- Service -----------------------------------------------------------------------------------------

    static zvHttpCache::HCache OpenCache()
    {
        // The result is null when the path or the cache cannot be had; the service then runs
        // without a cache.
        char path[PATH_BUFFER_SIZE];
        zvSys::Result result = zvSys::GetApplicationSupportPath(APPLICATION_NAME, path, sizeof(path));
        if (result != zvSys::RESULT_OK)
        {
            ZV_LOG_WARNING("Unable to locate application support path for \"%s\": (%d)", APPLICATION_NAME, (int)result);
            return 0;
        }
        zvStrlCat(path, "/http-cache", sizeof(path));
        zvHttpCache::NewParams params;
        params.m_Path = path;
        zvHttpCache::HCache cache = 0;
        zvHttpCache::Result cache_result = zvHttpCache::Open(&params, &cache);
        if (cache_result != zvHttpCache::RESULT_OK)
        {
            ZV_LOG_WARNING("Unable to open http cache (%d)", (int)cache_result);
            return 0;
        }
        return cache;
    }

    HttpService* New(const Params* params)
    {
        assert(params != 0);
        HttpService* service = new HttpService();
        service->m_HttpCache = 0;
        service->m_LoadBalanceCount = 0;
        if (params->m_UseHttpCache)
            service->m_HttpCache = OpenCache();
        else
            ZV_LOG_WARNING("Http cache disabled");

        service->m_Run = true;
        zvMessage::Result result = zvMessage::NewSocket(SOCKET_NAME, &service->m_Socket);
        assert(result == zvMessage::RESULT_OK && "the @http socket exists already");
        (void)result;

        uint32_t thread_count = params->m_ThreadCount;
        if (thread_count == 0)
        {
            // No worker could take a request; the balancer deals by a modulo of the worker count.
            ZV_LOG_WARNING("An http service needs a worker thread, using 1");
            thread_count = 1;
        }
        service->m_Workers.SetCapacity(thread_count);
        for (uint32_t i = 0; i < thread_count; ++i)
        {
            Worker* worker = new Worker();
            char name[32];
            zvSnPrintf(name, sizeof(name), "@__http_worker_%d", (int)i);
            result = zvMessage::NewSocket(name, &worker->m_Socket);
            assert(result == zvMessage::RESULT_OK);
            worker->m_Service = service;
            worker->m_CacheFlusher = i == 0 && service->m_HttpCache != 0;
            worker->m_Run = true;
            service->m_Workers.Push(worker);
            if (zvDNS::NewChannel(&worker->m_DNSChannel) != zvDNS::RESULT_OK)
                worker->m_DNSChannel = 0;
            // Started last, since the thread reads the worker's socket, run flag and service from
            // its first moment.
            worker->m_Thread = zvThread::New(WorkerThread, THREAD_STACK_SIZE, worker, "http");
        }
        // Started after the loop because it reads m_Workers without a lock: the array must be
        // complete by then and stay unchanged until Delete has joined this thread.
        service->m_Balancer = zvThread::New(BalancerThread, THREAD_STACK_SIZE, service, "http_balance");
        return service;
    }

    zvMessage::HSocket GetSocket(HttpService* service)
    {
        assert(service != 0);
        return service->m_Socket;
    }

    void Delete(HttpService* service)
    {
        assert(service != 0);
        // Posted first but not waited for: the balancer may still be dealing while the workers
        // stop one after the other.
        PostStop(service->m_Socket);
        for (uint32_t i = 0; i < service->m_Workers.Size(); ++i)
        {
            Worker* worker = service->m_Workers[i];
            // A look-up in progress ends at once.
            zvDNS::StopChannel(worker->m_DNSChannel);
            PostStop(worker->m_Socket);
            zvThread::Join(worker->m_Thread);
        }
        // The workers' sockets outlive the balancer, which may still deal requests out until it reads its
        // stop; what reached them after their own stop is dropped here with its blocks.
        zvThread::Join(service->m_Balancer);
        for (uint32_t i = 0; i < service->m_Workers.Size(); ++i)
        {
            Worker* worker = service->m_Workers[i];
            // The worker's thread is joined, so this thread may read its queue. The drop must come
            // before the socket is deleted, or the block addresses held by queued requests would
            // be lost.
            zvMessage::Dispatch(worker->m_Socket, DropMessage, 0);
            zvMessage::DeleteSocket(worker->m_Socket);
            if (worker->m_DNSChannel)
                zvDNS::DeleteChannel(worker->m_DNSChannel);
            if (worker->m_Client)
                zvHttpClient::Delete(worker->m_Client);
            delete worker;
        }
        zvMessage::Dispatch(service->m_Socket, DropMessage, 0);
        zvMessage::DeleteSocket(service->m_Socket);
        // Closed last: a worker flushed it and clients were made with it, and both are gone by
        // now.
        if (service->m_HttpCache)
            zvHttpCache::Close(service->m_HttpCache);
        delete service;
    }
}
