// Project files at "http" and "https" addresses. Downloading them needs the HTTP client, which this
// build does not link yet: such addresses are refused as a scheme the reader does not serve.
#include "zvlib/configfile_private.h"

#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvConfigFile
{
    Result LoadFromHttpInternal(const char* url, const zvURI::Parts& uri_parts, int argc,
                                const char* const* argv, HConfig* config)
    {
        ZV_LOG_ERROR("Loading project files over %s is not supported in this build: %s", uri_parts.m_Scheme, url);
        return RESULT_INVALID_URI;
    }
}
