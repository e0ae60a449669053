// http.request, the decoder of its responses and the script extension that keeps the HTTP service.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_http.h"

#include <assert.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rsf/process_internal.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/sys.h"

namespace zvScript
{
    zvHttpService::HttpService* g_Service = 0;
    int                         g_ServiceRefCount = 0;
    uint64_t                    g_Timeout = 0;

    // Requests and responses hold addresses of this process: no outside bytes may make one.
    static zvRSF::ProcessInternalMark g_RequestIsInternal(zvHttpRSF::HttpRequest::m_RSFDescriptor);
    static zvRSF::ProcessInternalMark g_ResponseIsInternal(zvHttpRSF::HttpResponse::m_RSFDescriptor);

    static const uint32_t    HEADER_BUFFER_CAPACITY = 4096;
    static const uint32_t    HEADER_BUFFER_GROWTH = 1024;
    static const uint32_t    PATH_BUFFER_SIZE = 1024;
    static const char* const TEMP_SUFFIX = "._httptmp";
    static const char* const THREAD_COUNT_KEY = "network.http_thread_count";

    void SetHttpRequestTimeout(uint64_t microseconds)
    {
        g_Timeout = microseconds;
    }

    // Seconds to microseconds, truncated; what is not a positive number is 0.
    static uint64_t SecondsToMicroseconds(double seconds)
    {
        if (!(seconds > 0.0))
            return 0;
        double microseconds = seconds * 1000000.0;
        return microseconds >= 18446744073709549568.0 ? UINT64_MAX : (uint64_t)microseconds;
    }

    // ---- Responses ---------------------------------------------------------------------------------------

    bool WriteResponseToFile(const char* path, const char* data, uint32_t length)
    {
        char tmp_path[PATH_BUFFER_SIZE];
        // A cut name could be the path itself, or another file's.
        if (zvStrlCpy(tmp_path, path, sizeof(tmp_path)) >= sizeof(tmp_path) ||
            zvStrlCat(tmp_path, TEMP_SUFFIX, sizeof(tmp_path)) >= sizeof(tmp_path))
            return false;
        FILE* file = fopen(tmp_path, "wb");
        if (!file)
            return false;
        size_t written = fwrite(data, 1, length, file);
        fflush(file);
        fclose(file);
        if (written < length)
        {
            ZV_LOG_ERROR("Failed to write '%u' bytes to '%s'", length, path);
            return false;
        }
        if (zvSys::RenameFile(path, tmp_path) != zvSys::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to rename '%s' to '%s'", tmp_path, path);
            return false;
        }
        return true;
    }

    // "name:value" lines, each ended by a newline: pairs of the lowercased name and the value without the
    // blanks after the colon, raw set into the table on top (a later name replaces an earlier one).
    static void PushHeaders(lua_State* L, const char* block, uint32_t length)
    {
        lua_newtable(L);
        if (length == 0)
            return;
        // The last byte ends the text.
        const char* end = block + length - 1;
        const char* line = block;
        while (line < end)
        {
            const char* line_end = (const char*)memchr(line, '\n', (size_t)(end - line));
            if (!line_end)
                line_end = end;
            const char* colon = (const char*)memchr(line, ':', (size_t)(line_end - line));
            if (colon)
            {
                luaL_Buffer name;
                luaL_buffinit(L, &name);
                for (const char* c = line; c < colon; ++c)
                    luaL_addchar(&name, (char)tolower((unsigned char)*c));
                luaL_pushresult(&name);
                const char* value = colon + 1;
                while (value < line_end && (*value == ' ' || *value == '\t'))
                    ++value;
                lua_pushlstring(L, value, (size_t)(line_end - value));
                lua_rawset(L, -3);
            }
            line = line_end + 1;
        }
    }

    Result HttpResponseDecoder(lua_State* L, const zvRSF::Descriptor* desc, const char* data)
    {
        assert(desc == zvHttpRSF::HttpResponse::m_RSFDescriptor);
        (void)desc;
        const zvHttpRSF::HttpResponse* response = (const zvHttpRSF::HttpResponse*)data;
        // Only the service's own responses: their addresses are blocks it made for them.
        if (!zvHttpService::IsPostedResponse(response))
        {
            ZV_LOG_ERROR("Refusing an http_response message that the http service did not post");
            return RESULT_ARGVAL;
        }
        const char* body = (const char*)(uintptr_t)response->m_Response;
        lua_newtable(L);
        lua_pushinteger(L, response->m_Status);
        lua_setfield(L, -2, "status");
        if (response->m_Path)
        {
            if (response->m_Status == 200 && !WriteResponseToFile(response->m_Path, body, response->m_ResponseLength))
            {
                lua_pushstring(L, "Failed to write to temp file");
                lua_setfield(L, -2, "error");
            }
            lua_pushstring(L, response->m_Path);
            lua_setfield(L, -2, "path");
        }
        else
        {
            lua_pushlstring(L, body, response->m_ResponseLength);
            lua_setfield(L, -2, "response");
        }
        PushHeaders(L, (const char*)(uintptr_t)response->m_Headers, response->m_HeadersLength);
        lua_setfield(L, -2, "headers");
        return RESULT_OK;
    }

