// The "zlib" Lua module: whole strings inflated (zlib or gzip streams) and deflated (zlib streams).
#ifndef SCRIPT_SCRIPT_ZLIB_H
#define SCRIPT_SCRIPT_ZLIB_H

#include "zvsdk/script/script.h"

namespace zvScript
{
    // Registers the global module table "zlib"; the stack is unchanged.
    void InitializeZlib(lua_State* L);
}

#endif
