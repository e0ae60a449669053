#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/http_cache_verify.h"

#include <assert.h>
#include <string.h>

#include "zvlib/http_client.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

namespace zvHttpCacheVerify
{
    static const uint32_t BUFFER_SIZE = 512;

    struct VerifyContext
    {
        zvHttpClient::HClient   m_Client;
        zvHttpClient::HResponse m_Response;
        zvHttpCache::HCache     m_HttpCache;
        uint64_t                m_MaxAge;      // microseconds
        uint64_t                m_CurrentTime; // both passes list the same entries because they share it
        uint32_t                m_BytesWritten; // body bytes the entries seen so far come to
        uint32_t                m_WriteBegin;   // the piece of the body the client asked for
        uint32_t                m_WriteEnd;
        zvHttpClient::Result    m_Result;      // of the first failed write
        char                    m_Buffer[BUFFER_SIZE + 1];
        char*                   m_BufferCurrent;
        uint32_t                m_BufferSize;
        bool                    m_LineTooLong; // the line being collected lost bytes
        bool                    m_DryRun;
        int                     m_HttpStatus;
    };

    // Writes the part of `data`, which sits at body position m_BytesWritten, that falls inside the
    // piece asked for, and moves the position on.
    static void WriteRange(VerifyContext* context, const char* data, uint32_t length)
    {
        uint32_t begin = context->m_BytesWritten;
        uint32_t end = begin + length;
        context->m_BytesWritten = end;
        if (context->m_Result != zvHttpClient::RESULT_OK || length == 0 || end <= context->m_WriteBegin ||
            begin >= context->m_WriteEnd)
            return;
        uint32_t from = begin < context->m_WriteBegin ? context->m_WriteBegin - begin : 0;
        uint32_t to = end > context->m_WriteEnd ? context->m_WriteEnd - begin : length;
        context->m_Result = zvHttpClient::Write(context->m_Response, data + from, to - from);
    }

    // One body line per entry read within the maximum age: "<uri> <etag>\n". The counting pass only
    // adds up the length. Over TLS the body goes in chunks, one call per chunk: every call walks the
    // same entries (the time is fixed for the whole request) and writes only the bytes of its piece.
    static void EntryStep(void* user_data, const zvHttpCache::EntryInfo* info)
    {
        VerifyContext* context = (VerifyContext*) user_data;
        if (context->m_Result != zvHttpClient::RESULT_OK)
            return;
        if (info->m_LastAccessed + context->m_MaxAge < context->m_CurrentTime)
            return;
        uint32_t uri_length = (uint32_t) strlen(info->m_URI);
        uint32_t etag_length = (uint32_t) strlen(info->m_ETag);
        if (context->m_DryRun)
        {
            context->m_BytesWritten += uri_length + etag_length + 2;
            return;
        }
        WriteRange(context, info->m_URI, uri_length);
        WriteRange(context, " ", 1);
        WriteRange(context, info->m_ETag, etag_length);
        WriteRange(context, "\n", 1);
    }

    static uint32_t HttpSendContentLength(zvHttpClient::HResponse response, void* user_data)
    {
        VerifyContext* context = (VerifyContext*) user_data;
        // Each attempt of the request (a stale connection is tried again) counts and writes anew.
        context->m_DryRun = true;
        context->m_Response = response;
        context->m_BytesWritten = 0;
        context->m_Result = zvHttpClient::RESULT_OK;
        zvHttpCache::Iterate(context->m_HttpCache, context, EntryStep);
        return context->m_BytesWritten;
    }

    static zvHttpClient::Result HttpWrite(zvHttpClient::HResponse response, uint32_t offset, uint32_t length, void* user_data)
    {
        VerifyContext* context = (VerifyContext*) user_data;
        context->m_DryRun = false;
        context->m_Response = response;
        context->m_BytesWritten = 0;
        context->m_WriteBegin = offset;
        context->m_WriteEnd = offset + length;
        zvHttpCache::Iterate(context->m_HttpCache, context, EntryStep);
        // The entries must come to the length announced; a short piece would break the framing.
        if (context->m_Result == zvHttpClient::RESULT_OK && context->m_BytesWritten < context->m_WriteEnd)
        {
            ZV_LOG_ERROR("Http cache verification list changed while it was sent");
            context->m_Result = zvHttpClient::RESULT_INVAL_ERROR;
        }
        return context->m_Result;
    }

    // The answer lists confirmed URIs one a line; a partial line carries over to the next piece.
    static void HttpContent(zvHttpClient::HResponse response, void* user_data, int status_code, const void* data,
                            uint32_t data_size)
    {
        (void) response;
        VerifyContext* context = (VerifyContext*) user_data;
        context->m_HttpStatus = status_code;
        if (data == 0 && data_size == 0)
        {
            // A body starts (again): no partial line carries over from an earlier attempt.
            context->m_BufferCurrent = context->m_Buffer;
            context->m_BufferSize = 0;
            context->m_LineTooLong = false;
            return;
        }
        if (status_code != 200)
            return;
        const char* bytes = (const char*) data;
        for (uint32_t i = 0; i < data_size; ++i)
        {
            char c = bytes[i];
            if (c == '\n')
            {
                // A line cut short names some other address, perhaps another entry's: it marks nothing.
                *context->m_BufferCurrent = '\0';
                if (!context->m_LineTooLong)
                    zvHttpCache::SetVerified(context->m_HttpCache, context->m_Buffer, true);
                context->m_BufferCurrent = context->m_Buffer;
                context->m_BufferSize = 0;
                context->m_LineTooLong = false;
            }
            else if (context->m_BufferSize < BUFFER_SIZE)
            {
                *context->m_BufferCurrent++ = c;
                context->m_BufferSize++;
            }
            else
            {
                ZV_LOG_ERROR("Http cache verification uri entry too long");
                context->m_LineTooLong = true;
            }
        }
    }

    Result VerifyCache(zvHttpCache::HCache cache, zvURI::Parts* uri, zvDNS::HChannel channel, uint64_t max_age)
    {
        assert(cache && uri);
        VerifyContext context;
        memset((void*) &context, 0, sizeof(context));
        context.m_HttpCache = cache;
        context.m_MaxAge = max_age * 1000000u;
        context.m_CurrentTime = zvTime::GetTime();
        context.m_Result = zvHttpClient::RESULT_OK;
        context.m_BufferCurrent = context.m_Buffer;

        zvHttpClient::NewParams params;
        params.m_Userdata = &context;
        params.m_DNSChannel = channel;
        params.m_HttpContent = HttpContent;
        params.m_HttpSendContentLength = HttpSendContentLength;
        params.m_HttpWrite = HttpWrite;

        // The list names the cache's own https URIs and their tags; it goes to the host the same way
        // the resources come from it, never in the clear when they come over TLS.
        bool secure = strcmp(uri->m_Scheme, "https") == 0;
        int port = uri->m_Port > 0 ? uri->m_Port : (secure ? 443 : 80);
        zvHttpClient::HClient client = zvHttpClient::New(&params, uri->m_Hostname, (uint16_t) port, secure);
        if (!client)
            return RESULT_OUT_OF_RESOURCES;
        context.m_Client = client;
        zvHttpClient::Result r = zvHttpClient::Post(client, "/__verify_etags__");
        zvHttpClient::Delete(client);

        if (r == zvHttpClient::RESULT_OK)
            return RESULT_OK;
        if (r == zvHttpClient::RESULT_NOT_200_OK)
            return context.m_HttpStatus == 404 ? RESULT_UNSUPPORTED : RESULT_UNKNOWN_ERROR;
        return RESULT_NETWORK_ERROR;
    }
}
