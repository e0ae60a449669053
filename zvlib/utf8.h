// UTF-8 text: decoding the next character, encoding a 16-bit code point, counting characters. Nothing is
// validated: over-long forms, surrogates and stray continuation bytes pass through the arithmetic, so
// callers that need valid text check it themselves.
#ifndef ZVLIB_UTF8_H
#define ZVLIB_UTF8_H

#include <stdint.h>

namespace zvUtf8
{
    // The code point at *str; moves *str past its bytes (a lead byte and up to five continuation bytes
    // 10xxxxxx). At the terminator returns 0 and leaves *str where it is.
    uint32_t NextChar(const char** str);
    // Writes 1 to 3 bytes for chr (no terminator) and returns the count; buf needs room for 3.
    uint32_t ToUtf8(uint16_t chr, char* buf);
    // The number of characters: bytes before the terminator that are not continuation bytes.
    uint32_t StrLen(const char* str);
}

#endif
