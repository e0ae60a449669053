// The "buffer" Lua module: buffers made by scripts, their streams read and written value by value,
// copies between streams and buffers, and their raw bytes. Every access re-checks that the buffer is
// still valid, and every write and copy checks its range before touching memory.
#include <limits>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_buffer.h"
#include "gamesys/scripts/script_buffer.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/hash.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // Gives Lua scripts typed access to native buffers through two userdata types. A buffer
    // userdata records who owns the handle, and its __gc destroys or releases accordingly. A
    // stream userdata caches the data pointer, the layout and a getter and setter picked by value
    // type, and pins its buffer userdata through a registry reference. Functions check their
    // arguments and report errors through LuaError, which jumps out of the function, so no C++
    // cleanup may be pending when it is called. ScriptBufferRegister has to run first, since it
    // sets the type hashes and the factory that the other functions read.
    typedef lua_Number (*FStreamGet)(const void* data, uint32_t index);
    typedef void (*FStreamSet)(void* data, uint32_t index, lua_Number value);

    // A stream of a buffer as scripts see it; the data pointer and the layout are cached.
    struct BufferStream
    {
        // The handle as resolved when the stream was made. CheckStream tests it before m_Data is
        // used, and the stream does not follow its buffer userdata to another handle.
        zvBuffer::HBuffer   m_Buffer;
        zvhash_t            m_Name;
        void*               m_Data;
        FStreamSet          m_Set;
        FStreamGet          m_Get;
        uint32_t            m_Count;      // elements
        uint32_t            m_Stride;     // in values of m_Type
        uint32_t            m_TypeCount;  // components per element
        zvBuffer::ValueType m_Type;
        int                 m_BufferRef;  // keeps the "buffer" userdata alive
    };
}

namespace zvGameSystem
{
    // Formats with the C library because Lua's own formatter lacks conversions such as %u and %lld
    // used here. The finished text is passed on as an argument to "%s", so percent signs from
    // script strings are not read as formats. luaL_error copies the text and jumps away, so this
    // function does not return; messages are cut at 511 characters.
    int LuaError(lua_State* L, const char* format, ...)
    {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        return luaL_error(L, "%s", text);
    }
}

namespace zvScript
{
    using zvGameSystem::LuaError;

    static const char BUFFER_TYPE_NAME[] = "buffer";
    static const char STREAM_TYPE_NAME[] = "bufferstream";
    static uint32_t g_BufferTypeHash = 0;
    static uint32_t g_StreamTypeHash = 0;
    // The factory that resource-owned buffers release their reference through.
    static zvResource::HFactory g_Factory = 0;

    // Looks the handle up through the resource on each call, so a resource whose handle has
    // changed yields the current one. A missing resource gives 0, as does a record that
    // LuaBuffer_Gc has cleared.
    zvBuffer::HBuffer GetBuffer(const LuaHBuffer* buffer)
    {
        if (buffer->m_Owner == OWNER_RES)
            return buffer->m_BufferRes ? buffer->m_BufferRes->m_Buffer : 0;
        return buffer->m_Buffer;
    }

    bool IsBuffer(lua_State* L, int index)
    {
        return GetUserType(L, index) == g_BufferTypeHash;
    }

    // Copies the record into new userdata left on top of the stack, ownership included. From then
    // on __gc acts on m_Owner, so the caller must not also destroy or release what an OWNER_LUA or
    // OWNER_RES record holds.
    void PushBuffer(lua_State* L, const LuaHBuffer& buffer)
    {
        LuaHBuffer* ud = (LuaHBuffer*)lua_newuserdata(L, sizeof(LuaHBuffer));
        *ud = buffer;
        luaL_getmetatable(L, BUFFER_TYPE_NAME);
        lua_setmetatable(L, -2);
    }

    // Null covers both a value of another type and a buffer with an invalid handle; IsBuffer tells
    // the two apart.
    LuaHBuffer* CheckBufferNoError(lua_State* L, int index)
    {
        LuaHBuffer* buffer = (LuaHBuffer*)ToUserType(L, index, g_BufferTypeHash);
        if (!buffer || !zvBuffer::IsBufferValid(GetBuffer(buffer)))
            return 0;
        return buffer;
    }

