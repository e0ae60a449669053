#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/http_client.h"

#include <assert.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

namespace zvHttpClient
{
    // Reads a decimal number as strtol does (leading white space, a sign), clamped to int so that a
    // hostile head cannot overflow it. False when no digit is there.
    static bool ReadInt(const char* s, char** end, int* out)
    {
        errno = 0;
        long v = strtol(s, end, 10);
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
        if (strncmp(line, "HTTP/", 5) != 0)
            return false;
        char* end;
        if (!ReadInt(line + 5, &end, major) || *end != '.')
            return false;
        if (!ReadInt(end + 1, &end, minor))
            return false;
        return ReadInt(end, &end, status);
    }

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
            char saved = *head_end;
            *head_end  = '\0';
            char* last = 0;
            for (char* line = zvStrTok(line_end + 2, "\r\n", &last); line; line = zvStrTok(0, "\r\n", &last))
            {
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

        body(user_data, (int) (content - header_str));
        return PARSE_RESULT_OK;
    }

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
