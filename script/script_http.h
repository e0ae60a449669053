// The "http" Lua module: http.request posts an "http_request" message to the HTTP service
// (script/http_service.h), whose worker posts an "http_response" back to the requesting script's URL.
// The response decoder turns that message into the table the script's callback receives, and writes the
// body to the request's file path when it named one. The module is a script extension, so that the
// service exists while any script context uses it: the first context to initialise creates it, the
// last to finalise deletes it (requests in flight are dropped with it). Main thread only.
#ifndef SCRIPT_SCRIPT_HTTP_H
#define SCRIPT_SCRIPT_HTTP_H

#include <stdint.h>

#include "zvsdk/script/script.h"
#include "script/http_service.h"

namespace zvScript
{
    // Longest URL and method http.request takes.
    static const uint32_t MAX_HTTP_URL_LENGTH = 2124;
    static const uint32_t MAX_HTTP_METHOD_LENGTH = 16;

    extern zvHttpService::HttpService* g_Service;  // null until the first context initialises the module
    extern int                         g_ServiceRefCount;
    extern uint64_t                    g_Timeout;  // default request time-out, microseconds

    // Registers the module's script extension on the context (before Initialize runs its hooks).
    void InitializeHttp(HContext context);
    // The default request time-out, for native code.
    void SetHttpRequestTimeout(uint64_t microseconds);

    // The decoder of "http_response" messages: pushes { status, response or path (and error), headers }.
    Result HttpResponseDecoder(lua_State* L, const zvRSF::Descriptor* desc, const char* data);
    // Writes the bytes to `path` through "<path>._httptmp" and a rename; false on failure.
    bool WriteResponseToFile(const char* path, const char* data, uint32_t length);
}

#endif
