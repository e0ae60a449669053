// Addresses: splitting a URI text into fixed-size parts, and percent-encoding and decoding of text.
// The parser is deliberately small: a scheme, an optional "//" authority with an optional port, and a
// path. Queries and fragments stay in the path (or in the location when no path follows the host), and
// bracketed IPv6 hosts are not understood. A text without a letters-and-digits scheme before its first
// colon is a "file" path, so plain relative and absolute paths parse as files.
#ifndef ZVLIB_URI_H
#define ZVLIB_URI_H

#include <stdint.h>

namespace zvURI
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_TOO_SMALL_BUFFER = 1,
    };

    // Every text is NUL-terminated and cut to its array size less one.
    struct Parts
    {
        char m_Scheme[8];      // as written, no case change
        char m_Location[64];   // host, optionally ":" and port
        char m_Hostname[64];   // the location without the port
        int  m_Port;           // -1 when neither the scheme nor the text gives one
        char m_Path[2048];     // begins with "/" when an authority was present
    };

    // Fills parts from uri; always RESULT_OK.
    Result Parse(const char* uri, Parts* parts);

    // Percent-encodes src into dst (dst_len bytes, terminator included). Letters, digits and "-._~/"
    // pass unchanged; every other byte becomes "%XX". A null dst only counts: *bytes_written is then
    // the buffer size needed. When the next piece does not fit, the text written so far is terminated
    // and RESULT_TOO_SMALL_BUFFER is returned without setting *bytes_written. bytes_written may be null.
    Result Encode(const char* src, char* dst, uint32_t dst_len, uint32_t* bytes_written);

    // Decodes "+" to a space and "%XX" (either case) to its byte; anything else, a "%" without two hex
    // digits included, is copied. dst holds at least strlen(src) + 1 bytes and may be src itself.
    void Decode(const char* src, char* dst);
}

#endif
