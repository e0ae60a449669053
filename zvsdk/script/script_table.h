// Serialised Lua tables: one Lua table and everything nested in it as bytes, for save files, message
// payloads without an rsf descriptor and spawn properties.
//
// CheckTable writes the table at a stack index into a buffer the caller owns and returns the bytes
// used; PushTable reads such bytes back into a new table. Keys are strings and numbers (whole numbers:
// a fraction is cut off); values are booleans, numbers, strings, tables, vector3, vector4, quat,
// matrix4, hash and url. The writer always writes the current version (3); the reader also reads the
// versions 0 to 2 of older save files.
//
// Layout: a TableHeader, then the table body: a u16 entry count and the entries, each a key tag byte,
// the value's Lua type number, the key bytes and the value bytes; a nested table is a body of its own.
// Numbers and userdata payloads lie at offsets (from the header) that are multiples of 4, after zero
// padding. Every integer and float is little-endian.
//
// Both sides refuse tables nested deeper than MAX_TABLE_NESTING_DEPTH levels (a cycle is too deep) and
// report every failure as a Lua error: a buffer too small for the writer, short, hostile or unknown
// data for the reader, which checks every length and count against the end of the buffer.
#ifndef ZVSDK_SCRIPT_SCRIPT_TABLE_H
#define ZVSDK_SCRIPT_SCRIPT_TABLE_H

#include <stdint.h>

#include "zvsdk/script/script.h"

namespace zvScript
{
    struct TableHeader
    {
        uint32_t m_Magic;    // TABLE_MAGIC: the bytes "HDTB"
        uint32_t m_Version;  // TABLE_VERSION when written; 0 to TABLE_VERSION when read
    };

    static const uint32_t TABLE_MAGIC = 0x42544448;
    static const uint32_t TABLE_VERSION = 3;

    // Tables inside tables, the outermost one counting as level 1.
    static const uint32_t MAX_TABLE_NESTING_DEPTH = 128;

    // The kind of a userdata value, the byte after its value tag.
    enum SubType
    {
        SUB_TYPE_VECTOR3 = 0,
        SUB_TYPE_VECTOR4 = 1,
        SUB_TYPE_QUAT = 2,
        SUB_TYPE_MATRIX4 = 3,
        SUB_TYPE_HASH = 4,
        SUB_TYPE_URL = 5,
        SUB_TYPE_MAX = 6,
    };

    // Serialises the table at `index` into buffer (header and body); the bytes written. Raises a Lua
    // error (buffer contents undefined then). The stack is unchanged.
    uint32_t CheckTable(lua_State* L, char* buffer, uint32_t buffer_size, int index);

    // Reads one serialised table and pushes it. `buffer` must be 4-byte aligned (asserted). Raises a Lua
    // error for short, malformed or unsupported data, leaving no partial table.
    void PushTable(lua_State* L, const char* buffer, uint32_t buffer_size);
}

#endif
