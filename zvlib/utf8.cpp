#include "zvlib/utf8.h"

namespace zvUtf8
{
    // What the lead and continuation bytes' marker bits add to value * 64 + byte, by bytes in the
    // sequence less one.
    static const uint32_t offsets[6] = {
        0x00000000UL, 0x00003080UL, 0x000E2080UL, 0x03C82080UL, 0xFA082080UL, 0x82082080UL,
    };

    static inline bool IsContinuation(uint8_t byte)
    {
        return (byte & 0xC0) == 0x80;
    }

    uint32_t NextChar(const char** str)
    {
        const uint8_t* s = (const uint8_t*)*str;
        if (*s == 0)
            return 0;
        // A sequence is at most six bytes, as many as the offsets table covers; a seventh continuation
        // byte starts the next character.
        uint32_t value = *s++;
        uint32_t count = 1;
        while (count < 6 && IsContinuation(*s))
        {
            value = (value << 6) + *s++;
            ++count;
        }
        *str = (const char*)s;
        return value - offsets[count - 1];
    }

    uint32_t ToUtf8(uint16_t chr, char* buf)
    {
        if (chr < 0x80)
        {
            buf[0] = (char)chr;
            return 1;
        }
        if (chr < 0x800)
        {
            buf[0] = (char)(0xC0 | (chr >> 6));
            buf[1] = (char)(0x80 | (chr & 0x3F));
            return 2;
        }
        buf[0] = (char)(0xE0 | (chr >> 12));
        buf[1] = (char)(0x80 | ((chr >> 6) & 0x3F));
        buf[2] = (char)(0x80 | (chr & 0x3F));
        return 3;
    }

    uint32_t StrLen(const char* str)
    {
        uint32_t count = 0;
        for (const uint8_t* s = (const uint8_t*)str; *s; ++s)
            if (!IsContinuation(*s))
                ++count;
        return count;
    }
}
