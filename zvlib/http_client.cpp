// Runs HTTP/1.1 requests for a client over connections shared through one process-wide pool. A
// request goes from Get or Request to DoRequest, which dials a connection, lets DoDoRequest send
// the head and body and parse the answer, and then returns or closes the connection. Received body
// bytes go to the content callback and, for a cacheable GET, into the HTTP cache as well; GETs can
// also be answered from that cache. The client's single buffer holds in turn the outgoing request,
// the response and cached file data, so those phases must not overlap.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/http_client.h"

#include <assert.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvlib/connection_pool.h"
#include "zvlib/http_cache.h"
#include "zvlib/sslsocket.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/time.h"

namespace zvHttpClient
{
    static const int      SOCKET_TIMEOUT                = 500000; // microseconds, every send and receive
    // Caps the response head and a chunk-size line, both of which must fit m_Buffer whole, and
    // sets how many request bytes are gathered before a send. Bodies may be longer, since they
    // stream through the buffer in pieces.
    static const int      BUFFER_SIZE                   = 64 * 1024;
    static const uint32_t MAX_HTTPS_POST_CHUNK_SIZE     = 16384;
    // In seconds, 2592000. HandleHeader lowers a larger max-age to this.
    static const uint32_t HTTP_CLIENT_MAXIMUM_CACHE_AGE = 60 * 60 * 24 * 30;
    static const uint32_t MAX_POOL_CONNECTIONS          = 32;
    static const uint32_t HEADER_LINE_SIZE              = 8096;
    // Includes the terminator, so keys of up to 2123 characters can be cached; a request with a
    // longer key still runs, but without the cache.
    static const uint32_t URI_SIZE                      = 2124;
    // Every pooled connection may turn out stale, so one more attempt than there are slots always
    // reaches a fresh connection.
    static const uint32_t MAX_ATTEMPTS                  = MAX_POOL_CONNECTIONS + 1;

    // Settings copied from NewParams plus the state of the request being run. The URI, buffer,
    // socket result and start time are overwritten by each request and have no lock, so a client
    // carries one request at a time and a callback must not start another on the same client.
    struct Client
    {
        // A copy owned by the client: made by New, freed by Delete.
        char*                 m_Hostname;
        char                  m_URI[URI_SIZE]; // the cache key of the current request
        // The cache serves and stores the current request: a GET whose whole key fits m_URI. A key cut
        // short would name another address's entry.
        bool                  m_UseCache;
        // A 304 found its cached copy gone or damaged; the entry was dropped and the GET may ask again.
        bool                  m_CachedCopyLost;
        zvSocket::Result      m_SocketResult;  // the last socket failure of the current request

        void*                 m_Userdata;
        HttpContent           m_HttpContent;
        HttpHeader            m_HttpHeader;
        HttpSendContentLength m_HttpSendContentLength;
        HttpWrite             m_HttpWrite;
        HttpWriteHeaders      m_HttpWriteHeaders;

        // Counts the tries Get makes in all, the first one included: 1 means a lost connection is
        // not tried again by Get.
        int                   m_MaxGetRetries;
        int                   m_RequestTimeout; // microseconds, 0: none
        // Microseconds. Get sets it anew before each of its retries, whereas the attempts inside
        // DoRequest share one start time.
        uint64_t              m_RequestStart;
        // Adds up over all requests of the client; nothing here resets it between requests.
        Statistics            m_Statistics;

        zvHttpCache::HCache   m_HttpCache;
        zvDNS::HChannel       m_DNSChannel;
        bool                  m_Secure;
        uint16_t              m_Port;

        // Received bytes, always followed by a NUL so that the head can be searched as text.
        char                  m_Buffer[BUFFER_SIZE + 1];
    };

    // One attempt of a request; lives on the request's stack.
    struct Response
    {
        // Starts with no connection, no cache writer and an unknown body length. Finish relies on
        // the null connection to do nothing when there is none, as in HandleCachedVerified, which
        // uses a Response without dialling.
        Response(Client* client)
        : m_Client(client)
        , m_Major(0)
        , m_Minor(0)
        , m_Status(0)
        , m_ContentOffset(-1)
        , m_TotalReceived(0)
        , m_ContentLength(-1)
        , m_Chunked(0)
        , m_CloseConnection(0)
        , m_BadContentLength(0)
        , m_InvalidRequest(0)
        , m_Queued(0)
        , m_MaxAge(0)
        , m_CacheCreator(0)
        , m_Pool(0)
        , m_Connection(0)
        , m_Socket(-1)
        , m_SSLSocket(0)
        {
            m_ETag[0] = '\0';
        }

        Client*                      m_Client;
        int                          m_Major;
        int                          m_Minor;
        int                          m_Status;
        int                          m_ContentOffset; // start of the unread body bytes in m_Buffer
        // Covers the head while it is parsed and afterwards the bytes not consumed yet.
        // CheckAllHandled takes a value other than 0 at the end as surplus data, and DoRequest
        // reads 0 as one sign of a stale connection.
        int                          m_TotalReceived; // valid bytes in m_Buffer
        int                          m_ContentLength; // -1: absent
        char                         m_ETag[64];
        uint32_t                     m_Chunked : 1;
        uint32_t                     m_CloseConnection : 1;  // the connection must not go back to the pool
        uint32_t                     m_BadContentLength : 1; // a Content-Length that is no usable length
        uint32_t                     m_InvalidRequest : 1;   // a header the caller wrote was refused
        int                          m_Queued;               // request bytes gathered in m_Buffer, not yet sent
        uint32_t                     m_MaxAge;
        // Set while a body is being stored. DoDoRequest must end the write and clear this before
        // Finish, which asserts it.
        zvHttpCache::HCacheCreator   m_CacheCreator;
        zvConnectionPool::HPool      m_Pool;
        zvConnectionPool::HConnection m_Connection;
        zvSocket::Socket             m_Socket;
        zvSSLSocket::Socket          m_SSLSocket;
    };

    // The process-wide pool, made on first use and deleted at exit.
    struct PoolCreator
    {
        PoolCreator()
        : m_Pool(0)
        , m_Mutex(zvMutex::New())
        {
        }

        // The inner block ends the lock's scope before the mutex is deleted; without it the lock
        // would release a mutex that no longer exists.
        ~PoolCreator()
        {
            {
                zvMutex::ScopedLock lock(m_Mutex);
                if (m_Pool)
                    zvConnectionPool::Delete(m_Pool);
                m_Pool = 0;
            }
            zvMutex::Delete(m_Mutex);
        }

        // Checks and creates under the lock, so that two threads making their first requests at
        // the same time end up with the same pool.
        zvConnectionPool::HPool GetPool()
        {
            zvMutex::ScopedLock lock(m_Mutex);
            if (!m_Pool)
            {
                zvConnectionPool::Params params;
                params.m_MaxConnections = MAX_POOL_CONNECTIONS;
                zvConnectionPool::Result r = zvConnectionPool::New(&params, &m_Pool);
                assert(r == zvConnectionPool::RESULT_OK);
                (void) r;
            }
            return m_Pool;
        }

        // For callers that have nothing to do when no request has needed a pool yet; gives null in
        // that case.
        zvConnectionPool::HPool GetPoolNoCreate()
        {
            zvMutex::ScopedLock lock(m_Mutex);
            return m_Pool;
        }

        zvConnectionPool::HPool m_Pool;
        zvMutex::HMutex         m_Mutex;
    };

    static PoolCreator g_PoolCreator;

    // Stands in for a missing content callback, so the transfer code can call m_HttpContent
    // without a null check.
    void DefaultHttpContentData(HResponse, void*, int, const void*, uint32_t)
    {
    }

    // Receives the line ends after each chunk; they never reach the caller or the cache.
    static void HttpContentConsume(HResponse, void*, int, const void*, uint32_t)
    {
    }

