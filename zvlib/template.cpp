// Expands a template in a single pass, checking the space left before each byte is written. No
// state is kept between calls, and each replacement is copied out before the callback runs again,
// so a callback may reuse one buffer for its answers.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/template.h"

#include <assert.h>
#include <string.h>

#include "zvsdk/zvlib/log.h"

namespace zvTemplate
{
    // Keys longer than this are cut to their first MAX_KEY - 1 characters.
    static const uint32_t MAX_KEY = 64;

    Result Format(void* user_data, char* buf, uint32_t buf_size, const char* fmt, ReplaceCallback callback)
    {
        assert(buf);
        assert(fmt);
        assert(callback);
        char* out = buf;
        char* const end = buf + buf_size;
        const char* p = fmt;
        while (*p)
        {
            // p[0] is not the terminator here, so reading p[1] stays within the string.
            if (p[0] != '$' || p[1] != '{')
            {
                if (out == end)
                    return RESULT_BUFFER_TOO_SMALL;
                *out++ = *p++;
                continue;
            }

            const char* key_start = p + 2;
            const char* close = strchr(key_start, '}');
            if (close == 0)
                return RESULT_SYNTAX_ERROR;
            char key[MAX_KEY];
            size_t key_len = (size_t)(close - key_start);
            // Leaves room for the terminator: a 70-character key reaches the callback as its first
            // 63.
            if (key_len > MAX_KEY - 1)
                key_len = MAX_KEY - 1;
            memcpy(key, key_start, key_len);
            key[key_len] = 0;

            const char* replacement = callback(user_data, key);
            // Only null counts as missing; an empty replacement simply removes the field.
            if (replacement == 0)
            {
                ZV_LOG_INFO("Missing replacement for key '%s'", key);
                return RESULT_MISSING_REPLACEMENT;
            }
            for (const char* r = replacement; *r; ++r)
            {
                if (out == end)
                    return RESULT_BUFFER_TOO_SMALL;
                *out++ = *r;
            }
            p = close + 1;
        }
        // The terminator needs its own byte, so five characters of output require a buf_size of 6.
        if (out == end)
            return RESULT_BUFFER_TOO_SMALL;
        *out = 0;
        return RESULT_OK;
    }
}
