// The `crash` Lua module: user fields for a future dump, a dump on request, and the reading of the dump
// that a crash left behind. A native extension ("Crash") opens it in every Lua state the script runtime
// creates; see crash_extension.cpp for its registration.
#define ZV_LOG_DOMAIN "CRASH"

#include "crash/script_crash.h"

#include <stdio.h>
#include <string.h>

#include "crash/crash.h"
#include "zvsdk/zvlib/log.h"

// Turns Lua calls into calls on the process-wide crash state and hands the results back as Lua
// strings, numbers and tables. InitializeCrash publishes the functions and constants. A script
// calls load_previous first; the handle it returns is what the get functions and release take as
// first argument, and after release that handle is refused. Setting the path or a user field and
// writing a dump need no handle. Bad arguments become Lua errors, which do not return to the C
// function that raised them.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace zvCrash
{
    // One byte of a slot is kept for the terminator, so this is the longest text that fits: 255
    // bytes.
    static const uint32_t USERFIELD_SIZE = AppState::USERDATA_SIZE - 1;

    // Keeps the stack balance of one function: `expected` values more than at entry when it ends.
    struct StackCheck
    {
        lua_State* m_L;
        // Arguments already on the stack are part of this count: with one argument it is 1, and a
        // function returning one table must end at 2.
        int        m_Top;
        StackCheck(lua_State* L) : m_L(L), m_Top(lua_gettop(L)) {}
        bool Grew(int expected) const { return lua_gettop(m_L) == m_Top + expected; }
    };

    static HDump CheckHandle(lua_State* L, int index)
    {
        HDump handle = (HDump)luaL_checkinteger(L, index);
        // luaL_error does not return, so callers can use the result without testing it again.
        if (!IsValidHandle(handle))
            luaL_error(L, "Provided handle is invalid");
        return handle;
    }

    static uint32_t CheckUserFieldIndex(lua_State* L, int index)
    {
        lua_Integer i = luaL_checkinteger(L, index);
        // The range is tested while the value is still signed: -1 is refused here, whereas the
        // cast below would turn it into a huge index. With 32 slots, 31 is the last one accepted.
        if (i < 0 || i >= (lua_Integer)AppState::USERDATA_SLOTS)
            luaL_error(L, "User data slot index out of range. Max elements is %d", (int)AppState::USERDATA_SLOTS);
        return (uint32_t)i;
    }

    static int Crash_SetFilePath(lua_State* L)
    {
        SetFilePath(luaL_checkstring(L, 1));
        return 0;
    }

    static int Crash_LoadPrevious(lua_State* L)
    {
        HDump handle = LoadPrevious();
        if (!handle)
        {
            lua_pushnil(L);
            return 1;
        }
        // The file goes once its contents are loaded, so the next run does not report the same
        // crash again. The handle stays readable, and a failed load returns nil above without
        // reaching this.
        Purge();
        lua_pushinteger(L, handle);
        return 1;
    }

    static int Crash_GetUserField(lua_State* L)
    {
        HDump       handle = CheckHandle(L, 1);
        uint32_t    index = CheckUserFieldIndex(L, 2);
        const char* value = GetUserField(handle, index);
        if (value)
            lua_pushstring(L, value);
        else
            lua_pushnil(L);
        return 1;
    }

    static int Crash_GetSysField(lua_State* L)
    {
        HDump       handle = CheckHandle(L, 1);
        lua_Integer field = luaL_checkinteger(L, 2);
        if (field < 0 || field >= SYSFIELD_MAX)
            return luaL_error(L, "Unknown system field provided");
        const char* value = GetSysField(handle, (SysField)field);
        // A field recorded as empty reaches the script as "", not nil.
        if (value)
            lua_pushstring(L, value);
        else
            lua_pushnil(L);
        return 1;
    }

    // Addresses go to Lua as text such as "0x400000", because a Lua number held as a double cannot
    // represent every 64-bit value exactly.
    static void PushPointer(lua_State* L, void* pointer)
    {
        char text[32];
        snprintf(text, sizeof(text), "%p", pointer);
        lua_pushstring(L, text);
    }

    static int Crash_GetBacktrace(lua_State* L)
    {
        HDump      handle = CheckHandle(L, 1);
        StackCheck check(L);
        uint32_t   count = GetBacktraceAddrCount(handle);
        lua_createtable(L, (int)count, 0);
        for (uint32_t i = 0; i < count; ++i)
        {
            PushPointer(L, GetBacktraceAddr(handle, i));
            // Frame 0 lands at Lua index 1. The call pops the address, leaving the table on top
            // for the next round.
            lua_rawseti(L, -2, (int)i + 1);
        }
        return check.Grew(1) ? 1 : luaL_error(L, "crash.get_backtrace left the stack unbalanced");
    }

    static int Crash_GetModules(lua_State* L)
    {
        HDump      handle = CheckHandle(L, 1);
        StackCheck check(L);
        lua_newtable(L);
        for (uint32_t i = 0; i < AppState::MODULES_MAX; ++i)
        {
            const char* name = GetModuleName(handle, i);
            void*       address = GetModuleAddr(handle, i);
            // Stopping at the first gap keeps the Lua array free of holes, so its length is
            // reliable. With names at entries 0, 1 and 3 but none at 2, the script gets two
            // modules.
            if (!name || !address)
                break;
            lua_createtable(L, 0, 2);
            lua_pushstring(L, name);
            lua_setfield(L, -2, "name");
            PushPointer(L, address);
            lua_setfield(L, -2, "address");
            lua_rawseti(L, -2, (int)i + 1);
        }
        return check.Grew(1) ? 1 : luaL_error(L, "crash.get_modules left the stack unbalanced");
    }

    static int Crash_GetExtraData(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        // No null test is needed, since lua_pushstring pushes nil for a null pointer.
        lua_pushstring(L, GetExtraData(handle));
        return 1;
    }

    static int Crash_GetSignum(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        lua_pushinteger(L, GetSignum(handle));
        return 1;
    }

    static int Crash_Release(lua_State* L)
    {
        // A second release of the same handle raises an error, because the handle is no longer
        // valid by then.
        Release(CheckHandle(L, 1));
        return 0;
    }

    static int Crash_SetUserField(lua_State* L)
    {
        uint32_t    index = CheckUserFieldIndex(L, 1);
        size_t      length = 0;
        const char* value = luaL_checklstring(L, 2, &length);
        // This only warns; the cut happens in SetUserField. A text of 300 bytes warns and keeps
        // 255, while one of exactly 255 passes silently.
        if (length > USERFIELD_SIZE)
            ZV_LOG_WARNING("Userdata value will be truncated to max length %d", (int)USERFIELD_SIZE);
        // The length is not passed on, so a Lua string with an embedded zero byte ends there.
        SetUserField(index, value);
        return 0;
    }

    static int Crash_WriteDump(lua_State* L)
    {
        (void)L;
        // The process carries on afterwards, and the dump can be read back through load_previous
        // like that of a crash.
        WriteDump();
        return 0;
    }

    // The null pair at the end is what stops luaL_register, so new entries go before it.
    static const luaL_Reg CRASH_FUNCTIONS[] = {
        { "set_file_path", Crash_SetFilePath },
        { "load_previous", Crash_LoadPrevious },
        { "get_user_field", Crash_GetUserField },
        { "get_sys_field", Crash_GetSysField },
        { "get_backtrace", Crash_GetBacktrace },
        { "get_modules", Crash_GetModules },
        { "get_extra_data", Crash_GetExtraData },
        { "get_signum", Crash_GetSignum },
        { "release", Crash_Release },
        { "set_user_field", Crash_SetUserField },
        { "write_dump", Crash_WriteDump },
        { 0, 0 },
    };

    struct Constant
    {
        const char* m_Name;
        int         m_Value;
    };

    // The two MAX values are bounds, not usable indices: get_sys_field refuses SYSFIELD_MAX, and
    // user slots run from 0 to USERFIELD_MAX - 1.
    static const Constant CRASH_CONSTANTS[] = {
        { "SYSFIELD_ENGINE_VERSION", SYSFIELD_ENGINE_VERSION },
        { "SYSFIELD_ENGINE_HASH", SYSFIELD_ENGINE_HASH },
        { "SYSFIELD_DEVICE_MODEL", SYSFIELD_DEVICE_MODEL },
        { "SYSFIELD_MANUFACTURER", SYSFIELD_MANUFACTURER },
        { "SYSFIELD_SYSTEM_NAME", SYSFIELD_SYSTEM_NAME },
        { "SYSFIELD_SYSTEM_VERSION", SYSFIELD_SYSTEM_VERSION },
        { "SYSFIELD_LANGUAGE", SYSFIELD_LANGUAGE },
        { "SYSFIELD_DEVICE_LANGUAGE", SYSFIELD_DEVICE_LANGUAGE },
        { "SYSFIELD_TERRITORY", SYSFIELD_TERRITORY },
        { "SYSFIELD_ANDROID_BUILD_FINGERPRINT", SYSFIELD_ANDROID_BUILD_FINGERPRINT },
        { "SYSFIELD_MAX", SYSFIELD_MAX },
        { "USERFIELD_MAX", (int)AppState::USERDATA_SLOTS },
        { "USERFIELD_SIZE", (int)USERFIELD_SIZE },
    };

    void InitializeCrash(lua_State* L)
    {
        // Leaves the module table on the stack, which the loop relies on: with a value pushed, the
        // table sits at -2. The final pop removes it.
        luaL_register(L, "crash", CRASH_FUNCTIONS);
        for (const Constant& constant : CRASH_CONSTANTS)
        {
            lua_pushinteger(L, constant.m_Value);
            lua_setfield(L, -2, constant.m_Name);
        }
        lua_pop(L, 1);
    }
}