    // Raises a Lua error in place of returning null: a type error for anything that is not a
    // buffer, a separate message for an invalid handle. Both jump out, so callers use the result
    // without testing it.
    LuaHBuffer* CheckBuffer(lua_State* L, int index)
    {
        if (lua_type(L, index) != LUA_TUSERDATA)
        {
            luaL_typerror(L, index, BUFFER_TYPE_NAME);
            return 0;
        }
        LuaHBuffer* buffer = (LuaHBuffer*)ToUserType(L, index, g_BufferTypeHash);
        if (!buffer)
        {
            luaL_typerror(L, index, BUFFER_TYPE_NAME);
            return 0;
        }
        if (!zvBuffer::IsBufferValid(GetBuffer(buffer)))
            LuaError(L, "The buffer handle is invalid");
        return buffer;
    }

    // The validity test here is what allows callers to use the cached data pointer, so it has to
    // come before any access through m_Data.
    static zvGameSystem::BufferStream* CheckStream(lua_State* L, int index)
    {
        if (lua_type(L, index) != LUA_TUSERDATA)
        {
            luaL_typerror(L, index, STREAM_TYPE_NAME);
            return 0;
        }
        zvGameSystem::BufferStream* stream = (zvGameSystem::BufferStream*)ToUserType(L, index, g_StreamTypeHash);
        if (!stream)
        {
            luaL_typerror(L, index, STREAM_TYPE_NAME);
            return 0;
        }
        if (!zvBuffer::IsBufferValid(stream->m_Buffer))
            LuaError(L, "The buffer handle is invalid");
        return stream;
    }
}

namespace zvGameSystem
{
    using zvScript::LuaHBuffer;

    // Values outside the stored type's range (and NaN) would make the C conversion undefined: they are
    // clamped to the range first, so in-range values convert exactly as C converts them.
    template <typename T> static lua_Number GetValue(const void* data, uint32_t index)
    {
        // The index counts values of T, not bytes, and the caller has already worked in the
        // stride. Where lua_Number is a double, 64-bit integers beyond 2^53 are rounded on the way
        // to Lua.
        return (lua_Number)((const T*)data)[index];
    }

    template <typename T> static void SetValue(void* data, uint32_t index, lua_Number value)
    {
        T out;
        if (std::numeric_limits<T>::is_integer)
        {
            lua_Number lo = (lua_Number)std::numeric_limits<T>::min();
            // The largest 64-bit values round up when converted to double: the uint64_t maximum
            // becomes 2^64, which the type cannot hold. Testing with >= sends that value to the
            // maximum and not to the cast. For uint8_t, 300 stores 255, -5 stores 0 and 3.9 stores
            // 3.
            lua_Number hi = (lua_Number)std::numeric_limits<T>::max();
            // NaN is tested first because the ordered comparisons with it are false, which would
            // let it fall through to the cast.
            if (isnan(value))
                out = 0;
            else if (value <= lo)
                out = std::numeric_limits<T>::min();
            else if (value >= hi)
                out = std::numeric_limits<T>::max();
            else
                out = (T)value;
        }
        else
            out = (T)value;
        ((T*)data)[index] = out;
    }

    // One macro line per type pairs the matching GetValue and SetValue instances. An unlisted type
    // returns false with both pointers unset, and Buffer_GetStream turns that into an error.
    static bool GetAccessors(zvBuffer::ValueType type, FStreamGet* get, FStreamSet* set)
    {
        switch (type)
        {
#define ZV_ACCESSORS(value_type, T) case zvBuffer::value_type: *get = GetValue<T>; *set = SetValue<T>; return true;
        ZV_ACCESSORS(VALUE_TYPE_UINT8, uint8_t)
        ZV_ACCESSORS(VALUE_TYPE_UINT16, uint16_t)
        ZV_ACCESSORS(VALUE_TYPE_UINT32, uint32_t)
        ZV_ACCESSORS(VALUE_TYPE_UINT64, uint64_t)
        ZV_ACCESSORS(VALUE_TYPE_INT8, int8_t)
        ZV_ACCESSORS(VALUE_TYPE_INT16, int16_t)
        ZV_ACCESSORS(VALUE_TYPE_INT32, int32_t)
        ZV_ACCESSORS(VALUE_TYPE_INT64, int64_t)
        ZV_ACCESSORS(VALUE_TYPE_FLOAT32, float)
#undef ZV_ACCESSORS
        default: return false;
        }
    }