    // ---- http.request --------------------------------------------------------------------------------

    // Appends to the growing header block.
    static void AppendHeaderText(char** block, uint32_t* size, uint32_t* capacity, const char* text, size_t length)
    {
        if (*capacity - *size < length)
        {
            size_t missing = length - (*capacity - *size);
            *capacity += (uint32_t)(missing > HEADER_BUFFER_GROWTH ? missing : HEADER_BUFFER_GROWTH);
            *block = (char*)realloc(*block, *capacity);
            assert(*block != 0);
        }
        memcpy(*block + *size, text, length);
        *size += (uint32_t)length;
    }

    // True when no string key or value of the header table holds CR or LF, which would end its line
    // early and start a header of the caller's choosing on the wire.
    static bool HeaderTableIsSafe(lua_State* L, int index)
    {
        bool safe = true;
        lua_pushnil(L);
        while (lua_next(L, index) != 0)
        {
            for (int slot = -2; slot <= -1 && safe; ++slot)
            {
                if (lua_type(L, slot) != LUA_TSTRING)
                    continue;
                size_t length = 0;
                const char* text = lua_tolstring(L, slot, &length);
                safe = !memchr(text, '\r', length) && !memchr(text, '\n', length);
            }
            lua_pop(L, 1);
            if (!safe)
            {
                lua_pop(L, 1);
                break;
            }
        }
        return safe;
    }

    // The "key:value\n" lines of the string (or number) pairs of the table at `index`; other pairs are
    // skipped with a warning. Null with *length 0 when there are none.
    static char* BuildHeaderBlock(lua_State* L, int index, uint32_t* length)
    {
        uint32_t size = 0;
        uint32_t capacity = HEADER_BUFFER_CAPACITY;
        char* block = (char*)malloc(capacity);
        assert(block != 0);
        lua_pushnil(L);
        while (lua_next(L, index) != 0)
        {
            int key_type = lua_type(L, -2);
            int value_type = lua_type(L, -1);
            if ((key_type == LUA_TSTRING || key_type == LUA_TNUMBER) && (value_type == LUA_TSTRING || value_type == LUA_TNUMBER))
            {
                // Converted on copies: turning the key itself into a string would break lua_next.
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                size_t key_length = 0, value_length = 0;
                const char* key = lua_tolstring(L, -2, &key_length);
                const char* value = lua_tolstring(L, -1, &value_length);
                AppendHeaderText(&block, &size, &capacity, key, key_length);
                AppendHeaderText(&block, &size, &capacity, ":", 1);
                AppendHeaderText(&block, &size, &capacity, value, value_length);
                AppendHeaderText(&block, &size, &capacity, "\n", 1);
                lua_pop(L, 2);
            }
            else
            {
                ZV_LOG_WARNING("Ignoring non-string data passed as http request header data");
            }
            lua_pop(L, 1);
        }
        if (size == 0)
        {
            free(block);
            block = 0;
        }
        *length = size;
        return block;
    }

    // Pushes table[key] without metamethods.
    static void RawGetField(lua_State* L, int table, const char* key)
    {
        lua_pushstring(L, key);
        lua_rawget(L, table);
    }

