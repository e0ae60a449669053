// The request-head parser of the HTTP server, shared with SSDP, which reads its HTTP-like datagram
// heads with it. Both work in place on a writable, NUL-terminated text.
#ifndef ZVLIB_HTTP_SERVER_PRIVATE_H
#define ZVLIB_HTTP_SERVER_PRIVATE_H

#include <stdint.h>

namespace zvHttpServerPrivate
{
    enum ParseResult
    {
        PARSE_RESULT_NEED_MORE_DATA = 1,
        PARSE_RESULT_OK = 0,
        PARSE_RESULT_SYNTAX_ERROR = -1,
    };

    typedef void (*RequestCallback)(void* user_data, const char* method, const char* resource, int major, int minor);
    typedef void (*HeaderCallback)(void* user_data, const char* key, const char* value);
    typedef void (*ResponseCallback)(void* user_data, int offset);

    // Parses a request line and its header lines. Nothing is changed or reported until the blank line
    // that ends the head is in the text; then the request line is cut into NUL-terminated pieces, each
    // header line is reported with its value after the colon and the blanks that follow it, and the
    // response callback gets the offset of the first body byte. A header line without a colon stops the
    // parse with a syntax error after the lines before it were reported.
    ParseResult ParseHeader(char* text, void* user_data, RequestCallback request, HeaderCallback header,
                            ResponseCallback response);

    // The leading decimal digits of text, saturating at the largest u32; no sign and no blanks are
    // taken, so "-1" reads as 0.
    uint32_t ReadDecimal(const char* text);

    // Offset of the first body byte (the blank line included), or 0 while the head's blank line has not
    // arrived. Reads only.
    uint32_t HeaderBlockLength(const char* text);

    // The value of the last "Content-Length" header (name compared without regard to case) of a
    // complete head of header_length bytes, read as a decimal number; 0 when absent. Reads only, so the
    // server can wait for a whole body before the parse reports anything.
    uint32_t ScanContentLength(const char* text, uint32_t header_length);
}

#endif