    NewParams::NewParams()
    {
        SetDefaultParams(this);
    }

    // No cache, no DNS channel, a single try and no request time-out. The header callbacks may
    // stay null, but POST, PUT and PATCH need both m_HttpSendContentLength and m_HttpWrite, which
    // SendRequest asserts.
    void SetDefaultParams(NewParams* params)
    {
        params->m_Userdata = 0;
        params->m_HttpContent = DefaultHttpContentData;
        params->m_HttpHeader = 0;
        params->m_HttpSendContentLength = 0;
        params->m_HttpWrite = 0;
        params->m_HttpWriteHeaders = 0;
        params->m_HttpCache = 0;
        params->m_DNSChannel = 0;
        params->m_MaxGetRetries = 1;
        params->m_RequestTimeout = 0;
    }

    Statistics::Statistics()
    {
        m_Responses = 0;
        m_CachedResponses = 0;
        m_DirectFromCache = 0;
        m_Reconnections = 0;
    }

    // Text that goes into the request head verbatim must not be able to end a line.
    static bool HasLineBreak(const char* text)
    {
        return strpbrk(text, "\r\n") != 0;
    }

    // Measures from m_RequestStart to now, in microseconds; a time-out of 0 switches the check
    // off.
    static bool HasRequestTimedOut(Client* client)
    {
        if (client->m_RequestTimeout == 0)
            return false;
        int elapsed = (int) (zvTime::GetTime() - client->m_RequestStart);
        return elapsed >= client->m_RequestTimeout;
    }

    // The time-out rules every send and receive loop follows: an expired 500 ms socket time-out asks
    // for another try, unless the request as a whole has run out of time, which is a failure.
    static zvSocket::Result ApplyTimeout(Client* client, zvSocket::Result r)
    {
        if (r == zvSocket::RESULT_WOULDBLOCK)
            r = zvSocket::RESULT_TRY_AGAIN;
        // Success is overruled too: a peer that keeps sending a few bytes in time would otherwise
        // hold the request open past its limit. After this step RESULT_WOULDBLOCK means that the
        // whole request ran out of time, and Get counts it as a lost connection.
        if ((r == zvSocket::RESULT_OK || r == zvSocket::RESULT_TRY_AGAIN) && HasRequestTimedOut(client))
            r = zvSocket::RESULT_WOULDBLOCK;
        return r;
    }

    // One receive into [buffer, buffer + length); m_Buffer always has a byte beyond, which the TLS
    // layer's terminator may take. May give RESULT_TRY_AGAIN.
    static zvSocket::Result ReceiveOnce(Response* response, char* buffer, int length, int* received)
    {
        *received = 0;
        zvSocket::Result r;
        if (response->m_SSLSocket)
            r = zvSSLSocket::Receive(response->m_SSLSocket, buffer, length + 1, received);
        else
            r = zvSocket::Receive(response->m_Socket, buffer, length, received);
        return ApplyTimeout(response->m_Client, r);
    }

    // Blocks until bytes arrive, the peer ends the connection (RESULT_OK with 0 received) or the
    // receive fails. It wakes at each socket time-out to check the request's time, and without a
    // request time-out it goes on waiting.
    static zvSocket::Result Receive(Response* response, char* buffer, int length, int* received)
    {
        zvSocket::Result r;
        do
        {
            r = ReceiveOnce(response, buffer, length, received);
        } while (r == zvSocket::RESULT_TRY_AGAIN);
        return r;
    }

    // Repeats because a send may take part of the data: if 3000 of 8000 bytes are accepted, the
    // next send starts at byte 3000 with 5000 to go.
    static zvSocket::Result SendAll(Response* response, const char* buffer, int length)
    {
        int total = 0;
        while (total < length)
        {
            int sent = 0;
            zvSocket::Result r;
            if (response->m_SSLSocket)
                r = zvSSLSocket::Send(response->m_SSLSocket, buffer + total, length - total, &sent);
            else
                r = zvSocket::Send(response->m_Socket, buffer + total, length - total, &sent);
            r = ApplyTimeout(response->m_Client, r);
            if (r == zvSocket::RESULT_TRY_AGAIN)
                continue;
            if (r != zvSocket::RESULT_OK)
                return r;
            total += sent;
        }
        return zvSocket::RESULT_OK;
    }

    // Sends bytes straight away; the first failure is recorded and ends the request.
    static bool SendPiece(Response* response, const char* text, int length)
    {
        Client* client = response->m_Client;
        // Once a send has failed, later pieces are dropped here, so a body callback that ignores
        // the result of Write cannot put bytes on the connection after a gap.
        if (client->m_SocketResult != zvSocket::RESULT_OK)
            return false;
        zvSocket::Result r = SendAll(response, text, length);
        if (r != zvSocket::RESULT_OK)
        {
            client->m_SocketResult = r;
            return false;
        }
        return true;
    }

    // The request is gathered in m_Buffer, which no response uses while the request is being sent, and
    // goes out in as few sends as it fits in: many small sends would each wait on the peer's
    // acknowledgement of the one before.
    static bool FlushQueued(Response* response)
    {
        int queued = response->m_Queued;
        // Cleared before the send, so the same bytes cannot go out a second time if another flush
        // follows.
        response->m_Queued = 0;
        // An empty queue still reports an earlier socket failure, so callers can take true to mean
        // that everything up to here was sent.
        if (queued == 0)
            return response->m_Client->m_SocketResult == zvSocket::RESULT_OK;
        return SendPiece(response, response->m_Client->m_Buffer, queued);
    }

    // Copies the bytes, so the caller may reuse its memory on return. With 65000 bytes queued,
    // another 1000 would pass the 65536 limit: the 65000 are sent first and the 1000 start a new
    // batch.
    static bool Queue(Response* response, const char* text, int length)
    {
        Client* client = response->m_Client;
        if (client->m_SocketResult != zvSocket::RESULT_OK)
            return false;
        if (response->m_Queued + length > BUFFER_SIZE)
        {
            if (!FlushQueued(response))
                return false;
            // Too large to gather even in an empty buffer. The flush just above has already sent
            // what came before, so sending this directly keeps the byte order.
            if (length > BUFFER_SIZE)
                return SendPiece(response, text, length);
        }
        memcpy(client->m_Buffer + response->m_Queued, text, (size_t) length);
        response->m_Queued += length;
        return true;
    }

    static bool SendText(Response* response, const char* text)
    {
        return Queue(response, text, (int) strlen(text));
    }

    // For the body callback. RESULT_OK means queued or sent, so a socket failure may show up in a
    // later call or in the final flush instead of the call whose bytes were lost.
    Result Write(HResponse response, const void* buffer, uint32_t buffer_size)
    {
        assert(response);
        if (response->m_Client->m_SocketResult != zvSocket::RESULT_OK)
            return RESULT_SOCKET_ERROR;
        return Queue(response, (const char*) buffer, (int) buffer_size) ? RESULT_OK : RESULT_SOCKET_ERROR;
    }

    // Belongs in the m_HttpWriteHeaders callback: SendRequest looks for a refusal right after that
    // callback, and by the time m_HttpWrite runs the blank line that ends the head has been
    // queued.
    Result WriteHeader(HResponse response, const char* name, const char* value)
    {
        assert(response && name && value);
        if (response->m_Client->m_SocketResult != zvSocket::RESULT_OK)
            return RESULT_SOCKET_ERROR;
        // A line break would let the text end the header and start another (or the body); a line cut
        // to fit would lose its line end and run into the next one. Both are refused, and the request
        // with them.
        if (HasLineBreak(name) || HasLineBreak(value))
        {
            ZV_LOG_ERROR("Refusing HTTP request header %s: the name or value contains a line break", name);
            response->m_InvalidRequest = 1;
            return RESULT_INVAL;
        }
        char line[HEADER_LINE_SIZE];
        if (zvSnPrintf(line, sizeof(line), "%s: %s\r\n", name, value) < 0)
        {
            ZV_LOG_ERROR("Refusing HTTP request header %s since it was larger than %d", name, (int) HEADER_LINE_SIZE);
            response->m_InvalidRequest = 1;
            return RESULT_INVAL;
        }
        return SendText(response, line) ? RESULT_OK : RESULT_SOCKET_ERROR;
    }

