// The on-screen profiler of the process: the one render profile (null while the profiler is off), the
// frame rate new ones are made with, and the entry points the engine calls. The native extension
// "Profiler" (profiler_extension.cpp) opens the `profiler` Lua module in every Lua state and feeds the
// process's CPU and memory figures (profiler/profiler_ext.h) into profiler counters.
//
// Main thread only.
#ifndef PROFILER_PROFILER_H
#define PROFILER_PROFILER_H

#include <stdint.h>

#include "profiler/render_profile.h"

struct lua_State;

namespace zvProfiler
{
    extern uint32_t                        gUpdateFrequency;    // 60 at start
    extern zvProfileRender::HRenderProfile gRenderProfile;
    extern bool                            g_TrackCpuUsage;
    // Cap of a recording ("profiler.max_recorded_frames"), given to new render profiles.
    extern uint32_t                        gMaxRecordedFrames;

    // A running profiler keeps the rate it was made with.
    void SetUpdateFrequency(uint32_t frequency);
    // Deletes the render profile when there is one, else makes one ("toggle_profile").
    void ToggleProfiler();
    // enable_ui: makes the render profile when there is none / deletes it when there is one.
    void EnableProfiler(bool enable);

    // Opens the `profiler` module in L (the module table is popped again).
    void OpenProfilerModule(lua_State* L);
}

#endif
