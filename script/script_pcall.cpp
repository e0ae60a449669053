// Protected calls from native code into Lua, the traceback of a failure, and the stack guard of native
// Lua bindings.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_private.h"

#include <assert.h>
#include <stdarg.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

namespace zvScript
{
    // A traceback lists every level when there are at most FIRST_LEVELS + LAST_LEVELS + 1 of them;
    // deeper stacks show the first FIRST_LEVELS, a marker, and the last LAST_LEVELS.
    static const int FIRST_LEVELS = 11;
    static const int LAST_LEVELS = 10;
    static const uint32_t TRACEBACK_BUFFER_SIZE = 1024;

    // ---- Traceback ---------------------------------------------------------------------------------

    // The walk behind GetLuaTraceback; `on_skip`, when given, is called where levels were left out.
    static void WalkLuaStack(lua_State* L, const char* infostring,
                             void (*callback)(lua_State* L, lua_Debug* entry, void* ctx),
                             void (*on_skip)(void* ctx), void* ctx)
    {
        int arg = 0;
        lua_State* L1 = L;
        if (lua_type(L, 1) == LUA_TTHREAD)
        {
            arg = 1;
            L1 = lua_tothread(L, 1);
        }
        int level = (lua_type(L, arg + 2) == LUA_TNUMBER) ? (int)lua_tointeger(L, arg + 2) : (L == L1) ? 1 : 0;
        if (lua_gettop(L) > arg && !lua_isstring(L, arg + 1))
            return;

        bool first_part = true;
        lua_Debug ar;
        while (lua_getstack(L1, level++, &ar))
        {
            if (level > FIRST_LEVELS + 1 && first_part)
            {
                // No more than LAST_LEVELS further levels: keep going; otherwise jump to the last ones.
                if (!lua_getstack(L1, level + LAST_LEVELS, &ar))
                    level--;
                else
                {
                    if (on_skip)
                        on_skip(ctx);
                    while (lua_getstack(L1, level + LAST_LEVELS, &ar))
                        level++;
                }
                first_part = false;
                continue;
            }
            lua_getinfo(L1, infostring, &ar);
            callback(L, &ar, ctx);
        }
    }

    void GetLuaTraceback(lua_State* L, const char* infostring,
                         void (*callback)(lua_State* L, lua_Debug* entry, void* ctx), void* ctx)
    {
        WalkLuaStack(L, infostring, callback, 0, ctx);
    }

    int WriteLuaTracebackEntry(lua_Debug* entry, char* buffer, uint32_t buffer_size)
    {
        if (*entry->namewhat != '\0')
            return zvSnPrintf(buffer, buffer_size, "  %s:%d: in function %s\n", entry->short_src,
                              entry->currentline, entry->name);
        if (*entry->what == 'm')
            return zvSnPrintf(buffer, buffer_size, "  %s:%d: in main chunk\n", entry->short_src, entry->currentline);
        if (*entry->what == 'C' || *entry->what == 't')
            return zvSnPrintf(buffer, buffer_size, "  %s:%d: ?\n", entry->short_src, entry->currentline);
        return zvSnPrintf(buffer, buffer_size, "  %s:%d: in function <%s:%d>\n", entry->short_src,
                          entry->currentline, entry->short_src, entry->linedefined);
    }

    // Appends `text` of `length` characters, or stops the writer for good when it does not fit.
    static void AppendTraceback(LuaCallstackCtx* ctx, int length)
    {
        if (length < 0 || (uint32_t)length >= ctx->m_BufferSize)
        {
            // The cut line stays in the buffer; nothing more is appended after it.
            ctx->m_Buffer += ctx->m_BufferSize > 0 ? strlen(ctx->m_Buffer) : 0;
            ctx->m_BufferSize = 0;
            return;
        }
        ctx->m_Buffer += length;
        ctx->m_BufferSize -= length;
    }

