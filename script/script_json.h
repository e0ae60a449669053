// The "json" Lua module: JSON text to Lua values, over the foundation's JSON reader.
#ifndef SCRIPT_SCRIPT_JSON_H
#define SCRIPT_SCRIPT_JSON_H

#include <stddef.h>

#include "zvsdk/script/script.h"
#include "zvlib/json.h"

namespace zvScript
{
    // Arrays and objects nest at most this deep in a text that json.decode converts; deeper input ends
    // in an error instead of recursing once per level on the native stack.
    static const int MAX_JSON_DEPTH = 128;

    // Pushes the node at `index` and everything below it as one Lua value and returns the index of the
    // node after its subtree; or returns -1 with a message in error_str_out (cut to its size) and the
    // stack as it was.
    int JsonToLua(lua_State* L, zvJson::Document* doc, int index, char* error_str_out, size_t error_str_size);

    // Registers the global module table "json"; the stack is unchanged.
    void InitializeJson(lua_State* L);
}

#endif
