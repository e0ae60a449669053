// The web server. It owns one HTTP server, collects each request's header values into a fixed string
// buffer indexed by the hash of the header name, and dispatches the request to the first matching
// handler. The collected headers belong to one request only: they are dropped when the next request's
// line has parsed and again after every dispatch.
#include "zvlib/webserver.h"

#include <assert.h>
#include <string.h>

#include "zvlib/hashtable.h"
#include "zvlib/http_server.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvWebServer
{
    static const uint32_t STRING_BUFFER_SIZE = 1024;
    static const uint32_t HANDLERS_GROWTH = 16;
    static const uint32_t HEADERS_TABLE_SIZE = 63;
    static const uint32_t HEADERS_GROWTH = 32;

    struct HandlerData
    {
        void*   m_Userdata;
        Handler m_Handler;
        char    m_Prefix[64];
    };

    struct InternalRequest
    {
        struct Server*                 m_Server;
        const zvHttpServer::Request* m_Request;
    };

    struct Server
    {
        zvHttpServer::HServer        m_HttpServer;
        zvArray<HandlerData>         m_Handlers;
        zvHashTable32<const char*>   m_Headers; // name hash -> value in m_StringBuffer
        zvHashTable32<const char*>   m_HeadersNoCase; // hash of the lower-cased name -> the same value
        char                         m_StringBuffer[STRING_BUFFER_SIZE];
        uint32_t                     m_StringBytesAllocated;
        bool                         m_HeadersDropped; // a header of this request did not fit
    };

    HandlerParams::HandlerParams()
    : m_Userdata(0)
    , m_Handler(0)
    {
    }

    NewParams::NewParams()
    {
        SetDefaultParams(this);
    }

    void SetDefaultParams(NewParams* params)
    {
        memset((void*)params, 0, sizeof(*params));
        zvHttpServer::NewParams http_defaults;
        params->m_Port = 0;
        params->m_MaxConnections = http_defaults.m_MaxConnections;
        params->m_ConnectionTimeout = http_defaults.m_ConnectionTimeout;
        params->m_BindAddress = http_defaults.m_BindAddress;
        params->m_UpdateTimeLimit = http_defaults.m_UpdateTimeLimit;
    }

    static Result TranslateResult(zvHttpServer::Result r)
    {
        switch (r)
        {
            case zvHttpServer::RESULT_OK: return RESULT_OK;
            case zvHttpServer::RESULT_SOCKET_ERROR: return RESULT_SOCKET_ERROR;
            case zvHttpServer::RESULT_INVALID_REQUEST: return RESULT_INVALID_REQUEST;
            case zvHttpServer::RESULT_ERROR_INVAL: return RESULT_ERROR_INVAL;
            case zvHttpServer::RESULT_INTERNAL_ERROR: return RESULT_INTERNAL_ERROR;
            default: return RESULT_UNKNOWN;
        }
    }

    const char* ResultToString(Result result)
    {
        switch (result)
        {
            case RESULT_OK: return "RESULT_OK";
            case RESULT_SOCKET_ERROR: return "RESULT_SOCKET_ERROR";
            case RESULT_INVALID_REQUEST: return "RESULT_INVALID_REQUEST";
            case RESULT_ERROR_INVAL: return "RESULT_ERROR_INVAL";
            case RESULT_HANDLER_ALREADY_REGISTRED: return "RESULT_HANDLER_ALREADY_REGISTRED";
            case RESULT_HANDLER_NOT_REGISTRED: return "RESULT_HANDLER_NOT_REGISTRED";
            case RESULT_INTERNAL_ERROR: return "RESULT_INTERNAL_ERROR";
            case RESULT_UNKNOWN: return "RESULT_UNKNOWN";
        }
        return "RESULT_UNKNOWN";
    }

    static void ResetHeadersTable(Server* server)
    {
        server->m_Headers.Clear();
        server->m_HeadersNoCase.Clear();
        server->m_StringBytesAllocated = 0;
        server->m_HeadersDropped = false;
    }

    // The hash of a header name in lower case; false for a name too long to be one a handler asks for.
    static bool HashNameNoCase(const char* name, uint32_t* hash)
    {
        char     lower[128];
        uint32_t len = 0;
        for (; name[len]; ++len)
        {
            if (len == sizeof(lower))
                return false;
            char c = name[len];
            lower[len] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        }
        *hash = zvHashBufferNoReverse32(lower, len);
        return true;
    }

    static void AddHeader(Server* server, const char* key, const char* value)
    {
        if (server->m_Headers.Full())
            server->m_Headers.SetCapacity(HEADERS_TABLE_SIZE, server->m_Headers.Capacity() + HEADERS_GROWTH);
        if (server->m_HeadersNoCase.Full())
            server->m_HeadersNoCase.SetCapacity(HEADERS_TABLE_SIZE,
                                                server->m_HeadersNoCase.Capacity() + HEADERS_GROWTH);

        uint32_t len = (uint32_t)strlen(value) + 1;
        if (STRING_BUFFER_SIZE - server->m_StringBytesAllocated < len)
        {
            ZV_LOG_WARNING("Unable to store http-header. Out of resources");
            server->m_HeadersDropped = true;
            return;
        }
        char* copy = server->m_StringBuffer + server->m_StringBytesAllocated;
        memcpy(copy, value, len);
        server->m_Headers.Put(zvHashBufferNoReverse32(key, (uint32_t)strlen(key)), copy);
        uint32_t no_case;
        if (HashNameNoCase(key, &no_case))
            server->m_HeadersNoCase.Put(no_case, copy);
        server->m_StringBytesAllocated += len;
    }

    static void HttpHeader(void* user_data, const char* key, const char* value)
    {
        AddHeader((Server*)user_data, key, value);
    }

    static void HttpRequestBegin(void* user_data)
    {
        // Headers of a request that failed before its dispatch must not reach the next handler.
        ResetHeadersTable((Server*)user_data);
    }

    static void HttpResponse(void* user_data, const zvHttpServer::Request* http_request)
    {
        Server* server = (Server*)user_data;
        const char* resource = http_request->m_Resource;
        HandlerData* handler = 0;
        for (uint32_t i = 0; i < server->m_Handlers.Size(); ++i)
        {
            HandlerData* h = &server->m_Handlers[i];
            if (strncmp(h->m_Prefix, resource, strlen(h->m_Prefix)) == 0)
            {
                handler = h;
                break;
            }
        }

        if (handler)
        {
            InternalRequest link = { server, http_request };
            Request request;
            request.m_Method = http_request->m_Method;
            request.m_Resource = http_request->m_Resource;
            request.m_ContentLength = http_request->m_ContentLength;
            request.m_Internal = &link;
            handler->m_Handler(handler->m_Userdata, &request);
        }
        else
        {
            char body[256];
            zvSnPrintf(body, sizeof(body), "Resource '%s' not found", resource);
            zvHttpServer::SetStatusCode(http_request, 404);
            zvHttpServer::Send(http_request, body, (uint32_t)strlen(body));
        }
        ResetHeadersTable(server);
    }

    Result New(const NewParams* params, HServer* out)
    {
        assert(params && out);
        *out = 0;
        Server* server = new Server;
        server->m_HttpServer = 0;
        server->m_StringBytesAllocated = 0;
        server->m_HeadersDropped = false;

        zvHttpServer::NewParams http_params;
        http_params.m_Userdata = server;
        http_params.m_HttpHeader = HttpHeader;
        http_params.m_HttpResponse = HttpResponse;
        http_params.m_HttpRequestBegin = HttpRequestBegin;
        http_params.m_MaxConnections = params->m_MaxConnections;
        http_params.m_ConnectionTimeout = params->m_ConnectionTimeout;
        http_params.m_BindAddress = params->m_BindAddress;
        http_params.m_UpdateTimeLimit = params->m_UpdateTimeLimit;
        zvHttpServer::Result r = zvHttpServer::New(&http_params, params->m_Port, &server->m_HttpServer);
        if (r != zvHttpServer::RESULT_OK)
        {
            delete server;
            return TranslateResult(r);
        }
        ResetHeadersTable(server);
        *out = server;
        return RESULT_OK;
    }

    void Delete(HServer server)
    {
        assert(server);
        zvHttpServer::Delete(server->m_HttpServer);
        delete server;
    }

    Result AddHandler(HServer server, const char* prefix, const HandlerParams* params)
    {
        assert(server && prefix && params && params->m_Handler);
        for (uint32_t i = 0; i < server->m_Handlers.Size(); ++i)
        {
            if (strcmp(server->m_Handlers[i].m_Prefix, prefix) == 0)
                return RESULT_HANDLER_ALREADY_REGISTRED;
        }
        if (server->m_Handlers.Full())
            server->m_Handlers.OffsetCapacity((int32_t)HANDLERS_GROWTH);
        HandlerData data;
        data.m_Userdata = params->m_Userdata;
        data.m_Handler = params->m_Handler;
        zvStrlCpy(data.m_Prefix, prefix, sizeof(data.m_Prefix));
        server->m_Handlers.Push(data);
        return RESULT_OK;
    }

    Result RemoveHandler(HServer server, const char* prefix)
    {
        assert(server && prefix);
        for (uint32_t i = 0; i < server->m_Handlers.Size(); ++i)
        {
            if (strcmp(server->m_Handlers[i].m_Prefix, prefix) == 0)
            {
                server->m_Handlers.EraseSwap(i);
                return RESULT_OK;
            }
        }
        return RESULT_HANDLER_NOT_REGISTRED;
    }

    Result Update(HServer server)
    {
        assert(server);
        return TranslateResult(zvHttpServer::Update(server->m_HttpServer));
    }

    void GetName(HServer server, zvSocket::Address* address, uint16_t* port)
    {
        assert(server);
        zvHttpServer::GetName(server->m_HttpServer, address, port);
    }

    static InternalRequest* ToInternal(Request* request)
    {
        assert(request && request->m_Internal);
        return (InternalRequest*)request->m_Internal;
    }

    const char* GetHeader(Request* request, const char* name)
    {
        InternalRequest* link = ToInternal(request);
        const char** value = link->m_Server->m_Headers.Get(zvHashBufferNoReverse32(name, (uint32_t)strlen(name)));
        return value ? *value : 0;
    }

    bool AreHeadersComplete(Request* request)
    {
        return !ToInternal(request)->m_Server->m_HeadersDropped;
    }

    const char* GetHeaderNoCase(Request* request, const char* name)
    {
        uint32_t hash;
        if (!HashNameNoCase(name, &hash))
            return 0;
        const char** value = ToInternal(request)->m_Server->m_HeadersNoCase.Get(hash);
        return value ? *value : 0;
    }

    Result SetStatusCode(Request* request, int status_code)
    {
        return TranslateResult(zvHttpServer::SetStatusCode(ToInternal(request)->m_Request, status_code));
    }

    Result SendAttribute(Request* request, const char* key, const char* value)
    {
        return TranslateResult(zvHttpServer::SendAttribute(ToInternal(request)->m_Request, key, value));
    }

    Result Send(Request* request, const void* data, uint32_t length)
    {
        return TranslateResult(zvHttpServer::Send(ToInternal(request)->m_Request, data, length));
    }

    Result Receive(Request* request, void* buffer, uint32_t size, uint32_t* received)
    {
        return TranslateResult(zvHttpServer::Receive(ToInternal(request)->m_Request, buffer, size, received));
    }

    void GetPeerAddress(Request* request, zvSocket::Address* address)
    {
        zvHttpServer::GetPeerAddress(ToInternal(request)->m_Request, address);
    }
}
