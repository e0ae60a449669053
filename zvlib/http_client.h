// HTTP/1.1 client. One client is bound to one host, port and TLS flag and performs one request at a
// time; the response reaches the caller through callbacks (status and headers, then the body in pieces
// of at most 64 KiB), so the client never holds a whole response. Connections come from the
// process-wide keep-alive pool and go back to it when a response ends cleanly. With an on-disc cache,
// GET sends the cached ETag as "If-None-Match", answers a 304 from the cached copy, serves entries known
// to be current without asking the server, and stores new 200 responses that carry an ETag or a max-age.
//
// Lifecycle: New (once per host, port and scheme) -> Get / Post / Request, one at a time on one thread
// -> Delete. Callbacks run on the calling thread, inside the request call. The engine calls
// ShutdownConnectionPool to make blocked requests of other threads return, and ReopenConnectionPool to
// allow new connections again.
//
// ParseHeader is the response-head parser on its own, for other readers of HTTP-like heads.
#ifndef ZVLIB_HTTP_CLIENT_H
#define ZVLIB_HTTP_CLIENT_H

#include <stdint.h>

#include "zvlib/socket.h"
#include "zvlib/dns.h"

namespace zvHttpCache
{
    typedef struct Cache* HCache;
}

namespace zvHttpClient
{
    typedef struct Client*   HClient;
    typedef struct Response* HResponse;

    enum Result
    {
        RESULT_NOT_200_OK                    = 1,
        RESULT_OK                            = 0,
        RESULT_SOCKET_ERROR                  = -1,
        RESULT_HTTP_HEADERS_ERROR            = -2,
        RESULT_INVALID_RESPONSE              = -3,
        RESULT_PARTIAL_CONTENT               = -4,
        RESULT_UNSUPPORTED_TRANSFER_ENCODING = -5,
        RESULT_INVAL_ERROR                   = -6,
        RESULT_UNEXPECTED_EOF                = -7,
        RESULT_IO_ERROR                      = -8,
        RESULT_HANDSHAKE_FAILED              = -9,
        RESULT_INVAL                         = -10,
        RESULT_UNKNOWN                       = -1000,
    };

    enum Option
    {
        OPTION_MAX_GET_RETRIES = 0,
        OPTION_REQUEST_TIMEOUT = 1,
    };

    enum ParseResult
    {
        PARSE_RESULT_NEED_MORE_DATA = 1,
        PARSE_RESULT_OK             = 0,
        PARSE_RESULT_SYNTAX_ERROR   = -1,
    };

    // A piece of the body. The first call of every attempt has data null and size 0 (the start of a
    // body: a caller may empty its buffer there); later pieces may also have size 0.
    typedef void     (*HttpContent)(HResponse response, void* user_data, int status_code, const void* data, uint32_t data_size);
    typedef void     (*HttpHeader)(HResponse response, void* user_data, int status_code, const char* key, const char* value);
    typedef uint32_t (*HttpSendContentLength)(HResponse response, void* user_data);
    // Writes the request body bytes [offset, offset+length) with Write.
    typedef Result   (*HttpWrite)(HResponse response, uint32_t offset, uint32_t length, void* user_data);
    // Writes extra request header lines with WriteHeader.
    typedef Result   (*HttpWriteHeaders)(HResponse response, void* user_data);

    // Ignores the body; the default content callback.
    void DefaultHttpContentData(HResponse response, void* user_data, int status_code, const void* data, uint32_t data_size);

    struct NewParams
    {
        NewParams();
        void*                 m_Userdata;              // handed to every callback
        HttpContent           m_HttpContent;           // DefaultHttpContentData: the body is dropped
        HttpHeader            m_HttpHeader;            // null: headers are not reported
        HttpSendContentLength m_HttpSendContentLength; // needed for POST, PUT and PATCH
        HttpWrite             m_HttpWrite;             // needed for POST, PUT and PATCH
        HttpWriteHeaders      m_HttpWriteHeaders;      // null: no extra request headers
        zvHttpCache::HCache   m_HttpCache;             // null: no disc cache
        zvDNS::HChannel       m_DNSChannel;            // null: the system resolver
        int                   m_MaxGetRetries;         // 1: a GET is tried once (a stale keep-alive is still retried)
        int                   m_RequestTimeout;        // microseconds, 0: no time-out
    };

    void SetDefaultParams(NewParams* params);

    struct Statistics
    {
        Statistics();
        uint32_t m_Responses;       // request attempts made
        uint32_t m_CachedResponses; // 304 answers handled from the cache
        uint32_t m_DirectFromCache; // requests served from the cache without asking the server
        uint32_t m_Reconnections;   // attempts repeated on a new connection
    };

    // Resolves the host once (to fail early); returns null when it does not resolve.
    HClient New(const NewParams* params, const char* hostname, uint16_t port, bool secure);
    HClient New(const NewParams* params, const char* hostname, uint16_t port);
    void    Delete(HClient client);

    Result SetOptionInt(HClient client, Option option, int64_t value);

    // Paths begin with "/". Method, path and header values with CR or LF are refused with RESULT_INVAL.
    Result Get(HClient client, const char* path);
    Result Post(HClient client, const char* path);
    Result Request(HClient client, const char* method, const char* path);

    // For HttpWrite callbacks: sends request body bytes.
    Result Write(HResponse response, const void* buffer, uint32_t buffer_size);
    // For HttpWriteHeaders callbacks: sends one "name: value" line.
    Result WriteHeader(HResponse response, const char* name, const char* value);

    zvSocket::Result    GetLastSocketResult(HClient client);
    void                GetStatistics(HClient client, Statistics* statistics);
    zvHttpCache::HCache GetHttpCache(HClient client);
    zvDNS::HChannel     GetDNSChannel(HClient client);

    // Shuts down every socket of the process-wide pool; returns the number of connections in use.
    uint32_t ShutdownConnectionPool();
    void     ReopenConnectionPool();

    const char* ResultToString(Result result);

    // Parses a response head in a writable, NUL-terminated buffer. The head's line ends become NUL
    // bytes; from the body start on the buffer is left as it was. version(user_data, major, minor,
    // status, status text), header(user_data, key, value) once per head line, body(user_data, offset of
    // the body from the buffer start). end_of_receive: the peer closed, so a 204 head needs no blank line.
    ParseResult ParseHeader(char* header_str,
                            void* user_data,
                            bool end_of_receive,
                            void (*version)(void* user_data, int major, int minor, int status, const char* status_str),
                            void (*header)(void* user_data, const char* key, const char* value),
                            void (*body)(void* user_data, int offset));
}

#endif