    static int Http_Request(lua_State* L)
    {
        int top = lua_gettop(L);
        ZV_LUA_STACK_CHECK(L, 0);
        zvMessage::URL requester;
        if (!GetURL(L, &requester))
            return luaL_error(L, "http.request is not available from this script-type.");

        size_t url_length = 0;
        const char* url = luaL_checklstring(L, 1, &url_length);
        if (url_length > MAX_HTTP_URL_LENGTH)
            return luaL_error(L, "http.request does not support URIs longer than %d characters.", (int)MAX_HTTP_URL_LENGTH);
        size_t method_length = 0;
        const char* method = luaL_checklstring(L, 2, &method_length);
        if (method_length > MAX_HTTP_METHOD_LENGTH)
            return luaL_error(L, "http.request does not support request methods longer than %d characters.",
                              (int)MAX_HTTP_METHOD_LENGTH);
        luaL_checktype(L, 3, LUA_TFUNCTION);
        bool has_headers = top > 3 && !lua_isnil(L, 4);
        bool has_body = top > 4 && !lua_isnil(L, 5);
        bool has_options = top > 5 && !lua_isnil(L, 6);
        if (has_headers)
        {
            luaL_checktype(L, 4, LUA_TTABLE);
            if (!HeaderTableIsSafe(L, 4))
                return luaL_error(L, "http.request does not support CR or LF in header names or values.");
        }
        if (has_body)
            luaL_checktype(L, 5, LUA_TSTRING);
        if (has_options)
            luaL_checktype(L, 6, LUA_TTABLE);

        // Every argument is checked: nothing below raises, so nothing allocated here can leak.
        uint64_t timeout = g_Timeout;
        const char* path = 0;
        bool ignore_cache = false;
        if (has_options)
        {
            RawGetField(L, 6, "timeout");
            if (lua_type(L, -1) == LUA_TNUMBER)
                timeout = SecondsToMicroseconds(lua_tonumber(L, -1));
            RawGetField(L, 6, "path");
            if (lua_type(L, -1) == LUA_TSTRING)
                path = lua_tostring(L, -1); // kept alive by the options table
            RawGetField(L, 6, "ignore_cache");
            ignore_cache = lua_toboolean(L, -1) != 0;
            lua_pop(L, 3);
        }

        uint32_t headers_length = 0;
        char* headers = has_headers ? BuildHeaderBlock(L, 4, &headers_length) : 0;
        char* body = 0;
        uint32_t body_length = 0;
        if (has_body)
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, 5, &length);
            body_length = (uint32_t)length;
            body = (char*)malloc(length > 0 ? length : 1);
            assert(body != 0);
            memcpy(body, text, length);
        }
        char* path_copy = path ? strdup(path) : 0;

        lua_pushvalue(L, 3);
        int callback_ref = RefInInstance(L);
        requester.m_FunctionRef = callback_ref + 2;

        alignas(16) char payload[sizeof(zvHttpRSF::HttpRequest) + MAX_HTTP_METHOD_LENGTH + MAX_HTTP_URL_LENGTH + 2];
        zvHttpRSF::HttpRequest* request = (zvHttpRSF::HttpRequest*)payload;
        memset(request, 0, sizeof(*request));
        uint32_t method_offset = sizeof(zvHttpRSF::HttpRequest);
        uint32_t url_offset = method_offset + (uint32_t)method_length + 1;
        memcpy(payload + method_offset, method, method_length + 1);
        memcpy(payload + url_offset, url, url_length + 1);
        request->m_Method = (const char*)(uintptr_t)method_offset;
        request->m_Url = (const char*)(uintptr_t)url_offset;
        request->m_Headers = (uint64_t)(uintptr_t)headers;
        request->m_HeadersLength = headers_length;
        request->m_Request = (uint64_t)(uintptr_t)body;
        request->m_RequestLength = body_length;
        request->m_Timeout = timeout;
        request->m_Path = path_copy;
        request->m_IgnoreCache = ignore_cache;

        zvMessage::URL receiver;
        receiver.m_Socket = zvHttpService::GetSocket(g_Service);
        zvMessage::Result result =
            zvMessage::Post(&requester, &receiver, zvHttpRSF::HttpRequest::m_RSFHash, 0,
                            (uintptr_t)zvHttpRSF::HttpRequest::m_RSFDescriptor, payload,
                            url_offset + (uint32_t)url_length + 1, 0);
        if (result != zvMessage::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to create HTTP request");
            // No response will come: the blocks and the callback go now.
            free(headers);
            free(body);
            free(path_copy);
            UnrefInInstance(L, callback_ref);
        }
        lua_settop(L, top);
        return 0;
    }

    // ---- The script extension --------------------------------------------------------------------------

    static void HttpInitialize(HContext context)
    {
        static const luaL_Reg HTTP_FUNCTIONS[] = {
            { "request", Http_Request },
            { 0, 0 },
        };
        lua_State* L = GetLuaState(context);
        ZV_LUA_STACK_CHECK(L, 0);
        zvConfigFile::HConfig config = GetConfigFile(context);
        if (!g_Service)
        {
            zvHttpService::Params params;
            if (config)
            {
                // The count goes into a 4-bit field: 16 would become 0 workers.
                int count = zvConfigFile::GetInt(config, THREAD_COUNT_KEY, params.m_ThreadCount);
                int clamped = count < 1 ? 1 : (count > (int)zvHttpService::MAX_THREAD_COUNT ? (int)zvHttpService::MAX_THREAD_COUNT : count);
                if (clamped != count)
                    ZV_LOG_WARNING("%s is %d, outside 1 to %d; using %d", THREAD_COUNT_KEY, count,
                                   (int)zvHttpService::MAX_THREAD_COUNT, clamped);
                params.m_ThreadCount = (uint32_t)clamped;
                params.m_UseHttpCache = zvConfigFile::GetInt(config, "network.http_cache_enabled", 1) != 0;
            }
            g_Service = zvHttpService::New(&params);
            RegisterRSFDecoder(zvHttpRSF::HttpResponse::m_RSFDescriptor, HttpResponseDecoder);
        }
        ++g_ServiceRefCount;
        if (config)
            g_Timeout = SecondsToMicroseconds(zvConfigFile::GetFloat(config, "network.http_timeout", 0.0f));
        luaL_register(L, "http", HTTP_FUNCTIONS);
        lua_pop(L, 1);
    }

    static void HttpFinalize(HContext context)
    {
        (void)context;
        assert(g_ServiceRefCount > 0);
        if (--g_ServiceRefCount == 0)
        {
            zvHttpService::Delete(g_Service);
            g_Service = 0;
        }
    }

    static ScriptExtension g_HttpExtension = {
        HttpInitialize, // Initialize
        0,              // Update
        HttpFinalize,   // Finalize
        0, 0, 0, 0, 0,
    };

    void InitializeHttp(HContext context)
    {
        RegisterScriptExtension(context, &g_HttpExtension);
    }
}