    // Decides whether SendRequest announces a length and calls the body callbacks. The comparison
    // is case-sensitive, and other methods, DELETE for example, go out as a head alone.
    static bool IsBodyMethod(const char* method)
    {
        return strcmp(method, "POST") == 0 || strcmp(method, "PUT") == 0 || strcmp(method, "PATCH") == 0;
    }

    // RESULT_OK, RESULT_SOCKET_ERROR (socket result recorded), or the refusal of a caller's header or
    // body callback.
    static Result SendRequest(Client* client, Response* response, const char* path, const char* method)
    {
        // Holds one generated header line at a time. Method and path are queued directly instead,
        // so their length is not bound by this buffer.
        char line[HEADER_LINE_SIZE];
        if (!SendText(response, method) || !SendText(response, " ") || !SendText(response, path) ||
            !SendText(response, " HTTP/1.1\r\n"))
            return RESULT_SOCKET_ERROR;

        // The port belongs in the host header whenever it is not the scheme's own; an IPv6 address
        // goes in brackets so that its colons are not taken for the port's.
        uint16_t default_port = client->m_Secure ? 443 : 80;
        bool ipv6 = strchr(client->m_Hostname, ':') != 0;
        const char* open = ipv6 ? "[" : "";
        const char* close = ipv6 ? "]" : "";
        if (client->m_Port == default_port)
            zvSnPrintf(line, sizeof(line), "Host: %s%s%s\r\n", open, client->m_Hostname, close);
        else
            zvSnPrintf(line, sizeof(line), "Host: %s%s%s:%d\r\n", open, client->m_Hostname, close, (int) client->m_Port);
        if (!SendText(response, line))
            return RESULT_SOCKET_ERROR;

        if (client->m_HttpWriteHeaders)
        {
            Result r = client->m_HttpWriteHeaders(response, client->m_Userdata);
            // Checked before the callback's own result, so a refused header stops the request even
            // when the callback ignored what WriteHeader returned. Part of the head may be queued
            // or sent by then; DoRequest closes the connection, so the next request does not
            // follow a half-written one.
            if (response->m_InvalidRequest)
                return RESULT_INVAL;
            if (client->m_SocketResult != zvSocket::RESULT_OK)
                return RESULT_SOCKET_ERROR;
            if (r != RESULT_OK)
                return r;
        }

        // Makes the GET conditional: the server may answer 304 without a body when the tag is
        // still current. An entry stored by max-age alone has an empty tag, and then the request
        // goes out unconditionally.
        if (client->m_UseCache)
        {
            char etag[64];
            if (zvHttpCache::GetETag(client->m_HttpCache, client->m_URI, etag, sizeof(etag)) == zvHttpCache::RESULT_OK &&
                etag[0] != '\0')
            {
                if (!SendText(response, "If-None-Match: ") || !SendText(response, etag) || !SendText(response, "\r\n"))
                    return RESULT_SOCKET_ERROR;
            }
        }

        bool has_body = IsBodyMethod(method);
        uint32_t length = 0;
        bool chunked = false;
        if (has_body)
        {
            assert(client->m_HttpSendContentLength && client->m_HttpWrite);
            // The length is fixed here, before any body byte is asked for. The body callback must
            // write exactly that many bytes, since what it writes is not counted here and the
            // receiver relies on the announced framing.
            length = client->m_HttpSendContentLength(response, client->m_Userdata);
            // Chunks are used over TLS for bodies above 16384 bytes; a body of exactly 16384 still
            // goes with a Content-Length, as do plain connections at any size.
            chunked = client->m_Secure && length > MAX_HTTPS_POST_CHUNK_SIZE;
            if (chunked)
                zvSnPrintf(line, sizeof(line), "Transfer-Encoding: chunked\r\n");
            else
                zvSnPrintf(line, sizeof(line), "Content-Length: %u\r\n", length);
            if (!SendText(response, line))
                return RESULT_SOCKET_ERROR;
        }
        if (!SendText(response, "\r\n"))
            return RESULT_SOCKET_ERROR;
        if (!has_body)
            return FlushQueued(response) ? RESULT_OK : RESULT_SOCKET_ERROR;

        Result r = RESULT_OK;
        if (!chunked)
        {
            // A single call for the whole body, made for a length of 0 as well.
            r = client->m_HttpWrite(response, 0, length, client->m_Userdata);
        }
        else
        {
            for (uint32_t offset = 0; offset < length && r == RESULT_OK;)
            {
                // A body of 40000 bytes goes as pieces of 16384, 16384 and 7232, announced as
                // 4000, 4000 and 1c40 in hexadecimal. The callback gets offsets 0, 16384 and 32768
                // and must write just the piece asked for.
                uint32_t piece = length - offset < MAX_HTTPS_POST_CHUNK_SIZE ? length - offset : MAX_HTTPS_POST_CHUNK_SIZE;
                zvSnPrintf(line, sizeof(line), "%x\r\n", piece);
                if (!SendText(response, line))
                    return RESULT_SOCKET_ERROR;
                r = client->m_HttpWrite(response, offset, piece, client->m_Userdata);
                if (r == RESULT_OK && !SendText(response, "\r\n"))
                    return RESULT_SOCKET_ERROR;
                offset += piece;
            }
            // The chunk of size 0 tells the server that the body is complete. It is left out after
            // a failed callback, so a broken body cannot pass for a whole one.
            if (r == RESULT_OK && !SendText(response, "0\r\n\r\n"))
                return RESULT_SOCKET_ERROR;
        }
        // The end of the request may still sit in m_Buffer. It has to leave now, because
        // RecvAndParseHeaders writes the response over the same memory.
        if (r == RESULT_OK && !FlushQueued(response))
            return RESULT_SOCKET_ERROR;
        if (client->m_SocketResult != zvSocket::RESULT_OK)
            return RESULT_SOCKET_ERROR;
        return r;
    }

    // A Content-Length is a decimal number of at least 0 that fits an int; anything else is not a length.
    static bool ReadContentLength(const char* value, int* length)
    {
        // Leading blanks were removed by ParseHeader, so the first character must be a digit; this
        // turns away an empty value and signs such as "+5" or "-1".
        const char* p = value;
        if (*p < '0' || *p > '9')
            return false;
        int64_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
        {
            // Testing after each digit keeps the 64-bit value far from overflow however long the
            // number is: 2147483647 is accepted, while 2147483648 is refused at its last digit.
            v = v * 10 + (*p - '0');
            if (v > INT_MAX)
                return false;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != '\0')
            return false;
        *length = (int) v;
        return true;
    }

    // Called by ParseHeader before the header lines, so HandleHeader can pass the status on to the
    // caller's header callback.
    static void HandleVersion(void* user_data, int major, int minor, int status, const char* status_str)
    {
        (void) status_str;
        Response* response = (Response*) user_data;
        response->m_Major = major;
        response->m_Minor = minor;
        response->m_Status = status;
        // Version 1.1 gives 65536 + 1 = 65537 and keeps the connection; 1.0 gives 65536 and marks
        // it for closing, as persistence is not the default before 1.1.
        if ((int64_t) major * 65536 + minor < 65537)
            response->m_CloseConnection = 1;
    }

