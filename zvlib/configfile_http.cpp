// Project files at "http" and "https" addresses: the whole text is downloaded with the HTTP client and
// then parsed exactly as a file's text, under the whole address as its name.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/configfile_private.h"

#include <assert.h>
#include <string.h>

#include "zvlib/dns.h"
#include "zvlib/http_client.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/log.h"

namespace zvConfigFile
{
    // The parser takes at most this many bytes; a longer download is not collected further.
    static const uint32_t MAX_DOWNLOAD_SIZE = 0x7ffffffe;

    struct HttpContext
    {
        zvArray<char> m_Buffer;
        bool          m_TooLong;
    };

    static void HttpHeader(zvHttpClient::HResponse response, void* user_data, int status_code, const char* key,
                           const char* value)
    {
        (void) response;
        (void) user_data;
        (void) status_code;
        (void) key;
        (void) value;
    }

    static void HttpContent(zvHttpClient::HResponse response, void* user_data, int status_code, const void* content_data,
                            uint32_t content_data_size)
    {
        (void) response;
        HttpContext* context = (HttpContext*) user_data;
        if (status_code != 200)
            return;
        if (!content_data && content_data_size == 0)
        {
            // The client starts the body again (a repeated attempt): keep only the new copy.
            context->m_Buffer.SetSize(0);
            context->m_TooLong = false;
            return;
        }
        assert(content_data);
        zvArray<char>& buffer = context->m_Buffer;
        if (context->m_TooLong || content_data_size > MAX_DOWNLOAD_SIZE - buffer.Size())
        {
            context->m_TooLong = true;
            return;
        }
        if (buffer.Remaining() < content_data_size)
            buffer.OffsetCapacity((int32_t) (content_data_size > 4096 ? content_data_size : 4096));
        buffer.PushArray((const char*) content_data, content_data_size);
    }

    Result LoadFromHttpInternal(const char* url, const zvURI::Parts& uri_parts, int argc, const char* const* argv,
                                HConfig* config)
    {
        // Parts that filled their fields may have been cut, and a port beyond 16 bits would wrap: either
        // would load the project from another address.
        if (strlen(uri_parts.m_Location) >= sizeof(uri_parts.m_Location) - 1 ||
            strlen(uri_parts.m_Path) >= sizeof(uri_parts.m_Path) - 1 || uri_parts.m_Port < 0 || uri_parts.m_Port > 65535)
        {
            ZV_LOG_ERROR("Unable to load the project from '%.128s': the address does not fit (host and port at most "
                         "%u characters, path at most %u, port at most 65535)",
                         url, (uint32_t) sizeof(uri_parts.m_Location) - 2, (uint32_t) sizeof(uri_parts.m_Path) - 2);
            return RESULT_INVALID_URI;
        }

        HttpContext context;
        context.m_TooLong = false;

        zvHttpClient::NewParams params;
        params.m_Userdata = &context;
        params.m_HttpContent = HttpContent;
        params.m_HttpHeader = HttpHeader;
        // Without a channel of its own the client falls back to the system resolver.
        if (zvDNS::NewChannel(&params.m_DNSChannel) != zvDNS::RESULT_OK)
            params.m_DNSChannel = 0;

        bool secure = strcmp(uri_parts.m_Scheme, "https") == 0;
        int port = uri_parts.m_Port > 0 ? uri_parts.m_Port : (secure ? 443 : 80);
        zvHttpClient::HClient client = zvHttpClient::New(&params, uri_parts.m_Hostname, (uint16_t) port, secure);
        if (!client)
        {
            zvDNS::DeleteChannel(params.m_DNSChannel);
            return RESULT_FILE_NOT_FOUND;
        }

        zvHttpClient::Result r = zvHttpClient::Get(client, uri_parts.m_Path);
        zvHttpClient::Delete(client);
        zvDNS::DeleteChannel(params.m_DNSChannel);

        if (r != zvHttpClient::RESULT_OK)
            return RESULT_FILE_NOT_FOUND;
        if (context.m_TooLong)
            return RESULT_LITERAL_TOO_LONG;
        return LoadFromBufferInternal(url, context.m_Buffer.Begin(), context.m_Buffer.Size(), argc, argv, config);
    }
}
