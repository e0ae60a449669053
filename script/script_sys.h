// The "sys" Lua module: save files, the save-file location, the project configuration, raw resource
// bytes, system, engine, application and network information, opening URLs, the error handler hook,
// and the requests to exit, reboot, change the update frequency or the swap interval, which go as rsf
// messages to the engine's "@system" socket. Main thread only: the save and load buffer is shared by
// every context of the process.
#ifndef SCRIPT_SCRIPT_SYS_H
#define SCRIPT_SCRIPT_SYS_H

#include <stdint.h>

#include "zvsdk/script/script.h"

namespace zvScript
{
    // sys.save serialises into this buffer and sys.load reads a file into it: a save file holds at most
    // this many bytes.
    static const uint32_t SAVELOAD_BUFFER_SIZE = 524288;

    // Registers the global module table "sys" with its constants; the stack is unchanged.
    void InitializeSys(lua_State* L);
}

#endif
