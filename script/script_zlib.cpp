// zlib.inflate and zlib.deflate: the whole output is collected in one growing byte array and copied
// into the Lua string once.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_zlib.h"

#include "script/append_buffer.h"
#include "zvsdk/zvlib/array.h"
#include "zvlib/zlib.h"

namespace zvScript
{
    static const uint32_t OUTPUT_INITIAL_CAPACITY = 32768;
    static const uint32_t OUTPUT_MIN_GROWTH = 32768;
    static const int      DEFLATE_LEVEL = 3;

    // A small stream can inflate to any size: output past the longest Lua string stops it with
    // RESULT_ERRNO.
    static bool Writer(void* context, const void* buffer, uint32_t buffer_size)
    {
        return AppendToBuffer((zvArray<uint8_t>*)context, buffer, buffer_size, OUTPUT_MIN_GROWTH);
    }

    typedef zvZlib::Result (*Transform)(const void* data, uint32_t size, zvArray<uint8_t>* output);

    static zvZlib::Result Inflate(const void* data, uint32_t size, zvArray<uint8_t>* output)
    {
        return zvZlib::InflateBuffer(data, size, output, Writer);
    }

    static zvZlib::Result Deflate(const void* data, uint32_t size, zvArray<uint8_t>* output)
    {
        return zvZlib::DeflateBuffer(data, size, DEFLATE_LEVEL, output, Writer);
    }

    // The string argument through `transform`; the output string is pushed, or the error raised with
    // the result.
    static int TransformString(lua_State* L, Transform transform, const char* error_format)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        size_t size = 0;
        const char* data = luaL_checklstring(L, 1, &size);
        zvArray<uint8_t> output;
        output.SetCapacity(OUTPUT_INITIAL_CAPACITY);
        zvZlib::Result result = transform(data, (uint32_t)size, &output);
        if (result != zvZlib::RESULT_OK)
        {
            // The error does not return: free the array first.
            output.SetCapacity(0);
            return ZV_LUA_ERROR(error_format, (int)result);
        }
        lua_pushlstring(L, (const char*)output.Begin(), output.Size());
        return 1;
    }

    static int Zlib_Inflate(lua_State* L)
    {
        return TransformString(L, Inflate, "Failed to inflate buffer (%d)");
    }

    static int Zlib_Deflate(lua_State* L)
    {
        return TransformString(L, Deflate, "Failed to deflate buffer (%d)");
    }

    void InitializeZlib(lua_State* L)
    {
        static const luaL_Reg ZLIB_FUNCTIONS[] = {
            { "inflate", Zlib_Inflate },
            { "deflate", Zlib_Deflate },
            { 0, 0 },
        };
        ZV_LUA_STACK_CHECK(L, 0);
        luaL_register(L, "zlib", ZLIB_FUNCTIONS);
        lua_pop(L, 1);
    }
}
