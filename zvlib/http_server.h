// A small HTTP/1.1 server that its owner polls. It keeps one listening TCP socket and a fixed number of
// keep-alive client connections, serves at most one request per readable connection per Update,
// reports each request header and each complete request through callbacks, and always answers with
// chunked transfer encoding. It has no thread: all its work, the callbacks included, runs inside
// Update on the owner's thread.
//
// Update never waits for an idle client. Client sockets are non-blocking; a request that arrives in
// pieces is kept per connection until its head (and its body, when that fits in the buffer) is in, so
// a client that stalls mid-request holds only its own slot. The only waits are on a client that is slow
// to take a response or to send a body larger than the buffer, and each is cut off by the update time
// limit, after which the request fails and its connection is closed.
//
// Lifecycle: SetDefaultParams (or the NewParams constructor) -> New -> Update once per frame -> Delete.
// Inside the response callback: SetStatusCode, then SendAttribute calls, then Send calls; Receive the
// request body before the first Send, since both share the server's one buffer.
#ifndef ZVLIB_HTTP_SERVER_H
#define ZVLIB_HTTP_SERVER_H

#include <stdint.h>

#include "zvlib/socket.h"

namespace zvHttpServer
{
    typedef struct Server* HServer;

    // The server's only I/O buffer: a request of up to BUFFER_SIZE - 1 bytes while it is read, then the
    // staged response body.
    static const uint32_t BUFFER_SIZE = 65536;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SOCKET_ERROR = -1,
        RESULT_INVALID_REQUEST = -2,
        RESULT_ERROR_INVAL = -3,
        RESULT_INTERNAL_ERROR = -100,
        RESULT_UNKNOWN = -1000,
    };

    // The view of one request that the response callback gets; valid only during the call.
    struct Request
    {
        const char* m_Method;   // cut to 15 characters
        const char* m_Resource; // path and query as sent, cut to 127 characters
        int         m_Major;
        int         m_Minor;
        uint32_t    m_ContentLength; // 0 when the request has no Content-Length
        void*       m_Internal;
    };

    // Key and value point into the server's buffer and are valid only during the call.
    typedef void (*HttpHeader)(void* user_data, const char* key, const char* value);
    typedef void (*HttpResponse)(void* user_data, const Request* request);
    // Called once the request line of a request parsed, before its first header. A request that fails
    // on a later line gets no response callback, so this is where the owner drops what it collected
    // from the headers of an earlier request.
    typedef void (*HttpRequestBegin)(void* user_data);

    struct NewParams
    {
        NewParams(); // SetDefaultParams

        void*            m_Userdata;         // first argument of every callback
        HttpHeader       m_HttpHeader;       // optional
        HttpResponse     m_HttpResponse;     // required
        HttpRequestBegin m_HttpRequestBegin; // optional
        uint16_t         m_MaxConnections;   // 16: client connections held at once
        uint16_t         m_ConnectionTimeout; // 60: seconds a client connection may live after accept
        // The IPv4 any-address (every interface) by default; a development service that only local
        // tools talk to passes the loopback address.
        zvSocket::Address m_BindAddress;
        // 10000 microseconds: how long one request may wait on its client (to take the response or to
        // send a body larger than the buffer) before it fails; Update also takes no new request once
        // this long has passed since it began. One Update so spends at most about twice this waiting.
        uint32_t         m_UpdateTimeLimit;
    };

    // Clears the parameters, then sets the defaults given above.
    void SetDefaultParams(NewParams* params);

    // *server is null on failure. RESULT_ERROR_INVAL without a response callback; RESULT_SOCKET_ERROR
    // when the listening socket cannot be set up. Port 0 lets the system choose (see GetName).
    Result New(const NewParams* params, uint16_t port, HServer* server);
    void   Delete(HServer server);
    // One poll: accepts at most one connection, closes expired ones and serves one request on each
    // readable connection. RESULT_SOCKET_ERROR when a readiness poll fails.
    Result Update(HServer server);
    void   GetName(HServer server, zvSocket::Address* address, uint16_t* port);

    // Inside the response callback only.
    Result SetStatusCode(const Request* request, int status_code);
    Result SendAttribute(const Request* request, const char* key, const char* value);
    Result Send(const Request* request, const void* data, uint32_t length);
    // Fills exactly size bytes of the request body unless the request fails first; *received tells how
    // many arrived. A client that closes early, or is too slow, fails the request.
    Result Receive(const Request* request, void* buffer, uint32_t size, uint32_t* received);
    // The address the client connected from (its family and address, not its port).
    void   GetPeerAddress(const Request* request, zvSocket::Address* address);

    const char* ResultToString(Result result);
}

#endif