    // Address of value v (0-based) of a stream.
    static uint8_t* ValueAddress(const BufferStream* s, uint64_t v)
    {
        // v runs over the values without the padding between elements. With 3 components, a stride
        // of 4 and 4-byte values, v = 4 is element 1, component 1, so position 5 in values and
        // byte 20. The component count is the divisor and must not be zero.
        uint64_t element = v / s->m_TypeCount, component = v % s->m_TypeCount;
        return (uint8_t*)s->m_Data +
               (element * s->m_Stride + component) * zvBuffer::GetSizeForValueType(s->m_Type);
    }

    // ---- buffer.create ----

    static int Buffer_Create(lua_State* L)
    {
        lua_Integer count = luaL_checkinteger(L, 1);
        if (count < 1)
            return LuaError(L, "buffer.create: Number of elements must be positive: %d", (int)count);
        // The count is narrowed to 32 bits for Create; without this test 4294967296 elements would
        // arrive as 0.
        if (count > 0xffffffffLL)
            return LuaError(L, "buffer.create: Number of elements is too large: %lld", (long long)count);
        if (!lua_istable(L, 2))
            return LuaError(L, "buffer.create: Second argument must be a table");
        size_t num_decl = lua_objlen(L, 2);
        if (num_decl < 1)
            return LuaError(L, "buffer.create: You must specify at least one stream declaration");
        // The limit matches both the fixed array below and the 8-bit declaration count passed to
        // Create.
        if (num_decl > 255)
            return LuaError(L, "buffer.create: At most 255 stream declarations are allowed, got %d", (int)num_decl);

        // A fixed array on the stack, since the errors raised in the loop jump out and would leak
        // a heap block.
        zvBuffer::StreamDeclaration decls[255];
        for (size_t i = 0; i < num_decl; ++i)
        {
            zvBuffer::StreamDeclaration& d = decls[i];
            memset(&d, 0, sizeof(d));
            // Starts out of range, so a declaration without a type, or with a nil one, fails the
            // test after the loop and does not pass as type 0.
            int type = zvBuffer::MAX_VALUE_TYPE_COUNT;
            lua_rawgeti(L, 2, (int)i + 1);
            if (!lua_istable(L, -1))
                return LuaError(L, "buffer.create: Expected table, got %s", luaL_typename(L, -1));
            // An absolute index, because the keys and values pushed by lua_next would shift a
            // relative one.
            int decl = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, decl) != 0)
            {
                // Checked before lua_tostring, which turns a number key into a string in place and
                // would confuse the next lua_next. For the error text a copy is converted, so the
                // key itself, then at -3, still reports its own type.
                if (lua_type(L, -2) != LUA_TSTRING)
                {
                    lua_pushvalue(L, -2);
                    const char* text = lua_tostring(L, -1);
                    return LuaError(L, "buffer.create: Unknown index type: %s - %s", luaL_typename(L, -3),
                                      text ? text : luaL_typename(L, -3));
                }
                const char* key = lua_tostring(L, -2);
                if (strcmp(key, "name") == 0)
                    d.m_Name = zvScript::CheckHashOrString(L, -1);
                else if (strcmp(key, "type") == 0)
                {
                    lua_Integer t = luaL_checkinteger(L, -1);
                    // Clamped before narrowing to int, so that a huge number such as 4294967296
                    // cannot turn into a valid type. Both -1 and 1000 fail the range test below.
                    type = t < -1 ? -1 : (t > 1000 ? 1000 : (int)t);
                }
                else if (strcmp(key, "count") == 0)
                {
                    lua_Integer c = luaL_checkinteger(L, -1);
                    // The component count is kept in 8 bits: 256 would silently become 0.
                    if (c < 1 || c > 255)
                        return LuaError(L, "buffer.create: Invalid stream value count: %lld. Must be between %d "
                                             "and %d.", (long long)c, 1, 255);
                    d.m_Count = (uint8_t)c;
                }
                else
                    return LuaError(L, "buffer.create: Unknown index name: %s", key);
                lua_pop(L, 1);
            }
            if (type < 0 || type >= zvBuffer::MAX_VALUE_TYPE_COUNT)
                return LuaError(L, "buffer.create: Invalid stream value type: %d. Must be between %d and %d. Is it "
                                     "a nil value in the declaration?", type, 0, zvBuffer::MAX_VALUE_TYPE_COUNT - 1);
            d.m_Type = (zvBuffer::ValueType)type;
            lua_pop(L, 1);
        }

        // No buffer exists until all declarations have passed, so the errors above leave none
        // behind.
        zvBuffer::HBuffer buffer = 0;
        zvBuffer::Result r = zvBuffer::Create((uint32_t)count, decls, (uint8_t)num_decl, &buffer);
        if (r != zvBuffer::RESULT_OK)
            return LuaError(L, "buffer.create: Failed creating buffer: %s", zvBuffer::GetResultString(r));
        LuaHBuffer lb;
        lb.m_Buffer = buffer;
        // Makes the userdata the owner, so LuaBuffer_Gc destroys the buffer once neither scripts
        // nor streams refer to it.
        lb.m_Owner = zvScript::OWNER_LUA;
        zvScript::PushBuffer(L, lb);
        return 1;
    }

    // ---- streams ----

    static int Buffer_GetStream(lua_State* L)
    {
        LuaHBuffer* lb = zvScript::CheckBuffer(L, 1);
        zvhash_t name = zvScript::CheckHashOrString(L, 2);
        zvBuffer::HBuffer buffer = zvScript::GetBuffer(lb);
        zvBuffer::ValueType type;
        uint32_t components = 0;
        zvBuffer::Result r = zvBuffer::GetStreamType(buffer, name, &type, &components);
        if (r != zvBuffer::RESULT_OK)
            return LuaError(L, "Failed to get stream type: %s", zvBuffer::GetResultString(r));
        void* data = 0;
        uint32_t count = 0, stride = 0;
        r = zvBuffer::GetStream(buffer, name, &data, &count, &components, &stride);
        if (r != zvBuffer::RESULT_OK)
            return LuaError(L, "Failed to get stream bytes: %s", zvBuffer::GetResultString(r));
        FStreamGet get;
        FStreamSet set;
        if (!GetAccessors(type, &get, &set))
            return LuaError(L, "Failed to get stream getter and setter!");

        // The metatable goes on last, when the record is complete, so Stream_Gc cannot run on
        // unset fields.
        BufferStream* s = (BufferStream*)lua_newuserdata(L, sizeof(BufferStream));
        s->m_Buffer = buffer;
        s->m_Name = name;
        s->m_Data = data;
        s->m_Set = set;
        s->m_Get = get;
        s->m_Count = count;
        s->m_Stride = stride;
        s->m_TypeCount = components;
        s->m_Type = type;
        // The registry reference keeps the buffer userdata from being collected while the stream
        // lives; its __gc could otherwise destroy the buffer under m_Data. Setting the metatable
        // at -2 below counts on Ref taking the pushed copy off the stack.
        lua_pushvalue(L, 1);
        s->m_BufferRef = zvScript::Ref(L, LUA_REGISTRYINDEX);
        luaL_getmetatable(L, zvScript::STREAM_TYPE_NAME);
        lua_setmetatable(L, -2);
        return 1;
    }

    // The 0-based value index of a Lua index, raising the range errors.
    static uint64_t CheckStreamIndex(lua_State* L, const BufferStream* s)
    {
        // With 4 elements of 3 components the indices run from 1 to 12; index 5 gives value 4,
        // which callers split into element 1, component 1. A key that cannot be read as a number
        // raises an error here too.
        lua_Integer index = luaL_checkinteger(L, 2);
        uint64_t length = (uint64_t)s->m_Count * s->m_TypeCount;
        if (length == 0)
            LuaError(L, "%s.%s has no addressable indices, size is 0.", "buffer", "bufferstream");
        if (index < 1 || (uint64_t)index > length)
            LuaError(L, "%s.%s only has valid indices between 1 and %d.", "buffer", "bufferstream", (int)length);
        return (uint64_t)index - 1;
    }

    static int Stream_Index(lua_State* L)
    {
        BufferStream* s = zvScript::CheckStream(L, 1);
        uint64_t v = CheckStreamIndex(L, s);
        uint64_t element = v / s->m_TypeCount, component = v % s->m_TypeCount;
        lua_pushnumber(L, s->m_Get(s->m_Data, (uint32_t)(element * s->m_Stride + component)));
        return 1;
    }

    // The index and the value are both checked before the write, so an error leaves the stream as
    // it was. Out-of-range numbers are no error: the setter clamps them for integer types.
    static int Stream_NewIndex(lua_State* L)
    {
        BufferStream* s = zvScript::CheckStream(L, 1);
        uint64_t v = CheckStreamIndex(L, s);
        lua_Number value = luaL_checknumber(L, 3);
        uint64_t element = v / s->m_TypeCount, component = v % s->m_TypeCount;
        s->m_Set(s->m_Data, (uint32_t)(element * s->m_Stride + component), value);
        return 0;
    }

    // Counts values, not elements, so the length equals the largest valid index: 4 elements of 3
    // components give 12.
    static int Stream_Len(lua_State* L)
    {
        BufferStream* s = zvScript::CheckStream(L, 1);
        lua_pushinteger(L, (lua_Integer)s->m_Count * s->m_TypeCount);
        return 1;
    }

    // Uses ToUserType without the validity check of CheckStream, because the registry reference
    // must be dropped even if the buffer is already gone.
    static int Stream_Gc(lua_State* L)
    {
        BufferStream* s = (BufferStream*)zvScript::ToUserType(L, 1, zvScript::g_StreamTypeHash);
        if (s)
        {
            zvScript::Unref(L, LUA_REGISTRYINDEX, s->m_BufferRef);
            s->m_BufferRef = LUA_NOREF;
        }
        return 0;
    }

    // Asks the buffer again and ignores the cached type, so that a stream whose buffer is gone
    // prints as unknown and raises no error.
    static int Stream_ToString(lua_State* L)
    {
        BufferStream* s = (BufferStream*)zvScript::CheckUserType(L, 1, zvScript::g_StreamTypeHash, 0);
        zvBuffer::ValueType type;
        uint32_t components = 0;
        if (zvBuffer::GetStreamType(s->m_Buffer, s->m_Name, &type, &components) != zvBuffer::RESULT_OK)
            lua_pushfstring(L, "%s.%s({ hash(\"%s\"), unknown, unknown })", "buffer", "bufferstream",
                            zvHashReverseSafe64(s->m_Name));
        else
            lua_pushfstring(L, "%s.%s({ hash(\"%s\"), buffer.%s, %d })", "buffer", "bufferstream",
                            zvHashReverseSafe64(s->m_Name), zvBuffer::GetValueTypeString(type), (int)components);
        return 1;
    }

    // ---- buffer metamethods ----

    static int LuaBuffer_Gc(lua_State* L)
    {
        // What happens depends on the owner: OWNER_LUA destroys the buffer, OWNER_RES gives back
        // its resource reference, and any other owner leaves the buffer alone.
        LuaHBuffer* lb = (LuaHBuffer*)zvScript::ToUserType(L, 1, zvScript::g_BufferTypeHash);
        if (!lb)
            return 0;
        if (lb->m_Owner == zvScript::OWNER_LUA)
        {
            if (zvBuffer::IsBufferValid(lb->m_Buffer))
                zvBuffer::Destroy(lb->m_Buffer);
        }
        else if (lb->m_Owner == zvScript::OWNER_RES)
        {
            if (lb->m_BufferRes && zvScript::g_Factory)
                zvResource::Release(zvScript::g_Factory, lb->m_BufferRes);
        }
        // Clears the record so that a second run neither destroys nor releases again.
        lb->m_Buffer = 0;
        lb->m_Owner = zvScript::OWNER_C;
        return 0;
    }

    // Counts elements, unlike the length of a stream: a buffer of 4 elements has length 4 even
    // when a stream in it has 12 values.
    static int LuaBuffer_Len(lua_State* L)
    {
        LuaHBuffer* lb = zvScript::CheckBuffer(L, 1);
        uint32_t count = 0;
        if (zvBuffer::GetCount(zvScript::GetBuffer(lb), &count) != zvBuffer::RESULT_OK)
            return LuaError(L, "%s.%s could not get buffer length", "buffer", "buffer");
        lua_pushinteger(L, count);
        return 1;
    }

    static int LuaBuffer_ToString(lua_State* L)
    {
        LuaHBuffer* lb = (LuaHBuffer*)zvScript::CheckUserType(L, 1, zvScript::g_BufferTypeHash, 0);
        zvBuffer::HBuffer buffer = zvScript::GetBuffer(lb);
        uint32_t count = 0, num_streams = 0;
        if (zvBuffer::GetCount(buffer, &count) != zvBuffer::RESULT_OK ||
            zvBuffer::GetNumStreams(buffer, &num_streams) != zvBuffer::RESULT_OK)
        {
            lua_pushfstring(L, "buffer.%s(invalid)", "buffer");
            return 1;
        }
        luaL_Buffer out;
        luaL_buffinit(L, &out);
        // Holds one piece at a time, which luaL_addstring copies out before the next is formatted;
        // text beyond 127 characters is cut.
        char piece[128];
        snprintf(piece, sizeof(piece), "buffer.%s(count = %u, ", "buffer", count);
        luaL_addstring(&out, piece);
        for (uint32_t i = 0; i < num_streams; ++i)
        {
            zvhash_t name = 0;
            zvBuffer::ValueType type = zvBuffer::VALUE_TYPE_UINT8;
            uint32_t components = 0;
            zvBuffer::GetStreamName(buffer, i, &name);
            zvBuffer::GetStreamType(buffer, name, &type, &components);
            snprintf(piece, sizeof(piece), "{ hash(\"%s\"), buffer.%s, %u }%s", zvHashReverseSafe64(name),
                     zvBuffer::GetValueTypeString(type), components, i + 1 < num_streams ? ", " : "");
            luaL_addstring(&out, piece);
        }
        luaL_addstring(&out, ")");
        luaL_pushresult(&out);
        return 1;
    }

    // ---- bytes and copies ----

    static int Buffer_GetBytes(lua_State* L)
    {
        LuaHBuffer* lb = zvScript::CheckBuffer(L, 1);
        void* bytes = 0;
        uint32_t size = 0;
        zvBuffer::Result r = zvBuffer::GetBytes(zvScript::GetBuffer(lb), &bytes, &size);
        if (r != zvBuffer::RESULT_OK)
            return LuaError(L, "buffer.create: Failed getting buffer: %s", zvBuffer::GetResultString(r));
        // The explicit length keeps zero bytes in the data. The string is a copy, so later writes
        // to the buffer do not show in it.
        lua_pushlstring(L, (const char*)bytes, size);
        return 1;
    }

    // Offsets and count are in values, and offsets start at 0, unlike the 1-based indices of a
    // stream. A count of 0 passes the checks and copies nothing.
    static int Buffer_CopyStream(lua_State* L)
    {
        BufferStream* dst = zvScript::CheckStream(L, 1);
        lua_Integer dstoffset = luaL_checkinteger(L, 2);
        BufferStream* src = zvScript::CheckStream(L, 3);
        lua_Integer srcoffset = luaL_checkinteger(L, 4);
        lua_Integer count = luaL_checkinteger(L, 5);
        if (dst->m_Type != src->m_Type)
            return LuaError(L, "The types of the streams differ. Expected 'buffer.%s', got 'buffer.%s'",
                              zvBuffer::GetValueTypeString(dst->m_Type), zvBuffer::GetValueTypeString(src->m_Type));
        if (dst->m_TypeCount != src->m_TypeCount)
            return LuaError(L, "The type count of the streams differ. Expected %u 'buffer.%s', got %u 'buffer.%s'",
                              dst->m_TypeCount, zvBuffer::GetValueTypeString(dst->m_Type), src->m_TypeCount,
                              zvBuffer::GetValueTypeString(src->m_Type));
        if (dstoffset < 0 || srcoffset < 0 || count < 0)
            return LuaError(L, "Offsets and the count must not be negative: Destination offset: %lld, Source "
                                 "offset: %lld, Values to copy: %lld", (long long)dstoffset, (long long)srcoffset,
                              (long long)count);
        // Lengths in values. For 12 values and a count of 3 the last offset that fits is 9; offset
        // 10 is refused.
        lua_Integer dst_length = (lua_Integer)dst->m_Count * dst->m_TypeCount;
        lua_Integer src_length = (lua_Integer)src->m_Count * src->m_TypeCount;
        // Compared without adding, so that huge arguments cannot wrap past the check.
        if (count > dst_length || dstoffset > dst_length - count)
            return LuaError(L, "Trying to write too many values: Stream length: %d, Offset: %d, Values to copy: %d",
                              (int)dst->m_Count, (int)dstoffset, (int)count);
        if (count > src_length || srcoffset > src_length - count)
            return LuaError(L, "Trying to read too many values: Stream length: %d, Offset: %d, Values to copy: %d",
                              (int)src->m_Count, (int)srcoffset, (int)count);
        uint32_t value_size = zvBuffer::GetSizeForValueType(dst->m_Type);
        if (value_size == 0)
            return LuaError(L, "Unknown stream value type: %d", (int)dst->m_Type);
        // One value at a time through ValueAddress, because the two streams can have different
        // strides even with equal types and component counts. Padding is left untouched.
        for (lua_Integer j = 0; j < count; ++j)
            memmove(ValueAddress(dst, (uint64_t)(dstoffset + j)), ValueAddress(src, (uint64_t)(srcoffset + j)),
                    value_size);
        return 0;
    }

    // Works in whole elements, for each stream of the source. The destination needs streams with
    // the same names, types and component counts; further streams it has are not touched. Unlike
    // copy_stream, a count of 0 is an error.
    static int Buffer_CopyBuffer(lua_State* L)
    {
        LuaHBuffer* dst_lb = zvScript::CheckBuffer(L, 1);
        lua_Integer dstoffset = luaL_checkinteger(L, 2);
        LuaHBuffer* src_lb = zvScript::CheckBuffer(L, 3);
        lua_Integer srcoffset = luaL_checkinteger(L, 4);
        lua_Integer count = luaL_checkinteger(L, 5);
        if (count < 1)
            return LuaError(L, "Invalid elements to copy: %u", (uint32_t)count);
        if (dstoffset < 0 || srcoffset < 0)
            return LuaError(L, "Offsets must not be negative: Destination offset: %lld, Source offset: %lld",
                              (long long)dstoffset, (long long)srcoffset);
        zvBuffer::HBuffer dst = zvScript::GetBuffer(dst_lb), src = zvScript::GetBuffer(src_lb);
        uint32_t dst_count = 0, src_count = 0, num_streams = 0;
        zvBuffer::GetCount(dst, &dst_count);
        zvBuffer::GetCount(src, &src_count);
        // The first comparison keeps the subtraction from going negative: with 10 elements and a
        // count of 4, offset 6 is the last that fits.
        if (count > dst_count || dstoffset > (lua_Integer)dst_count - count)
            return LuaError(L, "Trying to write too many elements: Destination buffer length: %u, Offset: %u, Values "
                                 "to copy: %u", dst_count, (uint32_t)dstoffset, (uint32_t)count);
        if (count > src_count || srcoffset > (lua_Integer)src_count - count)
            return LuaError(L, "Trying to read too many elements: Source buffer length: %u, Offset: %u, Values to "
                                 "copy: %u", src_count, (uint32_t)srcoffset, (uint32_t)count);

        zvBuffer::GetNumStreams(src, &num_streams);
        // Every stream is checked before anything is copied.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (uint32_t i = 0; i < num_streams; ++i)
            {
                zvhash_t name = 0;
                zvBuffer::GetStreamName(src, i, &name);
                BufferStream d, s;
                zvBuffer::Result r = zvBuffer::GetStream(dst, name, &d.m_Data, &d.m_Count, &d.m_TypeCount, &d.m_Stride);
                if (r == zvBuffer::RESULT_STREAM_MISSING)
                    return LuaError(L, "buffer.copy_buffer: Destination buffer has no stream named: %s",
                                      zvHashReverseSafe64(name));
                if (r != zvBuffer::RESULT_OK)
                    return LuaError(L, "buffer.copy_buffer: Failed getting destination byte array: %s",
                                      zvBuffer::GetResultString(r));
                zvBuffer::GetStream(src, name, &s.m_Data, &s.m_Count, &s.m_TypeCount, &s.m_Stride);
                zvBuffer::GetStreamType(dst, name, &d.m_Type, &d.m_TypeCount);
                zvBuffer::GetStreamType(src, name, &s.m_Type, &s.m_TypeCount);
                if (d.m_Type != s.m_Type)
                    return LuaError(L, "buffer.copy_buffer: The streams (%s) have mismatching types: %s != %s",
                                      zvHashReverseSafe64(name), zvBuffer::GetValueTypeString(d.m_Type),
                                      zvBuffer::GetValueTypeString(s.m_Type));
                if (d.m_TypeCount != s.m_TypeCount)
                    return LuaError(L, "buffer.copy_buffer: The streams (%s) have mismatching type count: %d != %d",
                                      zvHashReverseSafe64(name), (int)d.m_TypeCount, (int)s.m_TypeCount);
                // A mismatch in the last stream therefore raises before the first stream has been
                // changed.
                if (pass == 0)
                    continue;
                uint32_t value_size = zvBuffer::GetSizeForValueType(d.m_Type);
                // A count of 2 elements with 3 components at destination offset 1 moves 6 values,
                // to values 3 to 8. The 64-bit product cannot wrap, as count is at most the 32-bit
                // element count by now.
                uint64_t values = (uint64_t)count * d.m_TypeCount;
                uint64_t dst_first = (uint64_t)dstoffset * d.m_TypeCount, src_first = (uint64_t)srcoffset * s.m_TypeCount;
                for (uint64_t j = 0; j < values; ++j)
                    memmove(ValueAddress(&d, dst_first + j), ValueAddress(&s, src_first + j), value_size);
            }
        }
        return 0;
    }

    static const luaL_Reg BUFFER_FUNCTIONS[] = {
        {"create", Buffer_Create},
        {"get_stream", Buffer_GetStream},
        {"get_bytes", Buffer_GetBytes},
        {"copy_stream", Buffer_CopyStream},
        {"copy_buffer", Buffer_CopyBuffer},
        {0, 0},
    };

    static const luaL_Reg BUFFER_META[] = {
        {"__gc", LuaBuffer_Gc},
        {"__tostring", LuaBuffer_ToString},
        {"__len", LuaBuffer_Len},
        {0, 0},
    };

    static const luaL_Reg STREAM_META[] = {
        {"__gc", Stream_Gc},
        {"__tostring", Stream_ToString},
        {"__len", Stream_Len},
        {"__index", Stream_Index},
        {"__newindex", Stream_NewIndex},
        {0, 0},
    };

    void ScriptBufferRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        int top = lua_gettop(L);
        zvScript::g_Factory = context.m_Factory;
        // The hashes have to be set before scripts use the module, as the type checks compare
        // userdata against them.
        zvScript::g_BufferTypeHash = zvScript::RegisterUserType(L, zvScript::BUFFER_TYPE_NAME, 0, BUFFER_META);
        zvScript::g_StreamTypeHash = zvScript::RegisterUserType(L, zvScript::STREAM_TYPE_NAME, 0, STREAM_META);
        luaL_register(L, "buffer", BUFFER_FUNCTIONS);
        // Indexed by the enum value, so order and length must match zvBuffer::ValueType: the
        // number stored under a name is what buffer.create takes as type and GetAccessors switches
        // on.
        static const char* const TYPE_NAMES[] = {"VALUE_TYPE_UINT8", "VALUE_TYPE_UINT16", "VALUE_TYPE_UINT32",
                                                 "VALUE_TYPE_UINT64", "VALUE_TYPE_INT8", "VALUE_TYPE_INT16",
                                                 "VALUE_TYPE_INT32", "VALUE_TYPE_INT64", "VALUE_TYPE_FLOAT32"};
        for (int i = 0; i < zvBuffer::MAX_VALUE_TYPE_COUNT; ++i)
        {
            lua_pushnumber(L, i);
            // luaL_register left the module table on the stack and the pushed number sits above
            // it, so -2 is the module.
            lua_setfield(L, -2, TYPE_NAMES[i]);
        }
        lua_settop(L, top);
    }
}
