// The HTTP source: a development host serves the resources under the base URI's path, optionally
// through a disc cache that the host confirms once at start-up.
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/resource_private.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "zvlib/dns.h"
#include "zvlib/http_cache.h"
#include "zvlib/http_cache_verify.h"
#include "zvlib/http_client.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/sys.h"

namespace zvResource
{
    // Fetches a resource with one GET whose callbacks fill the caller's buffer. LoadFromHttp
    // resets the m_Http fields of the factory, lends it the buffer and calls Get; HttpHeader and
    // HttpContent, reached through the user data, record status, length and bytes there, and
    // LoadFromHttp judges them afterwards. Those fields hold one request, so loads through a
    // factory must not overlap; DoLoadResource takes the load mutex for this. SetupHttpSource
    // builds DNS channel, cache and client in that order, and DeleteHttpSource takes the client
    // down ahead of the other two.
    static const char* const HTTP_CACHE_APPLICATION = "ombrik";
    static const uint64_t MAX_CACHE_ENTRY_AGE = 432000; // seconds (five days)
    static const uint32_t ENCODED_PATH_MAX = 2048;

    // Stores the status with whatever header arrives, so that LoadFromHttp knows it even for a
    // response without a body.
    static void HttpHeader(zvHttpClient::HResponse response, void* user_data, int status_code, const char* key,
                           const char* value)
    {
        (void)response;
        HFactory factory = (HFactory)user_data;
        factory->m_HttpStatus = status_code;
        if (zvStrCaseCmp(key, "Content-Length") != 0)
            return;
        // strtoll saturates on overflow, so a huge number lands in the branch for values that are
        // too large.
        long long length = strtoll(value, 0, 10);
        if (length > INT32_MAX)
        {
            // Larger than any resource can be; the client refuses the response itself.
            factory->m_HttpContentLength = -1;
            return;
        }
        // Clamped, not just cast: -4294967295 cast to 32 bits would become 1 and pass as a length.
        factory->m_HttpContentLength = (int32_t)(length < INT32_MIN ? INT32_MIN : length);
        if (factory->m_HttpContentLength < 0)
        {
            ZV_LOG_ERROR("Content-Length negative (%d)", factory->m_HttpContentLength);
            return;
        }
        LoadBufferType* buffer = factory->m_HttpBuffer;
        // Reserving the announced length up front saves HttpContent from growing the buffer piece
        // by piece.
        if (buffer->Capacity() < (uint32_t)factory->m_HttpContentLength)
            buffer->SetCapacity((uint32_t)factory->m_HttpContentLength);
        buffer->SetSize(0);
    }

    static void HttpContent(zvHttpClient::HResponse response, void* user_data, int status_code, const void* data,
                            uint32_t data_size)
    {
        (void)response;
        HFactory factory = (HFactory)user_data;
        LoadBufferType* buffer = factory->m_HttpBuffer;
        // No data marks the start of a body, also of a retried request: what came before is dropped,
        // and so is its count, or a retry would add the bytes of both attempts.
        if (!data)
        {
            buffer->SetSize(0);
            factory->m_HttpTotalBytesStreamed = 0;
            return;
        }

        factory->m_HttpStatus = status_code;
        // After a failure the rest of the body is passed over; LoadFromHttp reports the stored
        // result once Get is back.
        if (factory->m_HttpFactoryResult != RESULT_OK)
            return;
        if (buffer->Remaining() < data_size)
        {
            // Computed in 64 bits so that the sum can't wrap before the check. With capacity 100,
            // 20 bytes free and 50 arriving, the result is 130 plus DEFAULT_BUFFER_SIZE, which
            // leaves that amount free for the next pieces.
            uint64_t capacity = (uint64_t)buffer->Capacity() + (data_size - buffer->Remaining()) + DEFAULT_BUFFER_SIZE;
            if (capacity > UINT32_MAX)
            {
                // The body no longer fits a 32-bit size.
                factory->m_HttpFactoryResult = RESULT_OUT_OF_MEMORY;
                return;
            }
            buffer->SetCapacity((uint32_t)capacity);
        }
        buffer->PushArray((const char*)data, data_size);
        factory->m_HttpTotalBytesStreamed += data_size;
    }

