// Pretty printer: appends formatted text to a caller's buffer, writing the indentation at the start of a
// line. A line starts with the first Printf after a call whose format held a line feed; a line feed
// inside one call's output is not followed by indentation. Output that does not fit is cut silently.
#ifndef ZVLIB_PPRINT_H
#define ZVLIB_PPRINT_H

#include <stdint.h>

namespace zvPPrint
{
    struct Printer
    {
        // buf_size counts the terminator and must be above 0.
        Printer(char* buf, int buf_size);

        void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
        void SetIndent(int indent);
        // Adds a signed amount; the indentation never goes below 0.
        void Indent(int indent);

        char*   m_Buffer;
        int32_t m_BufferSize;
        int32_t m_Cursor;      // length of the text in the buffer
        int32_t m_Indent;
        bool    m_StartLine;
    };
}

#endif