    // Picks out the headers that steer body length, connection reuse and caching, then passes each
    // header on to the caller, including those used here. Names are compared without regard to
    // case.
    static void HandleHeader(void* user_data, const char* key, const char* value)
    {
        Response* response = (Response*) user_data;
        Client* client = response->m_Client;
        if (zvStrCaseCmp(key, "Content-Length") == 0)
        {
            // A failure is noted instead of acted on, since a header handler cannot stop the
            // parse; DoDoRequest rejects the response once the head is complete.
            if (!ReadContentLength(value, &response->m_ContentLength))
                response->m_BadContentLength = 1;
        }
        else if (zvStrCaseCmp(key, "Transfer-Encoding") == 0 && zvStrCaseCmp(value, "chunked") == 0)
        {
            response->m_Chunked = 1;
        }
        else if (zvStrCaseCmp(key, "Connection") == 0 && zvStrCaseCmp(value, "close") == 0)
        {
            response->m_CloseConnection = 1;
        }
        else if (zvStrCaseCmp(key, "ETag") == 0)
        {
            zvStrlCpy(response->m_ETag, value, sizeof(response->m_ETag));
        }
        else if (zvStrCaseCmp(key, "Cache-Control") == 0)
        {
            const char* max_age = strstr(value, "max-age=");
            if (max_age)
            {
                long v = strtol(max_age + 8, 0, 10);
                if (v < 0)
                    v = 0;
                // Lowered before the cast to 32 bits: max-age=99999999 becomes 2592000, and a
                // negative value has already become 0, which counts as no max-age.
                if (v > (long) HTTP_CLIENT_MAXIMUM_CACHE_AGE)
                    v = HTTP_CLIENT_MAXIMUM_CACHE_AGE;
                response->m_MaxAge = (uint32_t) v;
            }
        }

        if (client->m_HttpHeader)
            client->m_HttpHeader(response, client->m_Userdata, response->m_Status, key, value);
    }

    // The offset counts from the start of m_Buffer, because that is the text RecvAndParseHeaders
    // gives to ParseHeader.
    static void HandleContent(void* user_data, int offset)
    {
        Response* response = (Response*) user_data;
        response->m_ContentOffset = offset;
    }

    // Receives more bytes after those held, for text that must fit the buffer whole (the head, a
    // chunk-size line): RESULT_HTTP_HEADERS_ERROR when it is full. The held bytes stay terminated.
    static Result ReceiveMore(Client* client, Response* response, int* received, zvSocket::Result* socket_result)
    {
        // Leaves the extra byte at the end of m_Buffer out of the count, so the terminator written
        // below has a place even when the buffer is full.
        int room = BUFFER_SIZE - response->m_TotalReceived;
        if (room <= 0)
            return RESULT_HTTP_HEADERS_ERROR;
        *socket_result = Receive(response, client->m_Buffer + response->m_TotalReceived, room, received);
        if (*socket_result != zvSocket::RESULT_OK)
            return RESULT_SOCKET_ERROR;
        response->m_TotalReceived += *received;
        client->m_Buffer[response->m_TotalReceived] = '\0';
        return RESULT_OK;
    }

    // Parses the whole text again after each receive until the blank line has arrived. This works
    // because ParseHeader undoes its edits and makes no callbacks when it needs more data. Body
    // bytes that came with the head stay in m_Buffer from m_ContentOffset on.
    static Result RecvAndParseHeaders(Client* client, Response* response)
    {
        response->m_TotalReceived = 0;
        for (;;)
        {
            int received = 0;
            zvSocket::Result socket_result = zvSocket::RESULT_OK;
            Result r = ReceiveMore(client, response, &received, &socket_result);
            if (r == RESULT_SOCKET_ERROR)
                client->m_SocketResult = socket_result;
            if (r != RESULT_OK)
                return r;

            // Receiving 0 bytes means the peer has ended the connection; ParseHeader needs to
            // know, as it then accepts a 204 head without its blank line.
            ParseResult pr = ParseHeader(client->m_Buffer, response, received == 0, HandleVersion, HandleHeader, HandleContent);
            if (pr == PARSE_RESULT_OK)
                return RESULT_OK;
            if (pr == PARSE_RESULT_SYNTAX_ERROR)
                return RESULT_HTTP_HEADERS_ERROR;
            if (received == 0)
            {
                ZV_LOG_WARNING("Unexpected eof for socket connection.");
                return RESULT_UNEXPECTED_EOF;
            }
        }
    }

    // Hands to_transfer body bytes (-1: until the connection ends) to the callback, receiving as needed;
    // bytes read beyond them stay at the start of m_Buffer.
    static Result DoTransfer(Client* client, Response* response, int to_transfer, HttpContent callback, bool add_to_cache)
    {
        // With 160 bytes held, the body at offset 100 and 50 to transfer, the callback gets 50
        // bytes, and the other 10 move to the front of m_Buffer with m_TotalReceived 10 and
        // m_ContentOffset 0. In a chunked body those 10 begin with the line end after the chunk.
        assert(response->m_ContentOffset >= 0);
        int total = 0;
        for (;;)
        {
            int n = response->m_TotalReceived - response->m_ContentOffset;
            if (to_transfer != -1 && n > to_transfer - total)
                n = to_transfer - total;
            assert(n >= 0);
            const char* data = client->m_Buffer + response->m_ContentOffset;
            // May pass 0 bytes, when nothing came with the head or after a socket time-out. The
            // pointer is not null then, which sets such a call apart from the start-of-body call
            // in HandleResponse.
            callback(response, client->m_Userdata, response->m_Status, data, (uint32_t) n);
            if (response->m_CacheCreator && add_to_cache)
                zvHttpCache::Add(client->m_HttpCache, response->m_CacheCreator, data, (uint32_t) n);
            total += n;
            response->m_ContentOffset += n;
            assert(to_transfer == -1 || total <= to_transfer);

            // Cannot hold for -1, as the total never goes below 0; such a transfer ends where the
            // connection does. For a length of 0 it holds in the first round, before any receive.
            if (total == to_transfer)
            {
                int left = response->m_TotalReceived - response->m_ContentOffset;
                memmove(client->m_Buffer, client->m_Buffer + response->m_ContentOffset, (size_t) left);
                response->m_TotalReceived = left;
                response->m_ContentOffset = 0;
                break;
            }

            // All held bytes have been delivered, so the next receive may overwrite the buffer
            // from its start.
            response->m_ContentOffset = 0;
            response->m_TotalReceived = 0;
            int received = 0;
            // Uses the single receive instead of the waiting Receive, so the content callback runs
            // again after each socket time-out even while the server is silent.
            zvSocket::Result r = ReceiveOnce(response, client->m_Buffer, BUFFER_SIZE, &received);
            if (r == zvSocket::RESULT_TRY_AGAIN)
                continue;
            if ((r == zvSocket::RESULT_OK && received == 0) || r == zvSocket::RESULT_CONNRESET)
                break;
            if (r != zvSocket::RESULT_OK)
                return RESULT_SOCKET_ERROR;
            response->m_TotalReceived = received;
        }
        // A connection that ends early is accepted when the length was unknown; with a known
        // length the missing bytes make it RESULT_PARTIAL_CONTENT.
        return (total == to_transfer || to_transfer == -1) ? RESULT_OK : RESULT_PARTIAL_CONTENT;
    }

    // The size at the start of a chunk-size line: hexadecimal digits, anything after them (a chunk
    // extension) ignored, no digits counting as 0. False for a size no int can hold.
    static bool ReadChunkSize(const char* line, int* size)
    {
        // "1a;name=x" gives 1 * 16 + 10 = 26, the reading stopping at the semicolon. The value is
        // tested after each digit, so "80000000" is refused at its eighth digit, before the 64-bit
        // sum could overflow.
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        int64_t v = 0;
        for (;; ++p)
        {
            int digit;
            if (*p >= '0' && *p <= '9')
                digit = *p - '0';
            else if (*p >= 'a' && *p <= 'f')
                digit = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F')
                digit = *p - 'A' + 10;
            else
                break;
            v = v * 16 + digit;
            if (v > INT_MAX)
                return false;
        }
        *size = (int) v;
        return true;
    }

