// The process's render profile, the engine's entry points and the `profiler` Lua module.
#define ZV_LOG_DOMAIN "PROFILER"

#include "profiler/profiler.h"

#include "profiler/profiler_ext.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/log.h"

// The Lua headers declare C functions without giving them C linkage themselves; included as C++
// their names would be mangled and not link.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace zvProfiler
{
    // Read when EnableProfiler creates a profile, as is gMaxRecordedFrames. A later change does
    // not reach a profile that already exists here.
    uint32_t                        gUpdateFrequency = 60;
    // Null while the on-screen profiler is off. EnableProfiler creates and deletes it, and the
    // module functions that use it test it first.
    zvProfileRender::HRenderProfile gRenderProfile = 0;
    bool                            g_TrackCpuUsage = false;
    uint32_t                        gMaxRecordedFrames = zvProfileRender::DEFAULT_MAX_RECORDED_FRAMES;

    void SetUpdateFrequency(uint32_t frequency)
    {
        gUpdateFrequency = frequency;
    }

    // Repeating the current state does nothing, so enabling twice keeps the existing profile and
    // its recording. If creation fails the pointer stays null and a later call tries again.
    void EnableProfiler(bool enable)
    {
        if (enable && !gRenderProfile)
        {
            gRenderProfile = zvProfileRender::NewRenderProfile((float)gUpdateFrequency, gMaxRecordedFrames);
            if (!gRenderProfile)
                ZV_LOG_ERROR("Out of memory for the on-screen profiler");
        }
        else if (!enable && gRenderProfile)
        {
            zvProfileRender::DeleteRenderProfile(gRenderProfile);
            gRenderProfile = 0;
        }
    }

    void ToggleProfiler()
    {
        EnableProfiler(gRenderProfile == 0);
    }

    // ---- The `profiler` module --------------------------------------------------------------------

    static bool CheckBoolean(lua_State* L, int index, zvScript::LuaStackCheck& zv_lua_stack_check)
    {
        // Only a real boolean passes. lua_toboolean alone would turn the number 0 into true and a
        // forgotten argument into false.
        if (!lua_isboolean(L, index))
            ZV_LUA_ERROR("Invalid parameter, expected a boolean but got a %s", luaL_typename(L, index));
        return lua_toboolean(L, index) != 0;
    }

    static int Profiler_GetMemoryUsage(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        // Pushed as a lua_Number because a lua_Integer can be as narrow as 32 bits, too small for
        // large byte counts.
        lua_pushnumber(L, (lua_Number)zvProfilerExt::GetMemoryUsage());
        return 1;
    }

    // Returns the stored result and takes no sample itself, so the value moves only when
    // SampleCpuUsage runs. On Linux it is a share of the ticks of all processors: one busy core
    // out of four gives about 0.25.
    static int Profiler_GetCpuUsage(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        lua_pushnumber(L, zvProfilerExt::GetCpuUsage());
        return 1;
    }

    static int Profiler_EnableUI(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        // The checker variable is declared by ZV_LUA_STACK_CHECK, which therefore has to come
        // before this call.
        EnableProfiler(CheckBoolean(L, 1, zv_lua_stack_check));
        return 0;
    }

    // With the profiler off this returns without looking at the argument, and the mode is not
    // remembered: a script has to enable the profiler first. The view mode and wait setters work
    // the same way.
    static int Profiler_SetUIMode(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        if (gRenderProfile)
            zvProfileRender::SetMode(gRenderProfile, (zvProfileRender::ProfilerMode)luaL_checkinteger(L, 1));
        return 0;
    }

    static int Profiler_SetUIViewMode(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        if (gRenderProfile)
            zvProfileRender::SetViewMode(gRenderProfile, (zvProfileRender::ProfilerViewMode)luaL_checkinteger(L, 1));
        return 0;
    }

    static int Profiler_SetUIVSyncWaitVisible(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        if (gRenderProfile)
            zvProfileRender::SetWaitTime(gRenderProfile, CheckBoolean(L, 1, zv_lua_stack_check));
        return 0;
    }

    // Gives 0 both for an empty recording and while the profiler is off.
    static int Profiler_RecordedFrameCount(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        lua_pushinteger(L, gRenderProfile ? (lua_Integer)zvProfileRender::GetRecordedFrameCount(gRenderProfile) : 0);
        return 1;
    }

    // The integer field `name` of the table at index 1, `default_value` when absent.
    static lua_Integer OptIntegerField(lua_State* L, const char* name, lua_Integer default_value)
    {
        lua_getfield(L, 1, name);
        lua_Integer value = luaL_optinteger(L, lua_gettop(L), default_value);
        // The value is already copied to C, and popping the field keeps the stack level for the
        // caller's check of 0 results.
        lua_pop(L, 1);
        return value;
    }

    // A nonzero distance wins over frame: { distance = -1, frame = 5 } steps by -1 and ignores the
    // 5. A distance of 0 counts as absent, and -1 marks a missing frame, so passing it explicitly
    // raises the same error.
    static int Profiler_ViewRecordedFrame(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        if (!gRenderProfile)
            return 0;
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_Integer distance = OptIntegerField(L, "distance", 0);
        lua_Integer frame = OptIntegerField(L, "frame", -1);
        if (distance != 0)
        {
            // Any script value: far beyond every recording, but clear of int overflow.
            const lua_Integer limit = 1 << 30;
            // A distance of 5000000000 becomes 1073741824, where the cast to int alone would
            // change it to an unrelated number.
            distance = distance < -limit ? -limit : distance > limit ? limit : distance;
            zvProfileRender::AdjustShownFrame(gRenderProfile, (int)distance);
            return 0;
        }
        if (frame == -1)
            ZV_LUA_ERROR("'distance' or 'frame' must be given in properties table");
        lua_Integer count = zvProfileRender::GetRecordedFrameCount(gRenderProfile);
        // Tested before the range, which would otherwise be reported as 1 to 0.
        if (count == 0)
            ZV_LUA_ERROR("The profiler recording buffer is empty");
        if (frame < 1 || frame > count)
            ZV_LUA_ERROR("Frame index is out of range, valid range is %d to %d", 1, (int)count);
        // Scripts count frames from 1 and the profile from 0, so frames 1 to count become 0 to
        // count - 1. The range check above also ensures that the value fits an int.
        zvProfileRender::ShowRecordedFrame(gRenderProfile, (int)(frame - 1));
        return 0;
    }

    // luaL_register reads entries until a null name, so the last one must stay at the end.
    static const luaL_Reg PROFILER_FUNCTIONS[] = {
        { "get_memory_usage", Profiler_GetMemoryUsage },
        { "get_cpu_usage", Profiler_GetCpuUsage },
        { "enable_ui", Profiler_EnableUI },
        { "set_ui_mode", Profiler_SetUIMode },
        { "set_ui_view_mode", Profiler_SetUIViewMode },
        { "set_ui_vsync_wait_visible", Profiler_SetUIVSyncWaitVisible },
        { "recorded_frame_count", Profiler_RecordedFrameCount },
        { "view_recorded_frame", Profiler_ViewRecordedFrame },
        { 0, 0 },
    };

    struct Constant
    {
        const char* m_Name;
        int         m_Value;
    };

    // The values come straight from the enums that the mode setters cast their integer argument
    // to, so scripts and engine agree on them.
    static const Constant PROFILER_CONSTANTS[] = {
        { "MODE_RUN", zvProfileRender::PROFILER_MODE_RUN },
        { "MODE_PAUSE", zvProfileRender::PROFILER_MODE_PAUSE },
        { "MODE_SHOW_PEAK_FRAME", zvProfileRender::PROFILER_MODE_SHOW_PEAK_FRAME },
        { "MODE_RECORD", zvProfileRender::PROFILER_MODE_RECORD },
        { "VIEW_MODE_FULL", zvProfileRender::PROFILER_VIEW_MODE_FULL },
        { "VIEW_MODE_MINIMIZED", zvProfileRender::PROFILER_VIEW_MODE_MINIMIZED },
    };

    // luaL_register leaves the module table on the stack. Each constant is pushed above it, which
    // puts the table at -2 for lua_setfield, and the final pop restores the level the stack check
    // expects.
    void OpenProfilerModule(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        luaL_register(L, "profiler", PROFILER_FUNCTIONS);
        for (const Constant& constant : PROFILER_CONSTANTS)
        {
            lua_pushinteger(L, constant.m_Value);
            lua_setfield(L, -2, constant.m_Name);
        }
        lua_pop(L, 1);
    }
}
