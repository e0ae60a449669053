/*
 * Bounded formatting, copying, appending and tokenizing of C strings, plus a caseless compare; no
 * function keeps state between calls, since the tokenizer's position lives in the caller's
 * pointer.
 */
#include "zvsdk/zvlib/dstrings.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

int zvVsnPrintf(char* buffer, size_t count, const char* format, va_list args)
{
    if (buffer == 0 || count == 0 || format == 0)
        return -1;
    int result = vsnprintf(buffer, count, format, args);
    buffer[count - 1] = 0;
    if (result < 0)
        return result;
    // vsnprintf returns the full text's length: with count 4, "abcd" gives 4, so buffer keeps
    // "abc" and the caller gets -1.
    if ((size_t)result >= count)
        return -1;
    return result;
}

int zvSnPrintf(char* buffer, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = zvVsnPrintf(buffer, count, format, args);
    va_end(args);
    return result;
}

size_t zvStrlCpy(char* dst, const char* src, size_t siz)
{
    size_t len = strlen(src);
    if (siz > 0)
    {
        size_t n = len < siz - 1 ? len : siz - 1;
        memcpy(dst, src, n);
        dst[n] = 0;
    }
    return len;
}

size_t zvStrlCat(char* dst, const char* src, size_t siz)
{
    size_t dlen = 0;
    while (dlen < siz && dst[dlen] != 0)
        ++dlen;
    size_t slen = strlen(src);
    // No terminator within siz bytes: dst stays untouched, and the result, at least siz, signals
    // truncation.
    if (dlen == siz)
        return siz + slen;
    size_t room = siz - dlen - 1;
    size_t n = slen < room ? slen : room;
    memcpy(dst + dlen, src, n);
    dst[dlen + n] = 0;
    return dlen + slen;
}

char* zvStrTok(char* s, const char* delim, char** lasts)
{
    assert(delim);
    assert(lasts);
    if (s == 0)
    {
        s = *lasts;
        if (s == 0)
            return 0;
    }
    s += strspn(s, delim);
    // Only delimiters were left; the null in *lasts makes further calls with a null s return 0.
    if (*s == 0)
    {
        *lasts = 0;
        return 0;
    }
    char* token = s;
    s += strcspn(s, delim);
    if (*s == 0)
        *lasts = 0;
    else
    {
        *s = 0;
        *lasts = s + 1;
    }
    return token;
}

int zvStrCaseCmp(const char* s1, const char* s2)
{
    return strcasecmp(s1, s2);
}