    // Delivers the body by one of three rules: none for HEAD, up to the content length or the
    // connection's end without chunking, or chunk by chunk. It adds to the cache write that
    // DoDoRequest may have begun but leaves finishing it to DoDoRequest.
    static Result HandleResponse(Client* client, const char* path, const char* method, Response* response)
    {
        (void) path;
        // Null data with size 0 announces that a body starts. A request that is tried again can
        // make this call more than once, so a receiver should drop what it gathered before.
        client->m_HttpContent(response, client->m_Userdata, response->m_Status, 0, 0);

        // A HEAD response may carry a Content-Length but has no body; waiting for that many bytes
        // would stall until the request times out or the connection ends.
        if (strcmp(method, "HEAD") == 0)
            return DoTransfer(client, response, 0, client->m_HttpContent, true);

        if (!response->m_Chunked)
            return DoTransfer(client, response, response->m_ContentLength, client->m_HttpContent, true);

        // Moves the body over the parsed head, so each chunk-size line starts at the beginning of
        // m_Buffer, where the loop below looks for it.
        int held = response->m_TotalReceived - response->m_ContentOffset;
        memmove(client->m_Buffer, client->m_Buffer + response->m_ContentOffset, (size_t) held);
        response->m_TotalReceived = held;
        response->m_ContentOffset = 0;
        for (;;)
        {
            // DoTransfer moves and receives bytes without terminating them, and the number reader
            // below stops at the first character that is no digit.
            client->m_Buffer[response->m_TotalReceived] = '\0';
            // Takes "5\r\nhello\r\n0\r\n\r\n" like this: the first line gives size 5 and offset 3,
            // five bytes go to the callback and two are consumed. Then "0\r\n\r\n" is at the
            // front, gives size 0, loses its last two bytes and leaves m_TotalReceived at 0, which
            // CheckAllHandled requires.
            const char* line_end = (const char*) memmem(client->m_Buffer, (size_t) response->m_TotalReceived, "\r\n", 2);
            if (!line_end)
            {
                // A body failure leaves the socket result unrecorded.
                int received = 0;
                zvSocket::Result socket_result;
                Result r = ReceiveMore(client, response, &received, &socket_result);
                if (r != RESULT_OK)
                    return r;
                if (received == 0)
                    return RESULT_UNEXPECTED_EOF;
                continue;
            }

            int chunk_size = 0;
            if (!ReadChunkSize(client->m_Buffer, &chunk_size))
            {
                ZV_LOG_ERROR("Invalid chunk size in the response to %s %s", method, path);
                return RESULT_INVALID_RESPONSE;
            }
            response->m_ContentOffset = (int) (line_end + 2 - client->m_Buffer);
            Result r = DoTransfer(client, response, chunk_size, client->m_HttpContent, true);
            if (r != RESULT_OK)
                return r;
            // Bypasses both the caller's callback and the cache: the two bytes are framing and
            // would corrupt the stored body.
            r = DoTransfer(client, response, 2, HttpContentConsume, false);
            if (r != RESULT_OK)
                return r;
            // Tested after the closing line end has been consumed, so nothing of this response is
            // left on the connection for the next request to read.
            if (chunk_size == 0)
                return RESULT_OK;
        }
    }

    // Streams a cached body to the content callback: pieces of at most BUFFER_SIZE, the last of size 0.
    static Result ServeFromCache(Client* client, Response* response, const char* etag, int status)
    {
        // Fails before the content callback has been called, so callers can still fetch the body
        // from the server without the receiver having seen part of it.
        FILE* file = 0;
        uint64_t checksum = 0;
        if (zvHttpCache::Get(client->m_HttpCache, client->m_URI, etag, &file, &checksum) != zvHttpCache::RESULT_OK)
            return RESULT_IO_ERROR;
        for (;;)
        {
            // Overwrites m_Buffer, so any response head still in it is lost; the 304 path has
            // taken what it needs into the Response by then.
            size_t n = fread(client->m_Buffer, 1, BUFFER_SIZE, file);
            client->m_Buffer[n] = '\0';
            client->m_HttpContent(response, client->m_Userdata, status, client->m_Buffer, (uint32_t) n);
            if (n == 0)
                break;
        }
        // Gives the reading handle back to the cache, which every successful Get there requires.
        zvHttpCache::Release(client->m_HttpCache, client->m_URI, etag, file);
        return RESULT_OK;
    }

    // Answers without contacting the server. It reports status 304 and RESULT_NOT_200_OK, so the
    // caller sees the same outcome as for a copy the server has just confirmed. Any other result
    // means that nothing was delivered, and Get goes on to the network.
    static Result HandleCachedVerified(Client* client, const zvHttpCache::EntryInfo* info)
    {
        client->m_Statistics.m_DirectFromCache++;
        Response response(client);
        response.m_Status = 304;
        Result r = ServeFromCache(client, &response, info->m_ETag, 304);
        return r == RESULT_OK ? RESULT_NOT_200_OK : r;
    }

    // Turns a 304 into the stored body. The content callback sees status 304 with the data, and
    // DoDoRequest turns the RESULT_OK returned here into RESULT_NOT_200_OK.
    static Result HandleCached(Client* client, const char* path, Response* response)
    {
        (void) path;
        client->m_Statistics.m_CachedResponses++;
        if (!client->m_UseCache)
        {
            ZV_LOG_WARNING("Got HTTP response NOT MODIFIED (304) but no cache present");
            return RESULT_OK;
        }
        char etag[64];
        if (zvHttpCache::GetETag(client->m_HttpCache, client->m_URI, etag, sizeof(etag)) != zvHttpCache::RESULT_OK)
        {
            ZV_LOG_WARNING("Got HTTP response NOT MODIFIED (304) but no ETag present. Returning no cached data.");
            return RESULT_OK;
        }
        // A 304 may leave the tag out, and then the stored one is taken as confirmed. A different
        // tag means the server confirmed something other than the stored body; m_CachedCopyLost
        // stays false, so Get does not ask again for this reason.
        if (response->m_ETag[0] != '\0' && strcmp(etag, response->m_ETag) != 0)
        {
            ZV_LOG_FATAL("ETag mismatch (%s vs %s)", etag, response->m_ETag);
            return RESULT_IO_ERROR;
        }
        Result r = ServeFromCache(client, response, etag, response->m_Status);
        if (r != RESULT_OK)
        {
            client->m_CachedCopyLost = true;
            return r;
        }
        // From here on, the trust-cache policy lets Get serve the entry without asking the server.
        zvHttpCache::SetVerified(client->m_HttpCache, client->m_URI, true);
        return RESULT_OK;
    }

    // Bytes left over after a response (a body longer than its length, a trailer) make it invalid.
    static Result CheckAllHandled(Response* response, const char* method, Result r)
    {
        // At this point the count holds what the transfer left over. A surplus replaces even an
        // earlier error in r.
        if (response->m_TotalReceived == 0)
            return r;
        ZV_LOG_ERROR("Not all bytes were handled during the response (%d bytes left). Method: %s Status: %d",
                     response->m_TotalReceived, method, response->m_Status);
        return RESULT_INVALID_RESPONSE;
    }

