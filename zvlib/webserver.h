// A routing layer over the HTTP server. Handlers register under path prefixes; each request goes to
// the first handler, in array order, whose prefix starts its resource (byte for byte, with no regard to
// path segments), and a request that no handler takes gets a 404 answer. The request's headers are
// kept for the handler to look up by name. Handlers answer through the HTTP server's response
// operations, with results in this module's enum.
//
// Lifecycle: SetDefaultParams (or the NewParams constructor) -> New -> AddHandler / RemoveHandler at any
// time -> Update once per frame (every handler runs inside it) -> Delete.
#ifndef ZVLIB_WEBSERVER_H
#define ZVLIB_WEBSERVER_H

#include <stdint.h>

#include "zvlib/socket.h"

namespace zvWebServer
{
    typedef struct Server* HServer;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SOCKET_ERROR = -1,
        RESULT_INVALID_REQUEST = -2,
        RESULT_ERROR_INVAL = -3,
        RESULT_HANDLER_ALREADY_REGISTRED = -4,
        RESULT_HANDLER_NOT_REGISTRED = -5,
        RESULT_INTERNAL_ERROR = -100,
        RESULT_UNKNOWN = -1000,
    };

    // What a handler receives; valid only during the handler call.
    struct Request
    {
        const char* m_Method;
        const char* m_Resource; // path and query
        uint32_t    m_ContentLength;
        void*       m_Internal;
    };

    typedef void (*Handler)(void* user_data, Request* request);

    struct HandlerParams
    {
        HandlerParams();
        void*   m_Userdata;
        Handler m_Handler;
    };

    struct NewParams
    {
        NewParams(); // SetDefaultParams

        uint16_t m_Port;              // 0: the system chooses
        uint16_t m_MaxConnections;    // 16, for the HTTP server
        uint16_t m_ConnectionTimeout; // 60 seconds, for the HTTP server
        // Where the HTTP server listens: the IPv4 any-address by default; the loopback address keeps a
        // development service to local tools.
        zvSocket::Address m_BindAddress;
        uint32_t m_UpdateTimeLimit;   // microseconds; see zvHttpServer::NewParams (10000)
    };

    void SetDefaultParams(NewParams* params);

    // *server is null on failure, with the HTTP server's result translated.
    Result New(const NewParams* params, HServer* server);
    void   Delete(HServer server);
    // The prefix is kept cut to 63 characters. RESULT_HANDLER_ALREADY_REGISTRED when a kept prefix
    // equals it.
    Result AddHandler(HServer server, const char* prefix, const HandlerParams* params);
    // Moves the last registration into the removed one's slot, which changes the order of matching.
    Result RemoveHandler(HServer server, const char* prefix);
    Result Update(HServer server);
    void   GetName(HServer server, zvSocket::Address* address, uint16_t* port);

    // Inside a handler only. Header names match exactly, case included.
    const char* GetHeader(Request* request, const char* name);
    // The same with names compared without regard to case, as HTTP defines them; of a name sent
    // twice in any spellings, the last value.
    const char* GetHeaderNoCase(Request* request, const char* name);
    // False when a header of the request did not fit the header store and is missing from both lookups.
    bool        AreHeadersComplete(Request* request);
    Result      SetStatusCode(Request* request, int status_code);
    Result      SendAttribute(Request* request, const char* key, const char* value);
    Result      Send(Request* request, const void* data, uint32_t length);
    Result      Receive(Request* request, void* buffer, uint32_t size, uint32_t* received);
    // The address the client connected from (its family and address, not its port).
    void        GetPeerAddress(Request* request, zvSocket::Address* address);

    const char* ResultToString(Result result);
}

#endif