    static void WriteTracebackHeading(LuaCallstackCtx* ctx)
    {
        if (!ctx->m_First)
            return;
        ctx->m_First = false;
        if (ctx->m_BufferSize > 0)
            AppendTraceback(ctx, zvSnPrintf(ctx->m_Buffer, ctx->m_BufferSize, "stack traceback:\n"));
    }

    static void TracebackEntryCallback(lua_State* L, lua_Debug* entry, void* user_ctx)
    {
        LuaCallstackCtx* ctx = (LuaCallstackCtx*)user_ctx;
        WriteTracebackHeading(ctx);
        if (ctx->m_BufferSize == 0)
            return;
        AppendTraceback(ctx, WriteLuaTracebackEntry(entry, ctx->m_Buffer, ctx->m_BufferSize));
    }

    static void TracebackSkipCallback(void* user_ctx)
    {
        LuaCallstackCtx* ctx = (LuaCallstackCtx*)user_ctx;
        WriteTracebackHeading(ctx);
        if (ctx->m_BufferSize == 0)
            return;
        AppendTraceback(ctx, zvSnPrintf(ctx->m_Buffer, ctx->m_BufferSize, "\n\t..."));
    }

    int BacktraceErrorHandler(lua_State* L)
    {
        if (!lua_isstring(L, 1))
            return 1; // tables, nil and the like pass through unchanged

        char buffer[TRACEBACK_BUFFER_SIZE];
        buffer[0] = 0;
        LuaCallstackCtx ctx;
        ctx.m_First = true;
        ctx.m_Buffer = buffer;
        ctx.m_BufferSize = sizeof(buffer);
        WalkLuaStack(L, "Sln", TracebackEntryCallback, TracebackSkipCallback, &ctx);

        lua_createtable(L, 0, 2);
        lua_pushvalue(L, 1);
        lua_setfield(L, -2, "error");
        lua_pushstring(L, buffer);
        lua_setfield(L, -2, "traceback");
        return 1;
    }

    // ---- Protected call ----------------------------------------------------------------------------

    // Reads the error text and traceback from the error value on top (left in place). An error value
    // that is not the handler's table (a table thrown by the script, a failure inside the handler)
    // gets a placeholder or its own text. Everything is read raw: this runs outside any protected
    // call, where a metamethod that raises would end the process.
    static void GetErrorTexts(lua_State* L, const char** out_error, const char** out_traceback)
    {
        *out_error = "(error object is not a string)";
        *out_traceback = "";
        int top = lua_gettop(L);
        if (lua_type(L, top) == LUA_TTABLE)
        {
            lua_pushstring(L, "error");
            lua_rawget(L, top);
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
                *out_error = lua_tostring(L, -1);   // a number becomes its text in its own slot
            lua_pushstring(L, "traceback");
            lua_rawget(L, top);
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
                *out_traceback = lua_tostring(L, -1);
        }
        else if (lua_isstring(L, top))
            *out_error = lua_tostring(L, top);
        // The texts live in the error value (or the two slots above it) until the caller resets the top.
    }

