// Template substitution: copies a text, replacing each field "${KEY}" by what a callback gives for KEY.
// Replacements are copied as they are (not scanned for fields again); there is no escape for a literal
// "${", and a "$" not followed by "{" is copied. After a failure the buffer holds an unterminated partial
// output.
#ifndef ZVLIB_TEMPLATE_H
#define ZVLIB_TEMPLATE_H

#include <stdint.h>

namespace zvTemplate
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_SYNTAX_ERROR = -1,           // a field without "}"
        RESULT_MISSING_REPLACEMENT = -2,    // the callback had nothing for a key
        RESULT_BUFFER_TOO_SMALL = -3,       // the output with its terminator does not fit
    };

    // The replacement text for key, or null when there is none. Keys are cut to 63 characters.
    typedef const char* (*ReplaceCallback)(void* user_data, const char* key);

    Result Format(void* user_data, char* buf, uint32_t buf_size, const char* fmt, ReplaceCallback callback);
}

#endif
