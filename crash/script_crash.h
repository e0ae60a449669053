// The `crash` Lua module over the process-wide crash state.
#ifndef CRASH_SCRIPT_CRASH_H
#define CRASH_SCRIPT_CRASH_H

struct lua_State;

namespace zvCrash
{
    // Opens the module as the global table `crash`; the stack is left as it was.
    void InitializeCrash(lua_State* L);
}

#endif
