// Save and load of one 10,000-entry table: 5,000 array entries and 5,000 string keys whose values are
// numbers, strings, booleans and small nested tables. The runtime's serialised-table writer and reader
// (CheckTable, PushTable) against LuaJIT's string.buffer encode / decode, when the installed LuaJIT
// has it, and lua-cjson's encode / decode of the same table. Bytes per second count each format's own
// encoded bytes; "entries/s" counts table entries, the figure to compare across formats.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "zvsdk/script/script.h"
#include "zvsdk/script/script_table.h"

namespace
{
    // Has to match what MAKE_TABLE builds, 5,000 + 5,000, because Report works out entries per
    // second from this constant and not from the table.
    const int ENTRIES = 10000;
    const uint32_t BUFFER_SIZE = 4 << 20;

    // The remainder of i by 4 picks the kind of value, so each kind gets 1,250 keys. key_4 holds
    // 5.0, key_5 the string 'value number 5', key_6 true (6 divides by 3) and key_7 the table { x
    // = 7, y = -7, name = 'nested 7' }. The last line makes the table a global, which keeps it
    // from being collected and lets Save and the encoders fetch it by name.
    const char* MAKE_TABLE =
        "local t = {}\n"
        "for i = 1, 5000 do t[i] = i * 0.5 end\n"
        "for i = 1, 5000 do\n"
        "  local k = 'key_' .. i\n"
        "  local m = i % 4\n"
        "  if m == 0 then t[k] = i * 1.25\n"
        "  elseif m == 1 then t[k] = 'value number ' .. i\n"
        "  elseif m == 2 then t[k] = (i % 3 == 0)\n"
        "  else t[k] = { x = i, y = -i, name = 'nested ' .. i } end\n"
        "end\n"
        "bench_table = t\n";

    // Each benchmark function builds its own, outside the timed loop, so no Lua heap or buffer is
    // shared between the formats.
    struct Fixture
    {
        Fixture()
        {
            m_Context = zvScript::NewContext(0, 0, false);
            zvScript::Initialize(m_Context);
            L = zvScript::GetLuaState(m_Context);
            if (luaL_dostring(L, MAKE_TABLE) != 0)
                abort();
            // aligned_alloc wants a size that is a multiple of the alignment: 4 << 20 is 4,194,304
            // bytes, 262,144 times 16.
            m_Buffer = (char*)aligned_alloc(16, BUFFER_SIZE);
        }
        ~Fixture()
        {
            free(m_Buffer);
            zvScript::Finalize(m_Context);
            zvScript::DeleteContext(m_Context);
        }

        // Pushes the function `name` of the module that `loader` (Lua code returning it) gives; false
        // when there is none.
        bool PushModuleFunction(const char* loader, const char* name)
        {
            // A loader that raises an error and one that returns nil end the same way: the stack
            // is emptied and the caller skips its benchmark.
            if (luaL_dostring(L, loader) != 0 || !lua_istable(L, -1))
            {
                lua_settop(L, 0);
                return false;
            }
            lua_getfield(L, -1, name);
            // Drops the module table from under the function, so that a single value is left for
            // the caller's luaL_ref.
            lua_remove(L, -2);
            return lua_isfunction(L, -1);
        }

        zvScript::HContext m_Context;
        lua_State*         L;
        char*              m_Buffer;
    };

    // The runtime's require finds only the game's modules; LuaJIT keeps string.buffer in package.preload.
    const char* STRING_BUFFER = "local open = package.preload['string.buffer'] return open and open('string.buffer') or nil";
    const char* CJSON = "local open = package.loadlib('/usr/lib/x86_64-linux-gnu/lua/5.1/cjson.so', 'luaopen_cjson')\n"
                        "return open and open() or nil";

    // Runs as a C function under lua_pcall, so a Lua error raised while writing comes back to
    // SaveOnce as a status. The size travels back as the one Lua result.
    int Save(lua_State* L)
    {
        Fixture* f = (Fixture*)lua_touserdata(L, 1);
        lua_getglobal(L, "bench_table");
        lua_pushinteger(L, zvScript::CheckTable(L, f->m_Buffer, BUFFER_SIZE, -1));
        return 1;
    }

    // Returns no results, so the table just built is dropped with the call's stack and is garbage
    // for the collector step in the loop.
    int Load(lua_State* L)
    {
        Fixture* f = (Fixture*)lua_touserdata(L, 1);
        zvScript::PushTable(L, f->m_Buffer, (uint32_t)lua_tointeger(L, 2));
        return 0;
    }