    // Returns null when the directory or the cache can't be had, and the source then works without
    // one. The base URI must be parsed into m_UriParts already, as VerifyCache takes the host from
    // it before the client exists.
    static zvHttpCache::HCache OpenHttpCache(HFactory factory, zvDNS::HChannel channel)
    {
        char path[RESOURCE_PATH_MAX];
        zvSys::Result sys_result = zvSys::GetApplicationSupportPath(HTTP_CACHE_APPLICATION, path, sizeof(path));
        if (sys_result != zvSys::RESULT_OK)
        {
            ZV_LOG_WARNING("Unable to locate application support path for \"%s\": (%d)", HTTP_CACHE_APPLICATION,
                           sys_result);
            return 0;
        }
        zvStrlCat(path, "/cache", sizeof(path));

        zvHttpCache::NewParams params;
        params.m_Path = path;
        zvHttpCache::HCache cache = 0;
        zvHttpCache::Result cache_result = zvHttpCache::Open(&params, &cache);
        if (cache_result != zvHttpCache::RESULT_OK)
        {
            ZV_LOG_WARNING("Unable to open http cache (%d)", cache_result);
            return 0;
        }

        zvHttpCacheVerify::Result verify_result =
            zvHttpCacheVerify::VerifyCache(cache, &factory->m_UriParts, channel, MAX_CACHE_ENTRY_AGE);
        // A verification reported as unsupported is no reason for a warning.
        if (verify_result != zvHttpCacheVerify::RESULT_OK && verify_result != zvHttpCacheVerify::RESULT_UNSUPPORTED)
            ZV_LOG_WARNING("Cache validation failed (%d)", verify_result);
        zvHttpCache::SetConsistencyPolicy(cache, zvHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
        return cache;
    }

    bool SetupHttpSource(HFactory factory, uint32_t flags, const char* uri)
    {
        zvDNS::HChannel channel = 0;
        if (zvDNS::NewChannel(&channel) != zvDNS::RESULT_OK)
        {
            ZV_LOG_WARNING("Unable to create a DNS channel; names resolve through the system.");
            channel = 0;
        }

        zvHttpCache::HCache cache = 0;
        if (flags & FACTORY_FLAG_HTTP_CACHE)
            cache = OpenHttpCache(factory, channel);

        zvHttpClient::NewParams params;
        // The callbacks get the factory itself, so it has to outlive the client.
        params.m_Userdata = factory;
        params.m_HttpHeader = HttpHeader;
        params.m_HttpContent = HttpContent;
        params.m_HttpCache = cache;
        params.m_DNSChannel = channel;
        const zvURI::Parts& parts = factory->m_UriParts;
        bool secure = strcmp(parts.m_Scheme, "https") == 0;
        factory->m_HttpClient = zvHttpClient::New(&params, parts.m_Hostname, (uint16_t)parts.m_Port, secure);
        // The factory does not hold the cache yet, and the channel could be reached through a
        // client alone, so both are released here.
        if (!factory->m_HttpClient)
        {
            ZV_LOG_ERROR("Invalid URI: %s", uri);
            if (cache)
                zvHttpCache::Close(cache);
            zvDNS::DeleteChannel(channel);
            return false;
        }
        factory->m_HttpCache = cache;
        return true;
    }

    void DeleteHttpSource(HFactory factory)
    {
        if (factory->m_HttpClient)
        {
            // The factory keeps no handle of the channel, so the client is asked for it before it
            // goes. The fields are cleared afterwards, and a second call finds nothing to do.
            zvDNS::HChannel channel = zvHttpClient::GetDNSChannel(factory->m_HttpClient);
            zvHttpClient::Delete(factory->m_HttpClient);
            zvDNS::DeleteChannel(channel);
            factory->m_HttpClient = 0;
        }
        if (factory->m_HttpCache)
        {
            zvHttpCache::Close(factory->m_HttpCache);
            factory->m_HttpCache = 0;
        }
    }

    void SetHttpCacheVerify(HFactory factory, bool verify)
    {
        if (factory->m_HttpCache)
            zvHttpCache::SetConsistencyPolicy(factory->m_HttpCache, verify ? zvHttpCache::CONSISTENCY_POLICY_VERIFY
                                                                           : zvHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
    }

    Result LoadFromHttp(HFactory factory, const char* full_path, uint32_t* resource_size, LoadBufferType* buffer)
    {
        *resource_size = 0;
        char encoded[ENCODED_PATH_MAX];
        if (zvURI::Encode(full_path, encoded, sizeof(encoded), 0) != zvURI::RESULT_OK)
        {
            // A cut path would name another resource.
            ZV_LOG_ERROR("Resource path is too long to request: %s", full_path);
            return RESULT_INVAL;
        }

        buffer->SetSize(0);
        // Lent for the duration of Get and cleared after it: the buffer belongs to the caller.
        factory->m_HttpBuffer = buffer;
        // -1 stands for no length announced and switches the final length check off.
        factory->m_HttpContentLength = -1;
        factory->m_HttpTotalBytesStreamed = 0;
        factory->m_HttpFactoryResult = RESULT_OK;
        factory->m_HttpStatus = -1;
        zvHttpClient::Result result = zvHttpClient::Get(factory->m_HttpClient, encoded);
        factory->m_HttpBuffer = 0;

        if (result != zvHttpClient::RESULT_OK)
        {
            // Tested first, so that a missing resource is quietly reported as such and not as a
            // failed load.
            if (factory->m_HttpStatus == 404)
                return RESULT_RESOURCE_NOT_FOUND;
            // A 304 is not a failure: the load goes on with the bytes streamed during Get, and the
            // length check below is left out for it.
            if (result == zvHttpClient::RESULT_NOT_200_OK && factory->m_HttpStatus != 304)
            {
                ZV_LOG_WARNING("Unexpected http status code: %d", factory->m_HttpStatus);
                return RESULT_IO_ERROR;
            }
            if (result != zvHttpClient::RESULT_NOT_200_OK)
            {
                // The connection failed or broke off: whatever was streamed is not the resource.
                ZV_LOG_ERROR("Failed to load resource %s over http: %s", full_path, zvHttpClient::ResultToString(result));
                return RESULT_IO_ERROR;
            }
        }
        if (factory->m_HttpFactoryResult != RESULT_OK)
        {
            ZV_LOG_ERROR("Resource %s is too large to load over http", full_path);
            return factory->m_HttpFactoryResult;
        }
        // An announced length of 500 with 480 bytes streamed fails here, so a body cut short isn't
        // taken for the resource.
        if (factory->m_HttpStatus != 304 && factory->m_HttpContentLength >= 0 &&
            (uint32_t)factory->m_HttpContentLength != factory->m_HttpTotalBytesStreamed)
        {
            ZV_LOG_ERROR("Expected content length differs from actually streamed for resource %s (%d != %d)", full_path,
                         factory->m_HttpContentLength, (int)factory->m_HttpTotalBytesStreamed);
            return RESULT_IO_ERROR;
        }
        *resource_size = factory->m_HttpTotalBytesStreamed;
        return RESULT_OK;
    }
}
