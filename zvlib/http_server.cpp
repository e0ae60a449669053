// The HTTP server. One 64 KiB buffer serves every request in turn: a request's bytes are gathered there
// (carried over between polls in the connection's own pending buffer while incomplete), the head is
// parsed in place, and the response body is staged there from offset 0 and sent as chunks.
//
// A request whose head and body together do not fit in the buffer is gathered whole in the
// connection's pending store instead, across as many polls as its body takes to arrive (bounded by the
// connection's time-out), and served once it is complete: the response callback reads its body from
// there. Only a body past MAX_STORED_REQUEST_SIZE is still served at once and read from the socket
// within the poll's time limit.
#include "zvlib/http_server.h"

#include <assert.h>
#include <stdlib.h>
#include <stddef.h>
#include <string.h>

#include "zvlib/http_server_private.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvHttpServer
{
    static const zvSocket::Socket INVALID_SOCKET = -1;
    static const int LISTEN_BACKLOG = 32;
    static const uint32_t MAX_REQUEST_SIZE = BUFFER_SIZE - 1; // room for the terminating NUL
    static const uint32_t MAX_STORED_REQUEST_SIZE = 64u << 20;  // head and body gathered over several polls
    // Response bytes other than large bodies (status line, header lines, chunk framing and small
    // bodies) are gathered here and written together, so a small response is one send.
    static const uint32_t OUTPUT_SIZE = 4096;

    struct Connection
    {
        zvSocket::Socket m_Socket;
        zvSocket::Address m_PeerAddress;        // the client's address, from accept
        uint64_t         m_ConnectionTimeStart; // at accept, never refreshed
        // The bytes of a request that has not fully arrived, kept between polls. Allocated the first
        // time the connection's request comes in pieces (BUFFER_SIZE bytes), freed with the connection;
        // grown up to the request's size while a request larger than the buffer is gathered.
        char*            m_Pending;
        uint32_t         m_PendingSize;
        uint32_t         m_PendingCapacity;
        uint32_t         m_StoredRequestSize; // head and body of the request being gathered; 0 when none
        uint32_t         m_StoredHeadSize;
    };

    struct Server
    {
        zvSocket::Address m_Address;
        uint16_t          m_Port;
        HttpHeader        m_HttpHeader;
        HttpResponse      m_HttpResponse;
        HttpRequestBegin  m_HttpRequestBegin;
        void*             m_Userdata;
        uint64_t          m_ConnectionTimeout; // microseconds
        uint32_t          m_UpdateTimeLimit;   // microseconds
        zvArray<Connection> m_Connections;
        zvSocket::Socket  m_ServerSocket;
        zvSocket::Selector m_Selector; // kept here: it is 8 KiB, too big to put on the stack every poll
        char              m_Buffer[BUFFER_SIZE];
        uint32_t          m_Reconnect : 1;
    };

    struct InternalRequest
    {
        Request          m_Request;
        Result           m_Result;
        zvSocket::Socket m_Socket;
        zvSocket::Address m_PeerAddress;
        Server*          m_Server;
        uint64_t         m_Deadline; // waits on this request's client end here
        char             m_Method[16];
        char             m_Resource[128];
        int              m_StatusCode;
        uint32_t         m_ContentOffset; // invariant: m_ContentOffset <= m_TotalReceived
        uint32_t         m_TotalReceived;
        uint32_t         m_TotalContentReceived;
        uint32_t         m_SendBufferPos;
        const char*      m_StoredBody;    // a body gathered over several polls, read before the socket
        uint32_t         m_StoredBodySize;
        uint32_t         m_StoredBodyOffset;
        uint32_t         m_CloseConnection : 1;
        uint32_t         m_HeaderSent : 1;
        uint32_t         m_AttributesSent : 1;
        uint32_t         m_TimedOut : 1; // the slow-client warning went out once
        uint32_t         m_OutputSize;   // bytes gathered in m_Output, not yet sent
        char             m_Output[OUTPUT_SIZE];
    };

    static InternalRequest* ToInternal(const Request* request)
    {
        assert(request && request->m_Internal);
        return (InternalRequest*)request->m_Internal;
    }

    NewParams::NewParams()
    {
        SetDefaultParams(this);
    }

    void SetDefaultParams(NewParams* params)
    {
        memset((void*)params, 0, sizeof(*params));
        params->m_MaxConnections = 16;
        params->m_ConnectionTimeout = 60;
        params->m_BindAddress = zvSocket::Address();
        params->m_BindAddress.m_family = zvSocket::DOMAIN_IPV4;
        params->m_UpdateTimeLimit = 10000;
    }

    const char* ResultToString(Result result)
    {
        switch (result)
        {
            case RESULT_OK: return "RESULT_OK";
            case RESULT_SOCKET_ERROR: return "RESULT_SOCKET_ERROR";
            case RESULT_INVALID_REQUEST: return "RESULT_INVALID_REQUEST";
            case RESULT_ERROR_INVAL: return "RESULT_ERROR_INVAL";
            case RESULT_INTERNAL_ERROR: return "RESULT_INTERNAL_ERROR";
            case RESULT_UNKNOWN: return "RESULT_UNKNOWN";
        }
        return "RESULT_UNKNOWN";
    }

    static void CloseSocket(zvSocket::Socket socket)
    {
        zvSocket::Shutdown(socket, zvSocket::SHUTDOWNTYPE_READWRITE);
        zvSocket::Delete(socket);
    }

    static void CloseConnection(Server* server, uint32_t index)
    {
        Connection& connection = server->m_Connections[index];
        CloseSocket(connection.m_Socket);
        free(connection.m_Pending);
        server->m_Connections.EraseSwap(index);
    }

    // (Re-)creates the listening socket on the bind address and the given port.
    static Result Connect(Server* server, uint16_t port)
    {
        if (server->m_ServerSocket != INVALID_SOCKET)
        {
            zvSocket::Delete(server->m_ServerSocket);
            server->m_ServerSocket = INVALID_SOCKET;
        }

        zvSocket::Socket socket = INVALID_SOCKET;
        if (zvSocket::New(server->m_Address.m_family, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &socket) !=
            zvSocket::RESULT_OK)
            return RESULT_UNKNOWN;
        zvSocket::SetReuseAddress(socket, true);

        // Non-blocking, so that an accept after a readable poll cannot hang when the client is gone.
        zvSocket::Address address;
        uint16_t actual_port = 0;
        if (zvSocket::Bind(socket, server->m_Address, port) != zvSocket::RESULT_OK ||
            zvSocket::Listen(socket, LISTEN_BACKLOG) != zvSocket::RESULT_OK ||
            zvSocket::SetBlocking(socket, false) != zvSocket::RESULT_OK ||
            zvSocket::GetName(socket, &address, &actual_port) != zvSocket::RESULT_OK)
        {
            zvSocket::Delete(socket);
            return RESULT_SOCKET_ERROR;
        }
        server->m_Address = address;
        server->m_Port = actual_port;
        server->m_ServerSocket = socket;
        return RESULT_OK;
    }

    Result New(const NewParams* params, uint16_t port, HServer* out)
    {
        assert(params && out);
        *out = 0;
        if (!params->m_HttpResponse)
            return RESULT_ERROR_INVAL;
        // Every connection and the listening socket share one selector.
        assert(params->m_MaxConnections < zvSocket::SELECTOR_MAX_SOCKETS);

        Server* server = new Server;
        server->m_Address = params->m_BindAddress;
        server->m_Port = 0;
        server->m_HttpHeader = params->m_HttpHeader;
        server->m_HttpResponse = params->m_HttpResponse;
        server->m_HttpRequestBegin = params->m_HttpRequestBegin;
        server->m_Userdata = params->m_Userdata;
        server->m_ConnectionTimeout = (uint64_t)params->m_ConnectionTimeout * 1000000u;
        server->m_UpdateTimeLimit = params->m_UpdateTimeLimit;
        server->m_Connections.SetCapacity(params->m_MaxConnections);
        server->m_ServerSocket = INVALID_SOCKET;
        server->m_Reconnect = 0;

        if (Connect(server, port) != RESULT_OK)
        {
            delete server;
            return RESULT_SOCKET_ERROR;
        }
        *out = server;
        return RESULT_OK;
    }

    void Delete(HServer server)
    {
        assert(server);
        if (server->m_ServerSocket != INVALID_SOCKET)
            zvSocket::Delete(server->m_ServerSocket);
        while (!server->m_Connections.Empty())
            CloseConnection(server, server->m_Connections.Size() - 1);
        delete server;
    }

    void GetName(HServer server, zvSocket::Address* address, uint16_t* port)
    {
        assert(server);
        *address = server->m_Address;
        *port = server->m_Port;
    }

    // Waits until the socket is ready for the kind, or the deadline passes (false).
    static bool WaitSocket(zvSocket::Socket socket, zvSocket::SelectorKind kind, uint64_t deadline)
    {
        for (;;)
        {
            uint64_t now = zvTime::GetTime();
            if (now >= deadline)
                return false;
            zvSocket::Selector selector;
            zvSocket::SelectorSet(&selector, kind, socket);
            zvSocket::Result r = zvSocket::Select(&selector, (int32_t)(deadline - now));
            if (r == zvSocket::RESULT_OK)
                return true;
            if (r != zvSocket::RESULT_INTR && r != zvSocket::RESULT_WOULDBLOCK)
                return false;
        }
    }

    static void FailTooSlow(InternalRequest* req)
    {
        if (!req->m_TimedOut)
            ZV_LOG_WARNING("Client of http server too slow (over %u us); closing the connection",
                           req->m_Server->m_UpdateTimeLimit);
        req->m_TimedOut = 1;
        req->m_Result = RESULT_SOCKET_ERROR;
    }

    // Sends every byte, waiting for room in the socket up to the request's deadline. A failed request
    // never touches its socket again.
    static Result SendAll(InternalRequest* req, const void* data, uint32_t length)
    {
        const char* p = (const char*)data;
        while (length > 0 && req->m_Result == RESULT_OK)
        {
            int sent = 0;
            zvSocket::Result r = zvSocket::Send(req->m_Socket, p, (int)length, &sent);
            if (r == zvSocket::RESULT_OK)
            {
                p += sent;
                length -= (uint32_t)sent;
            }
            else if (r == zvSocket::RESULT_WOULDBLOCK || r == zvSocket::RESULT_TRY_AGAIN || r == zvSocket::RESULT_INTR)
            {
                if (!WaitSocket(req->m_Socket, zvSocket::SELECTOR_KIND_WRITE, req->m_Deadline))
                    FailTooSlow(req);
            }
            else
            {
                req->m_Result = RESULT_SOCKET_ERROR;
            }
        }
        return req->m_Result;
    }

    // Sends what the request has gathered.
    static Result FlushOutput(InternalRequest* req)
    {
        uint32_t size = req->m_OutputSize;
        req->m_OutputSize = 0;
        return SendAll(req, req->m_Output, size);
    }

    // Appends bytes to the response after everything gathered or sent before them; they go out at the
    // next flush, or at once when they do not fit. Nothing is gathered for a failed request.
    static Result Output(InternalRequest* req, const void* data, uint32_t length)
    {
        if (req->m_Result != RESULT_OK)
            return req->m_Result;
        if (length > OUTPUT_SIZE - req->m_OutputSize)
        {
            FlushOutput(req);
            if (length > OUTPUT_SIZE)
                return SendAll(req, data, length);
        }
        memcpy(req->m_Output + req->m_OutputSize, data, length);
        req->m_OutputSize += length;
        return req->m_Result;
    }

    static Result SendText(InternalRequest* req, const char* text)
    {
        return Output(req, text, (uint32_t)strlen(text));
    }

    static const char* StatusCodeString(int status_code)
    {
        // The standard reason phrases of the codes a handler may answer with.
        switch (status_code)
        {
            case 200: return "OK";
            case 201: return "Created";
            case 202: return "Accepted";
            case 204: return "No Content";
            case 206: return "Partial Content";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 303: return "See Other";
            case 304: return "Not Modified";
            case 307: return "Temporary Redirect";
            case 308: return "Permanent Redirect";
            case 400: return "Bad Request";
            case 401: return "Unauthorized";
            case 403: return "Forbidden";
            case 404: return "Not Found";
            case 405: return "Method Not Allowed";
            case 408: return "Request Timeout";
            case 409: return "Conflict";
            case 411: return "Length Required";
            case 413: return "Content Too Large";
            case 414: return "URI Too Long";
            case 415: return "Unsupported Media Type";
            case 429: return "Too Many Requests";
            case 431: return "Request Header Fields Too Large";
            case 500: return "Internal Server Error";
            case 501: return "Not Implemented";
            case 502: return "Bad Gateway";
            case 503: return "Service Unavailable";
            case 504: return "Gateway Timeout";
        }
        ZV_LOG_WARNING("Unsupported status code: %d", status_code);
        return "";
    }

    static Result SendHeader(InternalRequest* req)
    {
        char line[64];
        zvSnPrintf(line, sizeof(line), "HTTP/1.1 %d %s\r\n", req->m_StatusCode, StatusCodeString(req->m_StatusCode));
        req->m_HeaderSent = 1;
        return SendText(req, line);
    }

    static Result SendAttributes(InternalRequest* req)
    {
        req->m_AttributesSent = 1;
        SendText(req, "Server: Zarvel 1.0\r\n");
        if (req->m_CloseConnection)
            SendText(req, "Connection: close\r\n");
        SendText(req, "Transfer-Encoding: chunked\r\n");
        return SendText(req, "\r\n");
    }

    static Result FlushSendBuffer(InternalRequest* req)
    {
        char size_line[16];
        zvSnPrintf(size_line, sizeof(size_line), "%x\r\n", req->m_SendBufferPos);
        SendText(req, size_line);
        Output(req, req->m_Server->m_Buffer, req->m_SendBufferPos);
        SendText(req, "\r\n");
        req->m_SendBufferPos = 0;
        return req->m_Result;
    }

    Result SetStatusCode(const Request* request, int status_code)
    {
        InternalRequest* req = ToInternal(request);
        if (req->m_HeaderSent)
        {
            ZV_LOG_ERROR("Set status code is only valid before any data is sent");
            return RESULT_ERROR_INVAL;
        }
        req->m_StatusCode = status_code;
        return RESULT_OK;
    }

    Result SendAttribute(const Request* request, const char* key, const char* value)
    {
        InternalRequest* req = ToInternal(request);
        if (req->m_AttributesSent)
        {
            ZV_LOG_ERROR("SendAttribute is only valid before any data is sent: (%s : %s)", key, value);
            return RESULT_ERROR_INVAL;
        }
        if (!req->m_HeaderSent)
            SendHeader(req);
        SendText(req, key);
        SendText(req, ":");
        SendText(req, value);
        return SendText(req, "\r\n");
    }

    Result Send(const Request* request, const void* data, uint32_t length)
    {
        InternalRequest* req = ToInternal(request);
        if (length == 0)
            return RESULT_OK;
        if (req->m_Result != RESULT_OK)
            return req->m_Result;
        if (!req->m_HeaderSent)
            SendHeader(req);
        if (!req->m_AttributesSent)
            SendAttributes(req);

        const char* p = (const char*)data;
        char* buffer = req->m_Server->m_Buffer;
        while (length > 0 && req->m_Result == RESULT_OK)
        {
            uint32_t n = BUFFER_SIZE - req->m_SendBufferPos;
            if (n > length)
                n = length;
            memcpy(buffer + req->m_SendBufferPos, p, n);
            req->m_SendBufferPos += n;
            p += n;
            length -= n;
            if (req->m_SendBufferPos == BUFFER_SIZE)
                FlushSendBuffer(req);
        }
        return req->m_Result;
    }

    void GetPeerAddress(const Request* request, zvSocket::Address* address)
    {
        *address = ToInternal(request)->m_PeerAddress;
    }

    Result Receive(const Request* request, void* buffer, uint32_t size, uint32_t* received)
    {
        InternalRequest* req = ToInternal(request);
        *received = 0;
        if (req->m_Result != RESULT_OK)
            return req->m_Result;

        char* out = (char*)buffer;
        uint32_t buffered = req->m_TotalReceived - req->m_ContentOffset;
        uint32_t n = buffered < size ? buffered : size;
        memcpy(out, req->m_Server->m_Buffer + req->m_ContentOffset, n);
        req->m_ContentOffset += n;
        uint32_t total = n;

        uint32_t stored = req->m_StoredBodySize - req->m_StoredBodyOffset;
        n = stored < size - total ? stored : size - total;
        if (n > 0)
            memcpy(out + total, req->m_StoredBody + req->m_StoredBodyOffset, n);
        req->m_StoredBodyOffset += n;
        total += n;

        // The rest of a body too big for the buffer comes from the socket. A client may wait for the
        // header lines sent so far before it sends more.
        if (total < size && req->m_OutputSize > 0)
            FlushOutput(req);
        while (total < size && req->m_Result == RESULT_OK)
        {
            int got = 0;
            zvSocket::Result r = zvSocket::Receive(req->m_Socket, out + total, (int)(size - total), &got);
            if (r == zvSocket::RESULT_OK && got > 0)
            {
                total += (uint32_t)got;
            }
            else if (r == zvSocket::RESULT_OK)
            {
                ZV_LOG_WARNING("Client socket in http server was unexpectedly closed");
                req->m_Result = RESULT_SOCKET_ERROR;
            }
            else if (r == zvSocket::RESULT_WOULDBLOCK || r == zvSocket::RESULT_TRY_AGAIN || r == zvSocket::RESULT_INTR)
            {
                if (!WaitSocket(req->m_Socket, zvSocket::SELECTOR_KIND_READ, req->m_Deadline))
                    FailTooSlow(req);
            }
            else
            {
                req->m_Result = RESULT_SOCKET_ERROR;
            }
        }
        *received = total;
        req->m_TotalContentReceived += total;
        return req->m_Result;
    }

    // Parser callbacks.

    static void HandleRequest(void* user_data, const char* method, const char* resource, int major, int minor)
    {
        InternalRequest* req = (InternalRequest*)user_data;
        zvStrlCpy(req->m_Method, method, sizeof(req->m_Method));
        zvStrlCpy(req->m_Resource, resource, sizeof(req->m_Resource));
        req->m_Request.m_Major = major;
        req->m_Request.m_Minor = minor;
        if ((int64_t)major * 65536 + minor <= 65536)
            req->m_CloseConnection = 1;
        Server* server = req->m_Server;
        if (server->m_HttpRequestBegin)
            server->m_HttpRequestBegin(server->m_Userdata);
    }

    static void HandleHeader(void* user_data, const char* key, const char* value)
    {
        InternalRequest* req = (InternalRequest*)user_data;
        if (zvStrCaseCmp(key, "Content-Length") == 0)
            req->m_Request.m_ContentLength = zvHttpServerPrivate::ReadDecimal(value);
        else if (zvStrCaseCmp(key, "Connection") == 0 && zvStrCaseCmp(value, "close") == 0)
            req->m_CloseConnection = 1;
        Server* server = req->m_Server;
        if (server->m_HttpHeader)
            server->m_HttpHeader(server->m_Userdata, key, value);
    }

    static void HandleReponse(void* user_data, int offset)
    {
        InternalRequest* req = (InternalRequest*)user_data;
        Server* server = req->m_Server;
        req->m_ContentOffset = (uint32_t)offset;
        req->m_Request.m_Method = req->m_Method;
        req->m_Request.m_Resource = req->m_Resource;
        req->m_Request.m_Internal = req;
        server->m_HttpResponse(server->m_Userdata, &req->m_Request);

        if (req->m_Result == RESULT_OK && req->m_TotalContentReceived != req->m_Request.m_ContentLength)
        {
            ZV_LOG_WARNING("Actual content differs from expected content-length (%d != %d)",
                           (int)req->m_TotalContentReceived, (int)req->m_Request.m_ContentLength);
            // What the response had written goes out; nothing more.
            FlushOutput(req);
            req->m_Result = RESULT_SOCKET_ERROR;
            return;
        }
        if (!req->m_HeaderSent)
            SendHeader(req);
        if (!req->m_AttributesSent)
            SendAttributes(req);
        if (req->m_SendBufferPos > 0)
            FlushSendBuffer(req);
        SendText(req, "0\r\n\r\n");
        FlushOutput(req);
    }

    enum RequestState
    {
        REQUEST_INCOMPLETE,
        REQUEST_COMPLETE,   // the head, and the body when head and body fit in the buffer
        REQUEST_STORE,      // the head is whole; head and body need the pending store
        REQUEST_STREAM,     // the head is whole; the body is too big to store and comes from the socket
    };

    static RequestState GetRequestState(const char* buffer, uint32_t total, uint32_t* whole_size, uint32_t* head_size)
    {
        uint32_t header_length = zvHttpServerPrivate::HeaderBlockLength(buffer);
        if (header_length == 0)
            return REQUEST_INCOMPLETE;
        uint64_t whole = (uint64_t)header_length + zvHttpServerPrivate::ScanContentLength(buffer, header_length);
        if (whole <= MAX_REQUEST_SIZE)
            return total >= whole ? REQUEST_COMPLETE : REQUEST_INCOMPLETE;
        if (whole > MAX_STORED_REQUEST_SIZE)
            return REQUEST_STREAM;
        *whole_size = (uint32_t)whole;
        *head_size = header_length;
        return REQUEST_STORE;
    }

    enum ConnectionState
    {
        CONNECTION_KEEP,
        CONNECTION_CLOSE,
        CONNECTION_SERVE,   // internal to HandleConnection: the request is whole
    };

    // The pending store holds at least `capacity` bytes.
    static bool ReservePending(Connection* connection, uint32_t capacity)
    {
        if (connection->m_Pending && connection->m_PendingCapacity >= capacity)
            return true;
        char* bigger = (char*)realloc(connection->m_Pending, capacity);
        if (!bigger)
            return false;
        connection->m_Pending = bigger;
        connection->m_PendingCapacity = capacity;
        return true;
    }

    // Keeps the bytes of an incomplete request for the next poll.
    static ConnectionState KeepPending(Server* server, Connection* connection, uint32_t total)
    {
        if (total == 0)
            return CONNECTION_KEEP;
        if (!ReservePending(connection, BUFFER_SIZE))
            return CONNECTION_CLOSE;
        memcpy(connection->m_Pending, server->m_Buffer, total);
        connection->m_PendingSize = total;
        return CONNECTION_KEEP;
    }

    // Reads, without waiting, more of the request being gathered in the pending store, until the poll's
    // time is up. The store grows with what arrives, so a client that announces a large body and sends
    // little costs little.
    static ConnectionState GatherStoredRequest(Connection* connection, uint64_t deadline)
    {
        const uint32_t whole = connection->m_StoredRequestSize;
        while (connection->m_PendingSize < whole)
        {
            if (zvTime::GetTime() > deadline)
                return CONNECTION_KEEP;     // the socket stays readable: the next poll goes on
            if (connection->m_PendingSize == connection->m_PendingCapacity)
            {
                uint32_t capacity = connection->m_PendingCapacity * 2;
                if (!ReservePending(connection, capacity < whole ? capacity : whole))
                {
                    ZV_LOG_ERROR("Out of memory for a request of %u bytes in http server", whole);
                    return CONNECTION_CLOSE;
                }
            }
            int received = 0;
            uint32_t room = connection->m_PendingCapacity - connection->m_PendingSize;
            zvSocket::Result r = zvSocket::Receive(connection->m_Socket, connection->m_Pending + connection->m_PendingSize,
                                                   (int)room, &received);
            if (r == zvSocket::RESULT_WOULDBLOCK || r == zvSocket::RESULT_TRY_AGAIN || r == zvSocket::RESULT_INTR)
                return CONNECTION_KEEP;
            if (r != zvSocket::RESULT_OK)
                return CONNECTION_CLOSE;
            if (received == 0)
            {
                ZV_LOG_WARNING("Client socket in http server was unexpectedly closed");
                return CONNECTION_CLOSE;
            }
            connection->m_PendingSize += (uint32_t)received;
        }
        return CONNECTION_SERVE;
    }

    // Reads what the connection has without waiting and serves its request once it is whole.
    static ConnectionState HandleConnection(Server* server, Connection* connection, uint64_t now)
    {
        char* buffer = server->m_Buffer;
        uint32_t total = 0;
        RequestState state = REQUEST_STORE;
        if (connection->m_StoredRequestSize == 0)
        {
            total = connection->m_PendingSize;
            if (total > 0)
                memcpy(buffer, connection->m_Pending, total);
            connection->m_PendingSize = 0;
            state = REQUEST_INCOMPLETE;
        }

        uint32_t whole = 0;
        uint32_t head = 0;
        while (state == REQUEST_INCOMPLETE)
        {
            uint32_t room = MAX_REQUEST_SIZE - total;
            if (room == 0)
            {
                ZV_LOG_ERROR("Buffer size in http-server too small");
                return CONNECTION_CLOSE;
            }
            int received = 0;
            zvSocket::Result r = zvSocket::Receive(connection->m_Socket, buffer + total, (int)room, &received);
            if (r == zvSocket::RESULT_WOULDBLOCK || r == zvSocket::RESULT_TRY_AGAIN || r == zvSocket::RESULT_INTR)
                return KeepPending(server, connection, total);
            if (r != zvSocket::RESULT_OK)
                return CONNECTION_CLOSE;
            if (received == 0)
            {
                // Nothing of a request yet: the client ended a kept-alive connection.
                if (total > 0)
                    ZV_LOG_WARNING("Client socket in http server was unexpectedly closed");
                return CONNECTION_CLOSE;
            }
            total += (uint32_t)received;
            buffer[total] = 0;
            state = GetRequestState(buffer, total, &whole, &head);
            if (state == REQUEST_STORE)
            {
                // What arrived so far moves to the store; bytes past the request (a pipelined next
                // one) are dropped, as they are for a request served from the buffer.
                uint32_t keep = total < whole ? total : whole;
                if (!ReservePending(connection, keep > BUFFER_SIZE ? keep : BUFFER_SIZE))
                    return CONNECTION_CLOSE;
                memcpy(connection->m_Pending, buffer, keep);
                connection->m_PendingSize = keep;
                connection->m_StoredRequestSize = whole;
                connection->m_StoredHeadSize = head;
            }
        }

        InternalRequest req;
        memset((void*)&req, 0, offsetof(InternalRequest, m_Output)); // the output bytes need no clearing
        if (state == REQUEST_STORE)
        {
            ConnectionState gathered = GatherStoredRequest(connection, now + server->m_UpdateTimeLimit);
            if (gathered != CONNECTION_SERVE)
                return gathered;
            // The head goes back to the buffer to be parsed there; the body is read from the store.
            head = connection->m_StoredHeadSize;
            memcpy(buffer, connection->m_Pending, head);
            buffer[head] = 0;
            total = head;
            req.m_StoredBody = connection->m_Pending + head;
            req.m_StoredBodySize = connection->m_StoredRequestSize - head;
            connection->m_StoredRequestSize = 0;
            connection->m_PendingSize = 0;
        }

        req.m_Result = RESULT_OK;
        req.m_StatusCode = 200;
        req.m_Socket = connection->m_Socket;
        req.m_PeerAddress = connection->m_PeerAddress;
        req.m_Server = server;
        req.m_Deadline = now + server->m_UpdateTimeLimit;
        req.m_TotalReceived = total;

        zvHttpServerPrivate::ParseResult parse =
            zvHttpServerPrivate::ParseHeader(buffer, &req, HandleRequest, HandleHeader, HandleReponse);
        if (req.m_StoredBody && connection->m_PendingCapacity > BUFFER_SIZE)
        {
            // A large store is not kept for the connection's next requests.
            free(connection->m_Pending);
            connection->m_Pending = 0;
            connection->m_PendingCapacity = 0;
        }
        if (parse != zvHttpServerPrivate::PARSE_RESULT_OK)
        {
            ZV_LOG_WARNING("Invalid http request");
            return CONNECTION_CLOSE;
        }
        return req.m_Result == RESULT_OK && !req.m_CloseConnection ? CONNECTION_KEEP : CONNECTION_CLOSE;
    }

    static void AcceptConnection(Server* server)
    {
        zvSocket::Address address;
        zvSocket::Socket socket = INVALID_SOCKET;
        zvSocket::Result r = zvSocket::Accept(server->m_ServerSocket, &address, &socket);
        if (r == zvSocket::RESULT_CONNABORTED || r == zvSocket::RESULT_NOTCONN)
        {
            server->m_Reconnect = 1;
            return;
        }
        if (r != zvSocket::RESULT_OK)
            return;
        if (server->m_Connections.Full())
        {
            ZV_LOG_WARNING("Out of client connections in http server (max: %d)", (int)server->m_Connections.Capacity());
            CloseSocket(socket);
            return;
        }
        zvSocket::SetNoDelay(socket, true);
        if (zvSocket::SetBlocking(socket, false) != zvSocket::RESULT_OK)
        {
            CloseSocket(socket); // a blocking client socket could hold up every later poll
            return;
        }
        Connection connection;
        connection.m_Socket = socket;
        connection.m_PeerAddress = address;
        connection.m_ConnectionTimeStart = zvTime::GetTime();
        connection.m_Pending = 0;
        connection.m_PendingSize = 0;
        connection.m_PendingCapacity = 0;
        connection.m_StoredRequestSize = 0;
        connection.m_StoredHeadSize = 0;
        server->m_Connections.Push(connection);
    }

    Result Update(HServer server)
    {
        assert(server);
        const uint64_t start = zvTime::GetTime();
        zvSocket::Selector* selector = &server->m_Selector;

        if (server->m_Reconnect)
        {
            ZV_LOG_WARNING("Reconnecting http server (%d)", (int)server->m_Port);
            Connect(server, server->m_Port);
            server->m_Reconnect = 0;
        }

        if (server->m_ServerSocket != INVALID_SOCKET)
        {
            zvSocket::SelectorZero(selector);
            zvSocket::SelectorSet(selector, zvSocket::SELECTOR_KIND_READ, server->m_ServerSocket);
            if (zvSocket::Select(selector, 0) != zvSocket::RESULT_OK)
                return RESULT_SOCKET_ERROR;
            if (zvSocket::SelectorIsSet(selector, zvSocket::SELECTOR_KIND_READ, server->m_ServerSocket))
                AcceptConnection(server);
        }

        const uint64_t now = zvTime::GetTime();
        for (uint32_t i = 0; i < server->m_Connections.Size();)
        {
            if (now - server->m_Connections[i].m_ConnectionTimeStart > server->m_ConnectionTimeout)
                CloseConnection(server, i); // the last one moved into slot i is looked at next
            else
                ++i;
        }

        zvSocket::SelectorZero(selector);
        for (uint32_t i = 0; i < server->m_Connections.Size(); ++i)
            zvSocket::SelectorSet(selector, zvSocket::SELECTOR_KIND_READ, server->m_Connections[i].m_Socket);
        if (zvSocket::Select(selector, 0) != zvSocket::RESULT_OK)
            return RESULT_SOCKET_ERROR;

        // Once the time limit has passed, the remaining readable connections wait for the next poll:
        // they stay readable. A closed connection's slot takes the last one, which is served next.
        const uint64_t update_deadline = start + server->m_UpdateTimeLimit;
        for (uint32_t i = 0; i < server->m_Connections.Size();)
        {
            uint64_t request_start = zvTime::GetTime();
            if (request_start > update_deadline)
                break;
            Connection* connection = &server->m_Connections[i];
            if (zvSocket::SelectorIsSet(selector, zvSocket::SELECTOR_KIND_READ, connection->m_Socket) &&
                HandleConnection(server, connection, request_start) == CONNECTION_CLOSE)
            {
                zvSocket::SelectorClear(selector, zvSocket::SELECTOR_KIND_READ, connection->m_Socket);
                CloseConnection(server, i);
            }
            else
            {
                ++i;
            }
        }
        return RESULT_OK;
    }
}