    // Pushes the message handler. It is made once per Lua state and kept in a registry slot: a new C
    // function for every call would allocate, and its garbage makes the collector run between script
    // callbacks. Scripts can reach the registry through the debug library, so the cached value is
    // used only while it still is the handler; anything else is replaced.
    void PushErrorHandler(lua_State* L)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_SLOT_ERROR_HANDLER);
        if (lua_tocfunction(L, -1) == BacktraceErrorHandler)
            return;
        lua_pop(L, 1);
        lua_pushcfunction(L, BacktraceErrorHandler);
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_SLOT_ERROR_HANDLER);
    }

    static int PCallInternal(lua_State* L, int nargs, int nresult, bool in_error_handler);

    // Logs the failure of a protected call and calls the game's error hook. The error value is on top
    // and goes, with everything pushed here, before returning. Kept out of line so that the calls
    // themselves stay small.
    static __attribute__((noinline)) void ReportError(lua_State* L, int ret, bool in_error_handler)
    {
        int base = lua_gettop(L) - 1;
        if (ret == LUA_ERRMEM)
        {
            ZV_LOG_ERROR("Lua memory allocation error.");
            lua_settop(L, base);
            return;
        }

        const char* error = 0;
        const char* traceback = 0;
        GetErrorTexts(L, &error, &traceback);
        if (in_error_handler)
        {
            ZV_LOG_ERROR("In error handler: %s%s", error, traceback);
            lua_settop(L, base);
            return;
        }
        ZV_LOG_ERROR("%s\n%s", error, traceback);

        // Raw, for the same reason: a script may have replaced debug or given _G a metatable.
        lua_pushstring(L, "debug");
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_type(L, -1) == LUA_TTABLE)
        {
            lua_pushstring(L, "__error_handler");
            lua_rawget(L, -2);
            if (lua_isfunction(L, -1))
            {
                lua_pushstring(L, "lua");
                lua_pushstring(L, error);
                lua_pushstring(L, traceback);
                PCallInternal(L, 3, 0, true);
            }
            else if (!lua_isnil(L, -1))
                ZV_LOG_ERROR("Registered error handler is not a function");
        }
        lua_settop(L, base);
    }

    static int PCallInternal(lua_State* L, int nargs, int nresult, bool in_error_handler)
    {
        int function_index = lua_gettop(L) - nargs;
        PushErrorHandler(L);
        lua_insert(L, function_index);
        int ret = lua_pcall(L, nargs, nresult, function_index);
        lua_remove(L, function_index);
        if (ret != 0)
            ReportError(L, ret, in_error_handler);
        return ret;
    }

    int PCall(lua_State* L, int nargs, int nresult)
    {
        return PCallInternal(L, nargs, nresult, false);
    }

    int PCallWithHandler(lua_State* L, int nargs, int nresult, int handler_index)
    {
        int ret = lua_pcall(L, nargs, nresult, handler_index);
        if (ret != 0)
            ReportError(L, ret, false);
        return ret;
    }

    // ---- Stack guard -------------------------------------------------------------------------------

    LuaStackCheck::LuaStackCheck(lua_State* L, int diff, const char* filename, int linenumber)
    : m_L(L)
    , m_Filename(filename)
    , m_Linenumber(linenumber)
    , m_Top(lua_gettop(L))
    , m_Diff(diff)
    {
        if (!(m_Diff >= -m_Top))
        {
            ZV_LOG_ERROR("%s:%d: LuaStackCheck: m_Diff >= -m_Top == false (m_Diff: %d, m_Top: %d)", m_Filename,
                         m_Linenumber, m_Diff, m_Top);
            assert(m_Diff >= -m_Top);
        }
    }

    LuaStackCheck::~LuaStackCheck()
    {
        if (m_Diff != DIFF_ERROR_RAISED)
            Verify(m_Diff);
    }

    void LuaStackCheck::Verify(int diff)
    {
        int expected = m_Top + diff;
        int actual = lua_gettop(m_L);
        if (expected != actual)
        {
            ZV_LOG_ERROR("%s:%d: LuaStackCheck: Unbalanced Lua stack, expected (%d), actual (%d)", m_Filename,
                         m_Linenumber, expected, actual);
            assert(expected == actual);
        }
    }

    int LuaStackCheck::Error(const char* format, ...)
    {
        Verify(0);
        char message[1024];
        va_list args;
        va_start(args, format);
        zvVsnPrintf(message, sizeof(message), format, args);
        va_end(args);
        luaL_where(m_L, 1);
        lua_pushstring(m_L, message);
        lua_concat(m_L, 2);
        m_Diff = DIFF_ERROR_RAISED;
        lua_error(m_L);
        __builtin_unreachable();
    }
}
