// Hostile serialised tables: any bytes either read as one table or raise a Lua error, and never make
// the reader touch memory outside the buffer (the input is copied into an exactly sized block).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "zvsdk/script/script.h"
#include "zvsdk/script/script_table.h"

namespace
{
    // Every so many inputs the context starts afresh, so that the hash values read so far, which a
    // context keeps for its lifetime, do not pile up.
    const uint32_t RUNS_PER_CONTEXT = 4096;

    zvScript::HContext g_Context = 0;
    uint32_t           g_Runs = 0;

    struct Input
    {
        const char* m_Data;
        uint32_t    m_Size;
    };

    int Read(lua_State* L)
    {
        const Input* input = (const Input*)lua_touserdata(L, 1);
        int top = lua_gettop(L);
        zvScript::PushTable(L, input->m_Data, input->m_Size);
        if (lua_gettop(L) != top + 1 || !lua_istable(L, -1))
            abort();
        return 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    if (g_Context && ++g_Runs % RUNS_PER_CONTEXT == 0)
    {
        zvScript::Finalize(g_Context);
        zvScript::DeleteContext(g_Context);
        g_Context = 0;
    }
    if (!g_Context)
    {
        g_Context = zvScript::NewContext(0, 0, false);
        zvScript::Initialize(g_Context);
    }
    lua_State* L = zvScript::GetLuaState(g_Context);

    // An exactly sized, 4-byte aligned block (malloc aligns to 16), so that a read past the end shows.
    char* copy = (char*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    Input input = { copy, (uint32_t)size };
    int top = lua_gettop(L);
    if (lua_cpcall(L, Read, &input) != 0 && !lua_isstring(L, -1))
        abort();
    lua_settop(L, top);
    free(copy);
    return 0;
}