    // Carries out one attempt on a connected Response: sends, reads the head, then delivers the
    // body from the server or the cache. A whole response with a status other than 200 gives
    // RESULT_NOT_200_OK, which DoRequest does not treat as a failed attempt.
    static Result DoDoRequest(Client* client, Response* response, const char* path, const char* method)
    {
        Result r = SendRequest(client, response, path, method);
        if (r != RESULT_OK)
            return r == RESULT_SOCKET_ERROR ? RESULT_SOCKET_ERROR : r;

        r = RecvAndParseHeaders(client, response);
        if (r != RESULT_OK)
        {
            response->m_CloseConnection = 1;
            return r;
        }
        if (response->m_BadContentLength)
        {
            ZV_LOG_ERROR("Invalid Content-Length in the response to %s %s", method, path);
            response->m_CloseConnection = 1;
            return RESULT_INVALID_RESPONSE;
        }

        // A 204 has no body even when it names no length; with 0 instead of -1 the connection can
        // be kept and the transfer does not wait for its end.
        if (response->m_Status == 204)
            response->m_ContentLength = 0;
        // Without chunks or a length, the end of the connection is what ends the body, so there is
        // nothing left to reuse. A 304 is exempt because it has no body.
        if (!response->m_Chunked && response->m_ContentLength == -1 && response->m_Status != 304)
            response->m_CloseConnection = 1;

        if (response->m_Status == 304)
        {
            if (response->m_ContentLength == 0 || response->m_ContentLength == -1)
            {
                r = HandleCached(client, path, response);
                // The count still includes the head, whose bytes ServeFromCache may have
                // overwritten. Without this reset CheckAllHandled would take them for surplus
                // data.
                response->m_TotalReceived = 0;
            }
            else
            {
                ZV_LOG_WARNING("Unexpected Content-Length: %d for NOT MODIFIED response (304)", response->m_ContentLength);
                r = RESULT_INVALID_RESPONSE;
            }
        }
        else
        {
            zvHttpCache::HCache cache = client->m_UseCache ? client->m_HttpCache : 0;
            if (cache && response->m_Status == 200)
            {
                zvHttpCache::Result cr = zvHttpCache::RESULT_INVAL;
                // A tag takes precedence over max-age. When the cache declines, for example
                // because the entry is locked or already stored, there is no writer and the
                // response is delivered without being stored.
                if (response->m_ETag[0] != '\0')
                    cr = zvHttpCache::Begin(cache, client->m_URI, response->m_ETag, &response->m_CacheCreator);
                else if (response->m_MaxAge > 0)
                    cr = zvHttpCache::Begin(cache, client->m_URI, response->m_MaxAge, &response->m_CacheCreator);
                if (cr != zvHttpCache::RESULT_OK)
                    response->m_CacheCreator = 0;
            }
            r = HandleResponse(client, path, method, response);
            r = CheckAllHandled(response, method, r);
            // The entry is committed only once the whole response has been judged good.
            if (response->m_CacheCreator)
            {
                // Fail must come before End: it makes End drop the write, where End alone would
                // store a truncated body as a good entry.
                if (r != RESULT_OK)
                    zvHttpCache::Fail(cache, response->m_CacheCreator);
                zvHttpCache::End(cache, response->m_CacheCreator);
                response->m_CacheCreator = 0;
            }
        }
        if (response->m_Status == 304)
            r = CheckAllHandled(response, method, r);
        if (r == RESULT_OK)
            r = response->m_Status == 200 ? RESULT_OK : RESULT_NOT_200_OK;
        return r;
    }

    // Dials through the shared pool, which may hand out a connection used before. On failure the
    // socket result has been filled in by Dial and no connection is held, so there is nothing for
    // Finish to do.
    static Result Connect(Client* client, Response* response)
    {
        zvConnectionPool::HPool pool = g_PoolCreator.GetPool();
        zvConnectionPool::Result r = zvConnectionPool::Dial(pool, client->m_Hostname, client->m_Port, client->m_DNSChannel,
                                                            client->m_Secure, client->m_RequestTimeout,
                                                            &response->m_Connection, &client->m_SocketResult);
        if (r != zvConnectionPool::RESULT_OK)
        {
            response->m_Connection = 0;
            return RESULT_SOCKET_ERROR;
        }
        response->m_Pool = pool;
        response->m_Socket = zvConnectionPool::GetSocket(pool, response->m_Connection);
        response->m_SSLSocket = zvConnectionPool::GetSSLSocket(pool, response->m_Connection);
        // Requests go out whole (see Queue); a body that follows its head must not wait for the head's
        // acknowledgement.
        zvSocket::SetNoDelay(response->m_Socket, true);
        // With short time-outs a blocked call returns every 500 ms, which is what allows
        // ApplyTimeout to compare the elapsed time with the request's limit.
        zvSocket::SetSendTimeout(response->m_Socket, SOCKET_TIMEOUT);
        zvSocket::SetReceiveTimeout(response->m_Socket, SOCKET_TIMEOUT);
        // The TLS layer waits for data itself; give it the same step.
        if (response->m_SSLSocket)
            zvSSLSocket::SetReceiveTimeout(response->m_SSLSocket, SOCKET_TIMEOUT);
        return RESULT_OK;
    }

    // Ends the Response's hold on its connection. Going back to the pool requires that neither
    // m_CloseConnection nor a socket failure is set; a later call does nothing, as the connection
    // is cleared.
    static void Finish(Client* client, Response* response)
    {
        assert(response->m_CacheCreator == 0);
        if (!response->m_Connection)
            return;
        if (response->m_CloseConnection || client->m_SocketResult != zvSocket::RESULT_OK)
            zvConnectionPool::Close(response->m_Pool, response->m_Connection);
        else
            zvConnectionPool::Return(response->m_Pool, response->m_Connection);
        response->m_Connection = 0;
    }

    // Makes up to 33 attempts, going round again only when a reused connection turns out stale.
    // Each attempt has a fresh Response, so no header or length carries over, while the request's
    // start time is shared by all.
    static Result DoRequest(Client* client, const char* path, const char* method)
    {
        for (uint32_t attempt = 0; attempt < MAX_ATTEMPTS; ++attempt)
        {
            Response response(client);
            // Counts attempts, including those that fail, so one request can raise it more than
            // once.
            client->m_Statistics.m_Responses++;
            client->m_SocketResult = zvSocket::RESULT_OK;

            if (Connect(client, &response) != RESULT_OK)
                return RESULT_SOCKET_ERROR;

            // Out of time already: nothing is sent, and the unused connection stays in the pool.
            if (HasRequestTimedOut(client))
            {
                Finish(client, &response);
                // Set after Finish on purpose: Finish closes a connection when a socket failure is
                // recorded, and this one is unused and fit for the pool.
                client->m_SocketResult = zvSocket::RESULT_WOULDBLOCK;
                return RESULT_SOCKET_ERROR;
            }

            Result r = DoDoRequest(client, &response, path, method);
            if (r == RESULT_OK || r == RESULT_NOT_200_OK || HasRequestTimedOut(client))
            {
                Finish(client, &response);
                return r;
            }

            response.m_CloseConnection = 1;
            // A refused request would be refused again; only a stale keep-alive is worth a new try.
            bool stale = r != RESULT_INVAL && response.m_TotalReceived == 0 &&
                         zvConnectionPool::GetReuseCount(response.m_Pool, response.m_Connection) > 0;
            // Must follow the stale test, which still asks the pool about the connection that
            // Finish gives up.
            Finish(client, &response);
            if (!stale)
                return r;
            client->m_Statistics.m_Reconnections++;
        }
        ZV_LOG_WARNING("All connection attempts to remote host are prematurely closed. This error is very unlikely.");
        return RESULT_UNKNOWN;
    }

