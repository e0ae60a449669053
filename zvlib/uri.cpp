// URI splitting and percent-encoding. Nothing here logs: callers decide what a strange address means.
#include "zvlib/uri.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"

namespace zvURI
{
    static bool IsAsciiAlnum(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    // An empty range counts as valid, so ":x" has the empty scheme.
    static bool IsValidScheme(const char* start, const char* end)
    {
        for (const char* p = start; p < end; ++p)
        {
            if (!IsAsciiAlnum(*p))
                return false;
        }
        return true;
    }

    static bool IsUnreserved(char c)
    {
        return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '/' || c == '_' || c == '~';
    }

    // Copies length characters of src into a field of dst_size bytes, cut to dst_size - 1.
    static void CopyRange(char* dst, uint32_t dst_size, const char* src, size_t length)
    {
        size_t n = length < dst_size - 1 ? length : dst_size - 1;
        memcpy(dst, src, n);
        dst[n] = 0;
    }

    Result Parse(const char* uri, Parts* parts)
    {
        assert(uri && parts);
        parts->m_Scheme[0] = 0;
        parts->m_Location[0] = 0;
        parts->m_Hostname[0] = 0;
        parts->m_Port = -1;
        parts->m_Path[0] = 0;

        const char* colon = strchr(uri, ':');
        if (!colon || !IsValidScheme(uri, colon))
        {
            zvStrlCpy(parts->m_Scheme, "file", sizeof(parts->m_Scheme));
            zvStrlCpy(parts->m_Path, uri, sizeof(parts->m_Path));
            return RESULT_OK;
        }

        CopyRange(parts->m_Scheme, sizeof(parts->m_Scheme), uri, colon - uri);
        if (strcmp(parts->m_Scheme, "http") == 0 || strcmp(parts->m_Scheme, "ws") == 0)
            parts->m_Port = 80;
        else if (strcmp(parts->m_Scheme, "https") == 0 || strcmp(parts->m_Scheme, "wss") == 0)
            parts->m_Port = 443;

        // The authority marker is searched from the start of the whole text, not only after the colon.
        const char* authority = strstr(uri, "//");
        if (!authority)
        {
            zvStrlCpy(parts->m_Path, colon + 1, sizeof(parts->m_Path));
            return RESULT_OK;
        }

        authority += 2;
        const char* slash = strchr(authority, '/');
        if (slash)
        {
            CopyRange(parts->m_Location, sizeof(parts->m_Location), authority, slash - authority);
            zvStrlCpy(parts->m_Path, slash, sizeof(parts->m_Path));
        }
        else
        {
            zvStrlCpy(parts->m_Location, authority, sizeof(parts->m_Location));
        }

        zvStrlCpy(parts->m_Hostname, parts->m_Location, sizeof(parts->m_Hostname));
        char* port = strchr(parts->m_Hostname, ':');
        if (port)
        {
            parts->m_Port = (int)strtol(port + 1, 0, 10);
            *port = 0;
        }
        return RESULT_OK;
    }

    Result Encode(const char* src, char* dst, uint32_t dst_len, uint32_t* bytes_written)
    {
        assert(src && src != dst);
        assert(!dst || dst_len > 0);
        static const char HEX[] = "0123456789ABCDEF";

        // One byte of dst is kept for the terminator.
        uint32_t room = dst ? dst_len - 1 : 0;
        uint32_t length = 0;
        for (const char* p = src; *p; ++p)
        {
            uint8_t c = (uint8_t)*p;
            uint32_t piece = IsUnreserved((char)c) ? 1 : 3;
            if (dst)
            {
                if (room - length < piece)
                {
                    dst[length] = 0;
                    return RESULT_TOO_SMALL_BUFFER;
                }
                if (piece == 1)
                {
                    dst[length] = (char)c;
                }
                else
                {
                    dst[length] = '%';
                    dst[length + 1] = HEX[c >> 4];
                    dst[length + 2] = HEX[c & 0xf];
                }
            }
            length += piece;
        }
        if (dst)
            dst[length] = 0;
        if (bytes_written)
            *bytes_written = length + 1;
        return RESULT_OK;
    }

    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    void Decode(const char* src, char* dst)
    {
        assert(src && dst);
        // The write position never passes the read position, so decoding in place is safe.
        while (*src)
        {
            char c = *src;
            if (c == '+')
            {
                *dst++ = ' ';
                ++src;
            }
            else if (c == '%' && HexValue(src[1]) >= 0 && HexValue(src[2]) >= 0)
            {
                // src[1] is checked before src[2] is read, so a "%" at the very end reads no further.
                *dst++ = (char)(HexValue(src[1]) * 16 + HexValue(src[2]));
                src += 3;
            }
            else
            {
                *dst++ = c;
                ++src;
            }
        }
        *dst = 0;
    }
}
