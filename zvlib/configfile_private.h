// The records of a configuration and of one load, and the load paths that configfile.cpp shares with
// the download of project files over http and https.
#ifndef ZVLIB_CONFIGFILE_PRIVATE_H
#define ZVLIB_CONFIGFILE_PRIVATE_H

#include <setjmp.h>
#include <stdint.h>

#include "zvlib/uri.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/configfile.h"

namespace zvConfigFile
{
    struct Entry
    {
        uint64_t m_Key;        // zvHashString64 of "section.key"
        uint32_t m_ValueIndex; // offset of the value's first character in m_StringBuffer
    };

    // No two entries share m_Key. Both arrays are sized exactly (capacity equals size).
    struct Config
    {
        zvArray<Entry> m_Entries;     // the text's entries in text order, then keys only arguments give
        zvArray<char>  m_StringBuffer; // the values, each NUL-terminated, in the order they were added
    };

    // The state of one load; it lives only inside the loading call.
    struct Context
    {
        int32_t            m_Argc;
        const char* const* m_Argv;
        char*              m_Buffer;      // private copy of the text with a line feed appended
        int32_t            m_BufferPos;
        int32_t            m_BufferSize;
        const char*        m_URI;         // the name used in messages
        jmp_buf            m_JmpBuf;      // where a parse error returns to, from any depth
        char               m_CategoryBuffer[512];
        uint32_t           m_Line;        // counts from 1
        zvArray<Entry>     m_Entries;
        zvArray<char>      m_StringBuffer;
    };

    // Parses size bytes of text under the given name (the path, the whole address, or "<buffer>"),
    // applies the arguments and, on success only, stores a new configuration in *config.
    Result LoadFromBufferInternal(const char* name, const char* buffer, uint32_t size, int argc,
                                  const char* const* argv, HConfig* config);

    // Downloads the text of an "http" or "https" address (split into uri_parts) and parses it under the
    // whole address as its name.
    Result LoadFromHttpInternal(const char* url, const zvURI::Parts& uri_parts, int argc,
                                const char* const* argv, HConfig* config);
}

#endif