    // Only GETs use the cache: the answer to another method is not the resource a later GET asks for.
    static void MakeCacheKey(Client* client, const char* path, const char* method)
    {
        // Port and scheme are part of the key even when they are the usual ones. The path follows
        // a slash of its own, so "/a.bin" on port 80 gives a key ending in ":80//a.bin". Entries
        // on disc are found by this exact text, and VerifyCache sends it to the server, so a
        // changed format would miss the existing entries.
        int n = zvSnPrintf(client->m_URI, sizeof(client->m_URI), "%s://%s:%d/%s", client->m_Secure ? "https" : "http",
                           client->m_Hostname, (int) client->m_Port, path);
        // A negative n means the key did not fit m_URI.
        client->m_UseCache = client->m_HttpCache != 0 && n >= 0 && strcmp(method, "GET") == 0;
        client->m_CachedCopyLost = false;
    }

    // Tries the cache first, then the network, with up to m_MaxGetRetries rounds for lost
    // connections. Each round may itself involve several attempts inside DoRequest.
    Result Get(HClient client, const char* path)
    {
        assert(client && path);
        if (HasLineBreak(path))
        {
            ZV_LOG_ERROR("Refusing HTTP request: the path contains a line break");
            return RESULT_INVAL;
        }
        MakeCacheKey(client, path, "GET");
        client->m_RequestStart = zvTime::GetTime();

        if (client->m_UseCache)
        {
            zvHttpCache::ConsistencyPolicy policy = zvHttpCache::GetConsistencyPolicy(client->m_HttpCache);
            zvHttpCache::EntryInfo info;
            if (zvHttpCache::GetInfo(client->m_HttpCache, client->m_URI, &info) == zvHttpCache::RESULT_OK)
            {
                bool trusted = info.m_Verified && policy == zvHttpCache::CONSISTENCY_POLICY_TRUST_CACHE;
                // Either condition is enough: confirmed in this run under the trust-cache policy,
                // or still within its max-age under either policy. Other entries are used only
                // through a conditional request.
                if (trusted || info.m_Valid)
                {
                    Result r = HandleCachedVerified(client, &info);
                    if (r == RESULT_NOT_200_OK)
                        return r;
                }
            }
        }

        // Stays the result when the loop below does not run at all, that is with a retry count
        // below 1.
        Result r = RESULT_UNKNOWN;
        for (int i = 0; i < client->m_MaxGetRetries; ++i)
        {
            r = DoRequest(client, path, "GET");
            if (r == RESULT_IO_ERROR && client->m_CachedCopyLost)
            {
                // The server confirmed a copy that is gone or damaged on disc, and the cache dropped it:
                // ask once more, now without a tag, for the body itself.
                client->m_CachedCopyLost = false;
                r = DoRequest(client, path, "GET");
            }
            // Lost means no answer for reasons a new connection may cure. A failed receive inside
            // a body leaves m_SocketResult at RESULT_OK, so it does not count and the caller gets
            // the error without the body starting over.
            bool lost = r == RESULT_UNEXPECTED_EOF ||
                        (r == RESULT_SOCKET_ERROR && (client->m_SocketResult == zvSocket::RESULT_CONNRESET ||
                                                      client->m_SocketResult == zvSocket::RESULT_WOULDBLOCK ||
                                                      client->m_SocketResult == zvSocket::RESULT_PIPE));
            if (!lost)
                return r;
            if (i < client->m_MaxGetRetries - 1)
            {
                client->m_Statistics.m_Reconnections++;
                // Each retry gets the full time again: with 3 tries and a time-out of 2 seconds, a
                // silent server can hold the call for about 6 seconds.
                client->m_RequestStart = zvTime::GetTime();
                ZV_LOG_INFO("HTTPCLIENT: Connection lost, reconnecting. (%d/%d)", i + 1, client->m_MaxGetRetries - 1);
            }
        }
        return r;
    }

    // The body comes from the m_HttpSendContentLength and m_HttpWrite callbacks given to New.
    Result Post(HClient client, const char* path)
    {
        return Request(client, "POST", path);
    }

    // Sends GET through Get, so it has the same caching and retries whichever function is called.
    // Other methods go straight to DoRequest, which tries again only over stale connections and
    // not after other lost ones, so after those it is up to the caller to repeat the request.
    Result Request(HClient client, const char* method, const char* path)
    {
        assert(client && method && path);
        if (HasLineBreak(method))
        {
            ZV_LOG_ERROR("Refusing HTTP request: the method contains a line break");
            return RESULT_INVAL;
        }
        if (strcmp(method, "GET") == 0)
            return Get(client, path);
        if (HasLineBreak(path))
        {
            ZV_LOG_ERROR("Refusing HTTP request: the path contains a line break");
            return RESULT_INVAL;
        }
        MakeCacheKey(client, path, method);
        client->m_RequestStart = zvTime::GetTime();
        return DoRequest(client, path, method);
    }

    // Returns null when the host name does not resolve. The address found is used for nothing
    // else: Connect passes the name to the pool for each request. The caller owns the client and
    // ends it with Delete.
    HClient New(const NewParams* params, const char* hostname, uint16_t port, bool secure)
    {
        assert(params && hostname);
        zvSocket::Address address;
        bool resolved;
        if (params->m_DNSChannel)
        {
            resolved = zvDNS::GetHostByName(hostname, &address, params->m_DNSChannel, params->m_RequestTimeout, true,
                                            true) == zvDNS::RESULT_OK;
            if (!resolved)
            {
                // A failed look-up may come from outdated channel settings, so the channel is
                // refreshed and asked once more before giving up.
                zvDNS::RefreshChannel(params->m_DNSChannel);
                resolved = zvDNS::GetHostByName(hostname, &address, params->m_DNSChannel, params->m_RequestTimeout,
                                                true, true) == zvDNS::RESULT_OK;
            }
        }
        else
        {
            resolved = zvSocket::GetHostByName(hostname, &address, true, true) == zvSocket::RESULT_OK;
        }
        if (!resolved)
            return 0;

        // The parentheses zero the plain members, among them m_UseCache, m_CachedCopyLost and
        // m_URI, which are not assigned below.
        Client* client = new Client();
        client->m_Hostname = strdup(hostname);
        client->m_SocketResult = zvSocket::RESULT_OK;
        client->m_Userdata = params->m_Userdata;
        client->m_HttpContent = params->m_HttpContent ? params->m_HttpContent : DefaultHttpContentData;
        client->m_HttpHeader = params->m_HttpHeader;
        client->m_HttpSendContentLength = params->m_HttpSendContentLength;
        client->m_HttpWrite = params->m_HttpWrite;
        client->m_HttpWriteHeaders = params->m_HttpWriteHeaders;
        client->m_MaxGetRetries = params->m_MaxGetRetries;
        client->m_RequestTimeout = params->m_RequestTimeout;
        client->m_RequestStart = 0;
        // Cache and DNS channel are borrowed: Delete does not release them, so they must outlive
        // the client's requests.
        client->m_HttpCache = params->m_HttpCache;
        client->m_DNSChannel = params->m_DNSChannel;
        client->m_Secure = secure;
        client->m_Port = port;
        return client;
    }

    HClient New(const NewParams* params, const char* hostname, uint16_t port)
    {
        return New(params, hostname, port, false);
    }

    // Frees the client and its host name. Connections belong to the pool and stay open there for
    // other clients.
    void Delete(HClient client)
    {
        assert(client);
        free(client->m_Hostname);
        delete client;
    }

