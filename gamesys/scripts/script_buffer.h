// Buffers in Lua: the "buffer" user type wraps a typed buffer together with who owns it, so that the
// buffer and resource modules and native extensions can pass buffers to and from scripts.
//
// OWNER_C buffers belong to native code, which must keep them alive while scripts hold them; OWNER_LUA
// buffers are destroyed when their userdata is collected; OWNER_RES buffers are the buffer of a
// "bufferc" resource, seen through the resource so that a rebuilt buffer shows through old userdata,
// and hold one reference on the resource until collected.
#ifndef GAMESYS_SCRIPTS_SCRIPT_BUFFER_H
#define GAMESYS_SCRIPTS_SCRIPT_BUFFER_H

#include "zvsdk/zvlib/buffer.h"

struct lua_State;
namespace zvGameSystem { struct BufferResource; }

namespace zvScript
{
    enum LuaBufferOwnership
    {
        OWNER_C = 0,
        OWNER_LUA = 1,
        OWNER_RES = 2,
    };

    struct LuaHBuffer
    {
        union
        {
            zvBuffer::HBuffer               m_Buffer;     // OWNER_C, OWNER_LUA
            zvGameSystem::BufferResource*   m_BufferRes;  // OWNER_RES
        };
        LuaBufferOwnership m_Owner;
    };

    // The buffer a Lua buffer names now (for OWNER_RES its resource's current buffer).
    zvBuffer::HBuffer GetBuffer(const LuaHBuffer* buffer);

    bool        IsBuffer(lua_State* L, int index);
    void        PushBuffer(lua_State* L, const LuaHBuffer& buffer);
    // Raises the type error "buffer", or "The buffer handle is invalid" for a stale or overrun buffer.
    LuaHBuffer* CheckBuffer(lua_State* L, int index);
    // The same test without errors: null when the value is not a valid buffer.
    LuaHBuffer* CheckBufferNoError(lua_State* L, int index);
}

#endif