    // One protected save into the fixture's buffer, replacing what was there. The result is
    // popped, so the stack is as high after the call as before and the loop can repeat it without
    // growth.
    uint32_t SaveOnce(Fixture& f)
    {
        lua_pushcfunction(f.L, Save);
        lua_pushlightuserdata(f.L, &f);
        if (lua_pcall(f.L, 1, 1, 0) != 0)
            abort();
        uint32_t size = (uint32_t)lua_tointeger(f.L, -1);
        lua_pop(f.L, 1);
        return size;
    }

    // With kIsRate the library divides the counter by the elapsed time: 100 iterations in 0.5 s
    // give 100 * 10,000 / 0.5 = 2,000,000 entries/s.
    void Report(benchmark::State& state, size_t bytes)
    {
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
        state.counters["entries/s"] = benchmark::Counter((double)state.iterations() * ENTRIES, benchmark::Counter::kIsRate);
        state.counters["bytes"] = (double)bytes;
    }
}

static void BM_SerialisedTableSave(benchmark::State& state)
{
    Fixture f;
    uint32_t size = 0;
    for (auto _ : state)
        size = SaveOnce(f);
    Report(state, size);
}
BENCHMARK(BM_SerialisedTableSave)->Unit(benchmark::kMicrosecond);

static void BM_SerialisedTableLoad(benchmark::State& state)
{
    Fixture f;
    // Saved once before timing starts; every iteration then reads the same bytes from the buffer.
    uint32_t size = SaveOnce(f);
    for (auto _ : state)
    {
        lua_pushcfunction(f.L, Load);
        lua_pushlightuserdata(f.L, &f);
        lua_pushinteger(f.L, size);
        if (lua_pcall(f.L, 2, 0, 0) != 0)
            abort();
        // One collector step per iteration, inside the timing, so the garbage of the loaded tables
        // is worked off as the loop runs and its cost is part of the figure.
        lua_gc(f.L, LUA_GCSTEP, 0);
    }
    Report(state, size);
}
BENCHMARK(BM_SerialisedTableLoad)->Unit(benchmark::kMicrosecond);

// encode(bench_table) with the module's encode; the encoded string stays in the registry for decode.
static void EncodeWith(benchmark::State& state, const char* loader, const char* encode)
{
    Fixture f;
    if (!f.PushModuleFunction(loader, encode))
    {
        state.SkipWithError("module not available");
        return;
    }
    // luaL_ref pops the function and keeps it in the registry, so the loop fetches it by number
    // and times no module lookup.
    int function = luaL_ref(f.L, LUA_REGISTRYINDEX);
    size_t size = 0;
    for (auto _ : state)
    {
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, function);
        lua_getglobal(f.L, "bench_table");
        if (lua_pcall(f.L, 1, 1, 0) != 0)
        {
            state.SkipWithError(lua_tostring(f.L, -1));
            return;
        }
        // Read before the pop, while the string is still on the stack; the size reported is that
        // of the last iteration.
        size = lua_objlen(f.L, -1);
        lua_pop(f.L, 1);
    }
    Report(state, size);
}

// Encodes once outside the timing, then times only the decoding of that one string. The loader
// runs a second time to fetch the decode function, as PushModuleFunction leaves just the function
// behind.
static void DecodeWith(benchmark::State& state, const char* loader, const char* encode, const char* decode)
{
    Fixture f;
    if (!f.PushModuleFunction(loader, encode))
    {
        state.SkipWithError("module not available");
        return;
    }
    lua_getglobal(f.L, "bench_table");
    if (lua_pcall(f.L, 1, 1, 0) != 0)
    {
        state.SkipWithError(lua_tostring(f.L, -1));
        return;
    }
    size_t size = lua_objlen(f.L, -1);
    // The registry reference keeps the encoded string alive through the collector steps of the
    // loop.
    int encoded = luaL_ref(f.L, LUA_REGISTRYINDEX);
    if (!f.PushModuleFunction(loader, decode))
    {
        state.SkipWithError("no decode function");
        return;
    }
    int function = luaL_ref(f.L, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, function);
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, encoded);
        if (lua_pcall(f.L, 1, 1, 0) != 0)
        {
            state.SkipWithError(lua_tostring(f.L, -1));
            return;
        }
        lua_pop(f.L, 1);
        lua_gc(f.L, LUA_GCSTEP, 0);
    }
    Report(state, size);
}

static void BM_StringBufferEncode(benchmark::State& state) { EncodeWith(state, STRING_BUFFER, "encode"); }
static void BM_StringBufferDecode(benchmark::State& state) { DecodeWith(state, STRING_BUFFER, "encode", "decode"); }
static void BM_CjsonEncode(benchmark::State& state) { EncodeWith(state, CJSON, "encode"); }
static void BM_CjsonDecode(benchmark::State& state) { DecodeWith(state, CJSON, "encode", "decode"); }
BENCHMARK(BM_StringBufferEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringBufferDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CjsonEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CjsonDecode)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