    Result SetOptionInt(HClient client, Option option, int64_t value)
    {
        assert(client);
        switch (option)
        {
            case OPTION_MAX_GET_RETRIES:
                // Refused because the loop in Get would then not run, and no request would be
                // sent.
                if (value <= 0)
                    return RESULT_INVAL_ERROR;
                client->m_MaxGetRetries = value > INT_MAX ? INT_MAX : (int) value;
                return RESULT_OK;
            case OPTION_REQUEST_TIMEOUT:
                // Clamped instead of cut to 32 bits: 3000000000 microseconds becomes 2147483647, a
                // little under 36 minutes, where a plain cast could turn it into a negative
                // number. A value of 0 removes the limit.
                client->m_RequestTimeout = value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : (int) value);
                return RESULT_OK;
        }
        return RESULT_INVAL_ERROR;
    }

    // Tells what lies behind a RESULT_SOCKET_ERROR. A receive that failed inside a body is not
    // recorded, so this can be RESULT_OK after such an error.
    zvSocket::Result GetLastSocketResult(HClient client)
    {
        assert(client);
        return client->m_SocketResult;
    }

    void GetStatistics(HClient client, Statistics* statistics)
    {
        assert(client && statistics);
        *statistics = client->m_Statistics;
    }

    zvHttpCache::HCache GetHttpCache(HClient client)
    {
        assert(client);
        return client->m_HttpCache;
    }

    zvDNS::HChannel GetDNSChannel(HClient client)
    {
        assert(client);
        return client->m_DNSChannel;
    }

    // Affects the connections of all clients in the process, as they share the pool. It does not
    // create a pool merely to shut it down, and returns 0 when there is none.
    uint32_t ShutdownConnectionPool()
    {
        zvConnectionPool::HPool pool = g_PoolCreator.GetPoolNoCreate();
        if (!pool)
            return 0;
        return zvConnectionPool::Shutdown(pool, zvSocket::SHUTDOWNTYPE_READWRITE);
    }

    // Creates the pool if no request has done so yet.
    void ReopenConnectionPool()
    {
        zvConnectionPool::Reopen(g_PoolCreator.GetPool());
    }

    // Reads a decimal number as strtol does (leading white space, a sign), clamped to int so that a
    // hostile head cannot overflow it. False when no digit is there.
    static bool ReadInt(const char* s, char** end, int* out)
    {
        // A number too large for long comes back from strtol as its limit, which the clamp below
        // then brings into the range of int.
        errno = 0;
        long v = strtol(s, end, 10);
        // strtol leaves the end at the start when it found no number, which tells a missing number
        // from a real 0.
        if (*end == s)
            return false;
        if (v > INT_MAX)
            v = INT_MAX;
        else if (v < INT_MIN)
            v = INT_MIN;
        *out = (int) v;
        return true;
    }

    // The status line "HTTP/<major>.<minor> <status>": fewer than three numbers is a syntax error.
    static bool ReadStatusLine(const char* line, int* major, int* minor, int* status)
    {
        // For "HTTP/1.1 200 OK" the three reads stop at the dot, at the space and after 200. The
        // line must be terminated at its line end: strtol skips white space, line breaks included,
        // and could otherwise take a number from the next line as the status.
        if (strncmp(line, "HTTP/", 5) != 0)
            return false;
        char* end;
        if (!ReadInt(line + 5, &end, major) || *end != '.')
            return false;
        if (!ReadInt(end + 1, &end, minor))
            return false;
        return ReadInt(end, &end, status);
    }

    // Works in place on header_str, which must be terminated and writable. The version, header and
    // body callbacks run in that order, and only once the head is complete. A faulty header line
    // is found after the version callback, and perhaps some header callbacks, have run, so a
    // syntax error can leave user_data partly filled.
    ParseResult ParseHeader(char* header_str,
                            void* user_data,
                            bool end_of_receive,
                            void (*version)(void* user_data, int major, int minor, int status, const char* status_str),
                            void (*header)(void* user_data, const char* key, const char* value),
                            void (*body)(void* user_data, int offset))
    {
        assert(header_str);
        char* body_start = strstr(header_str, "\r\n\r\n");
        char* line_end   = strstr(header_str, "\r\n");
        if (line_end == 0)
            return PARSE_RESULT_NEED_MORE_DATA;

        *line_end = '\0';
        int major = 0, minor = 0, status = 0;
        // Checked as soon as the first line is there, so a peer that does not speak HTTP is turned
        // away without waiting for a blank line that may not come.
        if (!ReadStatusLine(header_str, &major, &minor, &status))
        {
            *line_end = '\r';
            return PARSE_RESULT_SYNTAX_ERROR;
        }

        // Where the head ends and the body begins. Without a blank line only a 204 that the peer ended
        // is complete: its body is empty and starts at the end of the text.
        char* head_end;
        char* content;
        if (body_start)
        {
            head_end = body_start;
            content  = body_start + 4;
        }
        else if (end_of_receive && status == 204)
        {
            // Steps over the terminator that now replaces the line end, to reach the end of the
            // remaining header text.
            head_end = line_end + 2 + strlen(line_end + 2);
            content  = head_end;
        }
        else
        {
            *line_end = '\r';
            return PARSE_RESULT_NEED_MORE_DATA;
        }

        // A status line must carry a reason phrase: the status text follows the second space.
        const char* first_space = strchr(header_str, ' ');
        // In "HTTP/1.1 204 No Content" the text after the second space is "No Content". The search
        // cannot run into the headers, because the status line is still terminated at its end.
        const char* status_str  = first_space ? strchr(first_space + 1, ' ') : 0;
        if (status_str == 0)
        {
            *line_end = '\r';
            return PARSE_RESULT_SYNTAX_ERROR;
        }
        version(user_data, major, minor, status, status_str + 1);

        // The header lines lie between the status line and the head end (none when the blank line
        // follows the status line directly).
        if (head_end > line_end)
        {
            // Kept so that the character can be put back: the terminator confines the tokenizer to
            // the head, and the body behind it must not be split into header lines.
            char saved = *head_end;
            *head_end  = '\0';
            char* last = 0;
            for (char* line = zvStrTok(line_end + 2, "\r\n", &last); line; line = zvStrTok(0, "\r\n", &last))
            {
                // The first colon splits the line, so a value may contain colons of its own.
                // Overwriting it leaves name and value as two strings inside the buffer, which the
                // callback must copy if it needs them later.
                char* colon = strchr(line, ':');
                if (colon == 0)
                {
                    *head_end = saved;
                    return PARSE_RESULT_SYNTAX_ERROR;
                }
                *colon            = '\0';
                const char* value = colon + 1;
                while (*value == ' ' || *value == '\t')
                    ++value;
                header(user_data, line, value);
            }
            *head_end = saved;
        }

        // An offset instead of a pointer, which stays meaningful to the receiver as a position in
        // its own buffer. For a 204 without a blank line it equals the length of the text, so the
        // body is empty.
        body(user_data, (int) (content - header_str));
        return PARSE_RESULT_OK;
    }

    // Returns string literals, which the caller must not free. A value outside the enumeration
    // matches no case, is logged and gives "RESULT_UNDEFINED" instead of null.
    const char* ResultToString(Result result)
    {
        switch (result)
        {
            case RESULT_NOT_200_OK:                    return "NOT_200_OK";
            case RESULT_OK:                            return "OK";
            case RESULT_SOCKET_ERROR:                  return "SOCKET_ERROR";
            case RESULT_HTTP_HEADERS_ERROR:            return "HTTP_HEADERS_ERROR";
            case RESULT_INVALID_RESPONSE:              return "INVALID_RESPONSE";
            case RESULT_PARTIAL_CONTENT:               return "PARTIAL_CONTENT";
            case RESULT_UNSUPPORTED_TRANSFER_ENCODING: return "UNSUPPORTED_TRANSFER_ENCODING";
            case RESULT_INVAL_ERROR:                   return "INVAL_ERROR";
            case RESULT_UNEXPECTED_EOF:                return "UNEXPECTED_EOF";
            case RESULT_IO_ERROR:                      return "IO_ERROR";
            case RESULT_HANDSHAKE_FAILED:              return "HANDSHAKE_FAILED";
            case RESULT_INVAL:                         return "INVAL";
            case RESULT_UNKNOWN:                       return "UNKNOWN";
        }
        ZV_LOG_ERROR("Unable to convert result %d to string", (int) result);
        return "RESULT_UNDEFINED";
    }
}
