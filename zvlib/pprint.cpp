#include "zvlib/pprint.h"

#include <assert.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace zvPPrint
{
    Printer::Printer(char* buf, int buf_size)
        : m_Buffer(buf), m_BufferSize(buf_size), m_Cursor(0), m_Indent(0), m_StartLine(true)
    {
        assert(buf);
        assert(buf_size > 0);
        m_Buffer[0] = 0;
    }

    void Printer::Printf(const char* format, ...)
    {
        if (m_StartLine)
        {
            // Spaces up to the room left, keeping one byte for the terminator.
            int32_t spaces = m_Indent;
            if (spaces > m_BufferSize - m_Cursor - 1)
                spaces = m_BufferSize - m_Cursor - 1;
            for (int32_t i = 0; i < spaces; ++i)
                m_Buffer[m_Cursor++] = ' ';
            m_Buffer[m_Cursor] = 0;
            m_StartLine = false;
        }

        va_list args;
        va_start(args, format);
        vsnprintf(m_Buffer + m_Cursor, (size_t)(m_BufferSize - m_Cursor), format, args);
        va_end(args);
        m_Buffer[m_BufferSize - 1] = 0;
        // The text before the cursor holds no terminator, so counting on from it gives the whole length.
        m_Cursor += (int32_t)strlen(m_Buffer + m_Cursor);
        assert(m_Cursor <= m_BufferSize);

        if (strchr(format, '\n'))
            m_StartLine = true;
    }

    void Printer::SetIndent(int indent)
    {
        m_Indent = indent;
    }

    void Printer::Indent(int indent)
    {
        m_Indent += indent;
        if (m_Indent < 0)
            m_Indent = 0;
    }
}
