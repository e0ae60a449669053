// The request-head parser. It finds the head's end before touching anything, so a head that is still
// arriving can be parsed again from the start once more bytes are in.
#include "zvlib/http_server_private.h"

#include <stdio.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"

namespace zvHttpServerPrivate
{
    static const char HEAD_END[] = "\r\n\r\n";

    uint32_t HeaderBlockLength(const char* text)
    {
        const char* end = strstr(text, HEAD_END);
        return end ? (uint32_t)(end - text) + 4 : 0;
    }

    uint32_t ReadDecimal(const char* text)
    {
        uint64_t value = 0;
        for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        {
            value = value * 10 + (uint64_t)(*p - '0');
            if (value > 0xffffffffu)
                return 0xffffffffu;
        }
        return (uint32_t)value;
    }

    uint32_t ScanContentLength(const char* text, uint32_t header_length)
    {
        static const char KEY[] = "Content-Length";
        const uint32_t key_length = sizeof(KEY) - 1;
        const char* end = text + header_length;
        const char* line = strstr(text, "\r\n"); // the request line carries no headers
        uint32_t content_length = 0;
        while (line && line < end)
        {
            while (line < end && (*line == '\r' || *line == '\n'))
                ++line;
            const char* line_end = line;
            while (line_end < end && *line_end != '\r' && *line_end != '\n')
                ++line_end;
            const char* colon = (const char*)memchr(line, ':', (size_t)(line_end - line));
            if (colon && (uint32_t)(colon - line) == key_length && strncasecmp(line, KEY, key_length) == 0)
            {
                const char* value = colon + 1;
                while (value < line_end && *value == ' ')
                    ++value;
                content_length = ReadDecimal(value);
            }
            line = line_end;
        }
        return content_length;
    }

    ParseResult ParseHeader(char* text, void* user_data, RequestCallback request, HeaderCallback header,
                            ResponseCallback response)
    {
        const uint32_t header_length = HeaderBlockLength(text);
        if (header_length == 0)
            return PARSE_RESULT_NEED_MORE_DATA;

        // The request line: method, a blank, resource, a blank, version.
        char* line_end = strstr(text, "\r\n");
        *line_end = 0;
        char* method = text;
        char* blank = strchr(method, ' ');
        if (!blank)
            return PARSE_RESULT_SYNTAX_ERROR;
        *blank = 0;
        char* resource = blank + 1;
        blank = strchr(resource, ' ');
        if (!blank)
            return PARSE_RESULT_SYNTAX_ERROR;
        *blank = 0;
        int major = 0;
        int minor = 0;
        if (sscanf(blank + 1, "HTTP/%d.%d", &major, &minor) != 2)
            return PARSE_RESULT_SYNTAX_ERROR;
        request(user_data, method, resource, major, minor);

        // The header lines, with the head cut off from the body for the split.
        char* body = text + header_length;
        const char kept = *body;
        *body = 0;
        char* lasts = 0;
        for (char* line = zvStrTok(line_end + 2, "\r\n", &lasts); line; line = zvStrTok(0, "\r\n", &lasts))
        {
            char* colon = strchr(line, ':');
            if (!colon)
            {
                *body = kept;
                return PARSE_RESULT_SYNTAX_ERROR;
            }
            *colon = 0;
            char* value = colon + 1;
            while (*value == ' ')
                ++value;
            header(user_data, line, value);
            *colon = ':';
        }
        *body = kept;

        response(user_data, (int)header_length);
        return PARSE_RESULT_OK;
    }
}
