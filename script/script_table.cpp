// The serialised Lua table format: the writer (CheckTable) and the reader (PushTable).
#define ZV_LOG_DOMAIN "SCRIPT"

#include "zvsdk/script/script_table.h"

#include <assert.h>
#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "script/script_private.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_vmath.h"
#include "zvsdk/zvlib/dstrings.h"

namespace zvScript
{
    using zvVectormath::Matrix4;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    static const uint32_t HEADER_SIZE = sizeof(TableHeader);
    static const uint32_t MAX_TABLE_ENTRIES = 65535;
    static const double   MAX_NUMBER_KEY = 4294967295.0;
    static const char* const MAX_NUMBER_KEY_TEXT = "4294967295";

    // Key tags. A number key of version 3 is the tag and a u32 magnitude, the tag giving the sign.
    static const uint8_t KEY_TAG_NUMBER = 3;
    static const uint8_t KEY_TAG_STRING = 4;
    static const uint8_t KEY_TAG_NEGATIVE_NUMBER = 0x40;

    // Payload bytes of each userdata sub-type.
    static const uint32_t SUB_TYPE_PAYLOAD_SIZE[SUB_TYPE_MAX] = { 12, 16, 16, 64, 8, 32 };

    // Texts of the reader's errors, and of its shorter header messages. The writer's errors are formatted
    // by Lua's own error function, without a bound.
    static const uint32_t ERROR_TEXT_SIZE = 512;
    static const uint32_t HEADER_ERROR_TEXT_SIZE = 256;

    // Lua stack slots one nesting level of either side may use: table, key and value, and what the type
    // tests and pushes of a value take on top of them.
    static const int STACK_SLOTS_PER_LEVEL = 8;

