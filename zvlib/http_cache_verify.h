// Confirms a whole HTTP cache with the development host in one request: the cached URIs and their
// ETags are posted to "/__verify_etags__", the host answers with the URIs whose ETag is still current,
// and those entries are marked verified, so that under the trust-cache policy the HTTP client serves
// them from disc without asking again in this run. The request uses the scheme of the host's address:
// a host reached over https is verified over https.
#ifndef ZVLIB_HTTP_CACHE_VERIFY_H
#define ZVLIB_HTTP_CACHE_VERIFY_H

#include <stdint.h>

#include "zvlib/dns.h"
#include "zvlib/http_cache.h"
#include "zvlib/uri.h"

namespace zvHttpCacheVerify
{
    enum Result
    {
        RESULT_OK               = 0,
        RESULT_NETWORK_ERROR    = -1,
        RESULT_OUT_OF_RESOURCES = -2, // no client could be made (the host does not resolve)
        RESULT_UNSUPPORTED      = -3, // the host has no verification service (404)
        RESULT_UNKNOWN_ERROR    = -1000,
    };

    // uri gives the scheme, host name and port; max_age in seconds: entries not read for longer are
    // not listed.
    Result VerifyCache(zvHttpCache::HCache cache, zvURI::Parts* uri, zvDNS::HChannel channel, uint64_t max_age);
}

#endif
