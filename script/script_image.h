// The "image" Lua module: PNG and JPEG bytes decoded into a table of raw pixels.
#ifndef SCRIPT_SCRIPT_IMAGE_H
#define SCRIPT_SCRIPT_IMAGE_H

#include "zvsdk/script/script.h"

namespace zvScript
{
    // Registers the global module table "image" with its type constants; the stack is unchanged.
    void InitializeImage(lua_State* L);
}

#endif