    // Formats into a fixed buffer (cut at its size) and raises the text as a Lua error: the reader's errors.
    static void RaiseError(lua_State* L, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4), noreturn));
    static void RaiseError(lua_State* L, uint32_t size, const char* format, ...)
    {
        char text[ERROR_TEXT_SIZE];
        assert(size <= sizeof(text));
        va_list args;
        va_start(args, format);
        zvVsnPrintf(text, size, format, args);
        va_end(args);
        luaL_error(L, "%s", text);
        __builtin_unreachable();
    }

    // Zero bytes from `offset` up to the next multiple of 4 (offsets count from the header).
    static uint32_t PaddingTo4(size_t offset)
    {
        return (uint32_t)((4 - (offset & 3)) & 3);
    }

    static void WriteU16(char* p, uint16_t value)
    {
        p[0] = (char)(value & 0xff);
        p[1] = (char)(value >> 8);
    }

    static void WriteU32(char* p, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (char)((value >> (8 * i)) & 0xff);
    }

    static uint16_t ReadU16(const char* p)
    {
        const uint8_t* b = (const uint8_t*)p;
        return (uint16_t)(b[0] | (b[1] << 8));
    }

    static uint32_t ReadU32(const char* p)
    {
        const uint8_t* b = (const uint8_t*)p;
        return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    }

    // ---- Writer ----------------------------------------------------------------------------------------

    // Writes a string as u32 length and bytes; returns length + 4. The caller checked the room.
    static uint32_t SaveTSTRING(char* p, const char* text, uint32_t length)
    {
        WriteU32(p, length);
        memcpy(p + 4, text, length);
        return length + 4;
    }

    // Writes a number key's magnitude in the version 3 form; returns the new position.
    static char* WriteEncodedIndex(char* p, uint32_t magnitude)
    {
        WriteU32(p, magnitude);
        return p + 4;
    }

    // The sub-type of a userdata value the format can hold, else SUB_TYPE_MAX.
    static SubType GetSubType(lua_State* L, int index)
    {
        switch (GetType(L, index))
        {
            case SCRIPT_TYPE_VECTOR3: return SUB_TYPE_VECTOR3;
            case SCRIPT_TYPE_VECTOR4: return SUB_TYPE_VECTOR4;
            case SCRIPT_TYPE_QUAT:    return SUB_TYPE_QUAT;
            case SCRIPT_TYPE_MATRIX4: return SUB_TYPE_MATRIX4;
            default: break;
        }
        if (IsHash(L, index))
            return SUB_TYPE_HASH;
        if (IsURL(L, index))
            return SUB_TYPE_URL;
        return SUB_TYPE_MAX;
    }

    // The payload of a userdata value, little-endian, into p (the caller checked the room).
    static void WriteUserData(lua_State* L, int index, SubType sub_type, char* p)
    {
        switch (sub_type)
        {
            case SUB_TYPE_VECTOR3:
                memcpy(p, ToVector3(L, index), 12);
                break;
            case SUB_TYPE_VECTOR4:
                memcpy(p, ToVector4(L, index), 16);
                break;
            case SUB_TYPE_QUAT:
                memcpy(p, ToQuat(L, index), 16);
                break;
            case SUB_TYPE_MATRIX4:
                memcpy(p, ToMatrix4(L, index), 64); // column after column, as in memory
                break;
            case SUB_TYPE_HASH:
            {
                zvhash_t hash = CheckHash(L, index);
                memcpy(p, &hash, 8);
                break;
            }
            case SUB_TYPE_URL:
            {
                const zvMessage::URL* url = (const zvMessage::URL*)lua_touserdata(L, index);
                int32_t padding = 0;
                memcpy(p, &url->m_Socket, 8);
                memcpy(p + 8, &url->m_FunctionRef, 4);
                memcpy(p + 12, &padding, 4);
                memcpy(p + 16, &url->m_Path, 8);
                memcpy(p + 24, &url->m_Fragment, 8);
                break;
            }
            case SUB_TYPE_MAX:
                assert(false);
                break;
        }
    }

    // A boolean, number or userdata value that does not fit the room of its table.
    static void RaiseValueTooLarge(lua_State* L, uint32_t buffer_size, int value_type, uint32_t count)
    {
        luaL_error(L, "buffer (%d bytes) too small for table, exceeded at value (%s) for element #%d", (int)buffer_size,
                   lua_typename(L, value_type), (int)count);
    }

    // Writes the body of the table at `index` at `buffer` (offset `offset` from the header), in at most
    // buffer_size bytes; returns the bytes written.
    static uint32_t DoCheckTable(lua_State* L, char* buffer, size_t offset, uint32_t buffer_size, int index,
                                 uint32_t depth)
    {
        luaL_checktype(L, index, LUA_TTABLE);
        if (depth >= MAX_TABLE_NESTING_DEPTH)
            luaL_error(L, "table nested too deeply, %d levels is max", (int)MAX_TABLE_NESTING_DEPTH);
        luaL_checkstack(L, STACK_SLOTS_PER_LEVEL, "table nested too deeply");
        lua_pushvalue(L, index);
        int table = lua_gettop(L);

        if (buffer_size < 2)
            luaL_error(L, "table too large");
        char* const start = buffer;
        char* const end = buffer + buffer_size;
        char* p = buffer + 2;
        uint32_t count = 0;

        lua_pushnil(L);
        while (lua_next(L, table) != 0)
        {
            if (count == MAX_TABLE_ENTRIES)
                luaL_error(L, "too many values in table, %d is max", (int)MAX_TABLE_ENTRIES);
            ++count;

            int key_type = lua_type(L, -2);
            int value_type = lua_type(L, -1);
            if (key_type != LUA_TSTRING && key_type != LUA_TNUMBER)
                luaL_error(L, "keys in table must be of type number or string (found %s)",
                           lua_typename(L, key_type));
            if (end - p < 2)
                luaL_error(L, "buffer (%d bytes) too small for table, exceeded at key for element #%d",
                           (int)buffer_size, (int)count);

            if (key_type == LUA_TSTRING)
            {
                *p++ = (char)KEY_TAG_STRING;
                *p++ = (char)value_type;
                size_t length = 0;
                const char* key = lua_tolstring(L, -2, &length);
                if ((size_t)(end - p) < length + 4)
                    luaL_error(L, "buffer (%d bytes) too small for table, exceeded at '%s' for element #%d",
                               (int)buffer_size, key, (int)count);
                p += SaveTSTRING(p, key, (uint32_t)length);
            }
            else
            {
                double key = lua_tonumber(L, -2);
                *p++ = (char)(key >= 0 ? KEY_TAG_NUMBER : KEY_TAG_NEGATIVE_NUMBER);
                *p++ = (char)value_type;
                if (end - p < 4)
                    luaL_error(L, "table too large");
                double magnitude = fabs(key);
                if (!(magnitude <= MAX_NUMBER_KEY))
                    luaL_error(L, "index out of bounds, max is %s", MAX_NUMBER_KEY_TEXT);
                p = WriteEncodedIndex(p, (uint32_t)magnitude);
            }

            size_t value_offset = offset + (size_t)(p - start);
            switch (value_type)
            {
                case LUA_TBOOLEAN:
                    if (end - p < 1)
                        RaiseValueTooLarge(L, buffer_size, value_type, count);
                    *p++ = (char)(lua_toboolean(L, -1) ? 1 : 0);
                    break;
                case LUA_TNUMBER:
                {
                    uint32_t padding = PaddingTo4(value_offset);
                    if ((size_t)(end - p) < padding + sizeof(double))
                        RaiseValueTooLarge(L, buffer_size, value_type, count);
                    memset(p, 0, padding);
                    p += padding;
                    double value = lua_tonumber(L, -1);
                    memcpy(p, &value, sizeof(value));
                    p += sizeof(value);
                    break;
                }
                case LUA_TSTRING:
                {
                    size_t length = 0;
                    const char* value = lua_tolstring(L, -1, &length);
                    if ((size_t)(end - p) < length + 4)
                        luaL_error(L, "buffer (%d bytes) too small for table, exceeded at '%s' for element #%d",
                                   (int)buffer_size, value, (int)count);
                    p += SaveTSTRING(p, value, (uint32_t)length);
                    break;
                }
                case LUA_TTABLE:
                    p += DoCheckTable(L, p, value_offset, (uint32_t)(end - p), lua_gettop(L), depth + 1);
                    break;
                case LUA_TUSERDATA:
                {
                    SubType sub_type = GetSubType(L, -1);
                    if (sub_type == SUB_TYPE_MAX)
                        luaL_error(L, "unsupported value type in table: %s", lua_typename(L, value_type));
                    uint32_t padding = PaddingTo4(value_offset + 1);
                    uint32_t payload = SUB_TYPE_PAYLOAD_SIZE[sub_type];
                    if ((size_t)(end - p) < 1 + padding + payload)
                        RaiseValueTooLarge(L, buffer_size, value_type, count);
                    *p++ = (char)sub_type;
                    memset(p, 0, padding);
                    p += padding;
                    WriteUserData(L, lua_gettop(L), sub_type, p);
                    p += payload;
                    break;
                }
                default:
                    luaL_error(L, "unsupported value type in table: %s", lua_typename(L, value_type));
            }
            lua_pop(L, 1);
        }

        lua_pop(L, 1);
        WriteU16(start, (uint16_t)count);
        return (uint32_t)(p - start);
    }

    uint32_t CheckTable(lua_State* L, char* buffer, uint32_t buffer_size, int index)
    {
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = lua_gettop(L) + index + 1;
        if (buffer_size <= HEADER_SIZE)
            luaL_error(L, "buffer (%d bytes) too small for header (%d bytes)", (int)buffer_size, (int)HEADER_SIZE);
        WriteU32(buffer, TABLE_MAGIC);
        WriteU32(buffer + 4, TABLE_VERSION);
        return DoCheckTable(L, buffer + HEADER_SIZE, HEADER_SIZE, buffer_size - HEADER_SIZE, index, 0) + HEADER_SIZE;
    }

    // ---- Reader trace ----------------------------------------------------------------------------------

    // The last characters of what the reader took, shown in its overrun messages.
    struct PushTableLogger
    {
        static const uint32_t RING_SIZE = 128;

        PushTableLogger() : m_BufferStart(0), m_BufferSize(0), m_Size(0), m_Cursor(0) { m_Log[0] = 0; }

        char        m_Log[RING_SIZE + 1];
        const char* m_BufferStart;  // first byte of the table body
        size_t      m_BufferSize;   // bytes from there to the end of the buffer
        uint32_t    m_Size;         // characters held (at most RING_SIZE)
        uint32_t    m_Cursor;       // ring position of the next character
    };

    static void PushTableLogChar(PushTableLogger& logger, char c)
    {
        logger.m_Log[logger.m_Cursor] = c;
        logger.m_Cursor = (logger.m_Cursor + 1) % PushTableLogger::RING_SIZE;
        if (logger.m_Size < PushTableLogger::RING_SIZE)
            ++logger.m_Size;
    }

    static void PushTableLogString(PushTableLogger& logger, const char* s)
    {
        for (; *s; ++s)
            PushTableLogChar(logger, *s);
    }

    static void PushTableLogFormat(PushTableLogger& logger, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void PushTableLogFormat(PushTableLogger& logger, const char* format, ...)
    {
        char text[PushTableLogger::RING_SIZE];
        va_list args;
        va_start(args, format);
        zvVsnPrintf(text, sizeof(text), format, args);
        va_end(args);
        PushTableLogString(logger, text);
    }

    // The ring in the order the characters came, into out (RING_SIZE + 1 bytes).
    static void PushTableLogPrint(const PushTableLogger& logger, char* out)
    {
        uint32_t first = (logger.m_Cursor + PushTableLogger::RING_SIZE - logger.m_Size) % PushTableLogger::RING_SIZE;
        for (uint32_t i = 0; i < logger.m_Size; ++i)
            out[i] = logger.m_Log[(first + i) % PushTableLogger::RING_SIZE];
        out[logger.m_Size] = 0;
    }

    // ---- Reader ----------------------------------------------------------------------------------------

    // One PushTable call: the whole buffer (alignment is counted from its first byte), its version and
    // the trace. Positions are offsets from m_Buffer, so that no pointer is formed outside the buffer.
    struct TableReader
    {
        lua_State*      m_L;
        const char*     m_Buffer;
        size_t          m_End;
        uint32_t        m_Version;
        PushTableLogger m_Logger;
    };

    // Raises the overrun message for an item of `size` bytes at position `at`.
    static void RaiseOverrun(TableReader* r, const char* item, uint32_t count, uint32_t depth, size_t at, size_t size)
    {
        char trace[PushTableLogger::RING_SIZE + 1];
        PushTableLogPrint(r->m_Logger, trace);
        uintptr_t base = (uintptr_t)r->m_Buffer;
        RaiseError(r->m_L, ERROR_TEXT_SIZE,
                   "Reading outside of buffer after %s element #%d (depth: #%d) [BufStart: %p, Cursor: %p, End: %p, "
                   "BufSize: %lu, Bytes OOB: %d].\n'%s'",
                   item, (int)count, (int)depth, (const void*)r->m_Logger.m_BufferStart, (const void*)(base + at + size),
                   (const void*)(base + r->m_End), (unsigned long)r->m_Logger.m_BufferSize,
                   (int)((long long)r->m_End - (long long)(at + size)), trace);
    }

    // Checks that `size` bytes at `at` lie inside the buffer.
    static void Need(TableReader* r, const char* item, uint32_t count, uint32_t depth, size_t at, size_t size)
    {
        if (at > r->m_End || size > r->m_End - at)
            RaiseOverrun(r, item, count, depth, at, size);
    }

    // Reads a zero-terminated string (versions 0 and 1) at `at` and pushes it; the bytes read, terminator
    // included.
    static size_t LoadOldTSTRING(TableReader* r, uint32_t count, size_t at)
    {
        size_t left = r->m_End - at;
        const char* text = r->m_Buffer + at;
        const char* zero = (const char*)memchr(text, 0, left);
        if (!zero)
        {
            char trace[PushTableLogger::RING_SIZE + 1];
            PushTableLogPrint(r->m_Logger, trace);
            RaiseError(r->m_L, ERROR_TEXT_SIZE,
                       "Reading outside of buffer at element #%d (string): wanted to read: %d bytes left: %d "
                       "[BufStart: %p, BufSize: %lu]\n'%s'",
                       (int)count, (int)(left + 1), (int)left, (const void*)r->m_Logger.m_BufferStart,
                       (unsigned long)r->m_Logger.m_BufferSize, trace);
        }
        size_t length = (size_t)(zero - text);
        lua_pushlstring(r->m_L, text, length);
        return length + 1;
    }

    // Reads a length-prefixed string (versions 2 and 3) at `at` and pushes it; the bytes read.
    static size_t LoadTSTRING(TableReader* r, uint32_t count, size_t at)
    {
        size_t left = r->m_End - at;
        uint32_t length = left >= 4 ? ReadU32(r->m_Buffer + at) : 0;
        if (left < 4 || length > left - 4)
        {
            char trace[PushTableLogger::RING_SIZE + 1];
            PushTableLogPrint(r->m_Logger, trace);
            RaiseError(r->m_L, ERROR_TEXT_SIZE,
                       "Reading outside of buffer at element #%d (string) [value_len=%lu]: wanted to read: %d bytes "
                       "left: %d [BufStart: %p, BufSize: %lu]\n'%s'",
                       (int)count, (unsigned long)length, (int)((long long)length + 4), (int)left,
                       (const void*)r->m_Logger.m_BufferStart, (unsigned long)r->m_Logger.m_BufferSize, trace);
        }
        lua_pushlstring(r->m_L, r->m_Buffer + at + 4, length);
        return (size_t)length + 4;
    }

    static size_t LoadString(TableReader* r, uint32_t count, size_t at)
    {
        return r->m_Version >= 2 ? LoadTSTRING(r, count, at) : LoadOldTSTRING(r, count, at);
    }

    // An unsigned base-128 number (least significant group first) at `at`; false when no byte of the
    // first six ends it. Sets *out_size to the bytes it takes, and *out_complete to false when the data
    // ends before the number does. A sixth byte adds nothing: the value has 32 bits.
    static bool DecodeMSB(const TableReader* r, size_t at, uint32_t* out_value, size_t* out_size, bool* out_complete)
    {
        static const uint32_t MAX_BYTES = 6;
        uint32_t value = 0;
        *out_complete = true;
        for (uint32_t i = 0; i < MAX_BYTES; ++i)
        {
            if (at + i >= r->m_End)
            {
                *out_complete = false;
                *out_size = i + 1;
                return true;
            }
            uint8_t b = (uint8_t)r->m_Buffer[at + i];
            if (i < 5)
                value |= (uint32_t)(b & 0x7f) << (7 * i);
            if ((b & 0x80) == 0)
            {
                *out_value = value;
                *out_size = i + 1;
                return true;
            }
        }
        return false;
    }

    // Reads the number key of the header's version at `at` and pushes it; returns the new position.
    static size_t ReadEncodedIndex(TableReader* r, uint8_t key_tag, uint32_t count, uint32_t depth, size_t at)
    {
        lua_State* L = r->m_L;
        switch (r->m_Version)
        {
            case 0:
                Need(r, "key number", count, depth, at, 2);
                lua_pushnumber(L, ReadU16(r->m_Buffer + at));
                return at + 2;
            case 1:
            case 2:
            {
                uint32_t value = 0;
                size_t size = 0;
                bool complete = true;
                if (!DecodeMSB(r, at, &value, &size, &complete))
                    RaiseError(L, ERROR_TEXT_SIZE, "Invalid number encoding");
                if (!complete)
                    RaiseOverrun(r, "key number", count, depth, at, size);
                lua_pushnumber(L, value);
                return at + size;
            }
            default:
            {
                Need(r, "key number", count, depth, at, 4);
                double magnitude = ReadU32(r->m_Buffer + at);
                lua_pushnumber(L, key_tag == KEY_TAG_NEGATIVE_NUMBER ? -magnitude : magnitude);
                return at + 4;
            }
        }
    }

    // The bytes at `at` as text, up to the first zero byte and never past the end of the buffer.
    static const char* BytesAsText(const TableReader* r, size_t at, char* out, size_t out_size)
    {
        size_t left = at < r->m_End ? r->m_End - at : 0;
        size_t n = 0;
        while (n < left && n + 1 < out_size && r->m_Buffer[at + n] != 0)
        {
            out[n] = r->m_Buffer[at + n];
            ++n;
        }
        out[n] = 0;
        return out;
    }

    // Reads the table body at `at` and pushes it as a new table; returns the bytes read.
    static size_t DoPushTable(TableReader* r, size_t at, uint32_t depth)
    {
        lua_State* L = r->m_L;
        const size_t start = at;
        if (depth >= MAX_TABLE_NESTING_DEPTH)
            RaiseError(L, ERROR_TEXT_SIZE, "Table nested too deeply (depth: #%d, max %u)", (int)depth,
                       MAX_TABLE_NESTING_DEPTH);
        luaL_checkstack(L, STACK_SLOTS_PER_LEVEL, "table nested too deeply");

        Need(r, "table header", 0, depth, at, 2);
        uint32_t count = ReadU16(r->m_Buffer + at);
        at += 2;
        PushTableLogFormat(r->m_Logger, "{%d|", (int)count);

        lua_newtable(L);
        for (uint32_t i = 0; i < count; ++i)
        {
            Need(r, "key-value tags", count, depth, at, 2);
            uint8_t key_tag = (uint8_t)r->m_Buffer[at];
            uint8_t value_tag = (uint8_t)r->m_Buffer[at + 1];
            at += 2;

            const char* key_type_name;
            if (key_tag == KEY_TAG_STRING)
            {
                PushTableLogString(r->m_Logger, "KS");
                at += LoadString(r, count, at);
                key_type_name = "string";
            }
            else if (key_tag == KEY_TAG_NUMBER || (key_tag == KEY_TAG_NEGATIVE_NUMBER && r->m_Version >= 3))
            {
                PushTableLogString(r->m_Logger, "KN");
                at = ReadEncodedIndex(r, key_tag, count, depth, at);
                key_type_name = "number";
            }
            else
            {
                RaiseError(L, ERROR_TEXT_SIZE, "Unknown key type %d", (int)key_tag);
            }

            switch (value_tag)
            {
                case LUA_TBOOLEAN:
                    PushTableLogString(r->m_Logger, "VB");
                    Need(r, "value bool", count, depth, at, 1);
                    lua_pushboolean(L, r->m_Buffer[at] != 0);
                    at += 1;
                    break;
                case LUA_TNUMBER:
                {
                    PushTableLogString(r->m_Logger, "VN");
                    uint32_t padding = PaddingTo4(at);
                    Need(r, "value number", count, depth, at, padding + sizeof(double));
                    double value;
                    memcpy(&value, r->m_Buffer + at + padding, sizeof(value));
                    lua_pushnumber(L, value);
                    at += padding + sizeof(double);
                    break;
                }
                case LUA_TSTRING:
                    PushTableLogString(r->m_Logger, "VS");
                    at += LoadString(r, count, at);
                    break;
                case LUA_TTABLE:
                    at += DoPushTable(r, at, depth + 1);
                    break;
                case LUA_TUSERDATA:
                {
                    PushTableLogString(r->m_Logger, "VU");
                    Need(r, "descriptor for udata", count, depth, at, 1 + PaddingTo4(at + 1));
                    uint8_t sub_type = (uint8_t)r->m_Buffer[at];
                    at += 1 + PaddingTo4(at + 1);
                    if (sub_type >= SUB_TYPE_MAX)
                    {
                        char text[ERROR_TEXT_SIZE / 2];
                        RaiseError(L, ERROR_TEXT_SIZE, "Table contains invalid UserData subtype (%s) at element #%d: %s",
                                   key_type_name, (int)i, BytesAsText(r, at, text, sizeof(text)));
                    }
                    static const char* const trace_marks[SUB_TYPE_MAX] = { "V3", "V4", "Q4", "M4", "H", "URL" };
                    static const char* const items[SUB_TYPE_MAX] = { "udata vec3", "udata vec4", "udata quat",
                                                                     "udata mat4", "udata hash", "udata url" };
                    PushTableLogString(r->m_Logger, trace_marks[sub_type]);
                    uint32_t payload = SUB_TYPE_PAYLOAD_SIZE[sub_type];
                    Need(r, items[sub_type], count, depth, at, payload);
                    const char* data = r->m_Buffer + at;
                    switch (sub_type)
                    {
                        case SUB_TYPE_VECTOR3:
                        {
                            float f[3];
                            memcpy(f, data, sizeof(f));
                            PushVector3(L, Vector3(f[0], f[1], f[2]));
                            break;
                        }
                        case SUB_TYPE_VECTOR4:
                        {
                            float f[4];
                            memcpy(f, data, sizeof(f));
                            PushVector4(L, Vector4(f[0], f[1], f[2], f[3]));
                            break;
                        }
                        case SUB_TYPE_QUAT:
                        {
                            float f[4];
                            memcpy(f, data, sizeof(f));
                            PushQuat(L, Quat(f[0], f[1], f[2], f[3]));
                            break;
                        }
                        case SUB_TYPE_MATRIX4:
                        {
                            Matrix4 m;
                            memcpy(&m, data, sizeof(m)); // column after column
                            PushMatrix4(L, m);
                            break;
                        }
                        case SUB_TYPE_HASH:
                        {
                            zvhash_t hash;
                            memcpy(&hash, data, sizeof(hash));
                            PushHash(L, hash);
                            break;
                        }
                        default:
                        {
                            zvMessage::URL url;
                            memcpy(&url.m_Socket, data, 8);
                            memcpy(&url.m_FunctionRef, data + 8, 4);
                            memcpy(&url.m_Path, data + 16, 8);
                            memcpy(&url.m_Fragment, data + 24, 8);
                            PushURL(L, url);
                            break;
                        }
                    }
                    at += payload;
                    break;
                }
                default:
                {
                    char text[ERROR_TEXT_SIZE / 2];
                    RaiseError(L, ERROR_TEXT_SIZE, "Table contains invalid type (%s) at element #%d: %s", key_type_name,
                               (int)i, BytesAsText(r, at, text, sizeof(text)));
                }
            }
            // A key that occurs twice keeps the later value.
            lua_rawset(L, -3);
        }
        PushTableLogChar(r->m_Logger, '}');
        return at - start;
    }

    // The position of the body: after the header when the buffer starts with the magic (copied to
    // *header), else 0 with version 0.
    static size_t ReadHeader(const char* buffer, TableHeader* header)
    {
        if (ReadU32(buffer) == TABLE_MAGIC)
        {
            header->m_Magic = TABLE_MAGIC;
            header->m_Version = ReadU32(buffer + 4);
            return HEADER_SIZE;
        }
        header->m_Magic = 0;
        header->m_Version = 0;
        return 0;
    }

    static bool IsSupportedVersion(uint32_t version)
    {
        return version <= TABLE_VERSION;
    }

    void PushTable(lua_State* L, const char* buffer, uint32_t buffer_size)
    {
        // Numbers and userdata payloads lie at offsets that are multiples of 4 from the buffer start.
        assert(((uintptr_t)buffer & 3) == 0);
        if (buffer_size < HEADER_SIZE)
            RaiseError(L, HEADER_ERROR_TEXT_SIZE,
                       "Not enough data to read table header (buffer size: %u, header size: %lu)", buffer_size,
                       (unsigned long)HEADER_SIZE);
        TableHeader header;
        size_t body = ReadHeader(buffer, &header);
        if (!IsSupportedVersion(header.m_Version))
            RaiseError(L, HEADER_ERROR_TEXT_SIZE, "Unsupported serialized table data: version = 0x%x (current = 0x%x)",
                       header.m_Version, TABLE_VERSION);

        TableReader reader;
        reader.m_L = L;
        reader.m_Buffer = buffer;
        reader.m_End = buffer_size;
        reader.m_Version = header.m_Version;
        reader.m_Logger.m_BufferStart = buffer + body;
        reader.m_Logger.m_BufferSize = buffer_size - body;
        DoPushTable(&reader, body, 0);
    }
}
