// Registers the native extension "Profiler" at program load. Per Lua state it opens the `profiler`
// module; every update it samples the process's CPU use (while tracking is on) and, in debug mode, feeds
// the counters "CPU Usage" and "Mem Usage (Kb)". Built as an object library that executables link,
// since nothing names this file and a static library would drop it.
#include "profiler/profiler.h"
#include "profiler/profiler_ext.h"
#include "zvlib/profile.h"
#include "zvsdk/extension/extension.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/log.h"

namespace zvProfiler
{
    static zvExtension::Result AppInitializeProfilerExtension(zvExtension::AppParams* params)
    {
        (void)params;
        return zvExtension::RESULT_OK;
    }

    static zvExtension::Result AppFinalizeProfilerExtension(zvExtension::AppParams* params)
    {
        (void)params;
        return zvExtension::RESULT_OK;
    }

    static zvExtension::Result InitializeProfilerExtension(zvExtension::Params* params)
    {
        g_TrackCpuUsage = zvLib::IsDebugMode();
        if (params->m_ConfigFile)
        {
            if (zvConfigFile::GetInt(params->m_ConfigFile, "profiler.track_cpu", 0) == 1)
                g_TrackCpuUsage = true;
            int32_t max_frames = zvConfigFile::GetInt(params->m_ConfigFile, "profiler.max_recorded_frames",
                                                      (int32_t)zvProfileRender::DEFAULT_MAX_RECORDED_FRAMES);
            gMaxRecordedFrames = max_frames > 0 ? (uint32_t)max_frames : 0;
        }
        OpenProfilerModule(params->m_L);
        return zvExtension::RESULT_OK;
    }

    static zvExtension::Result FinalizeProfilerExtension(zvExtension::Params* params)
    {
        (void)params;
        EnableProfiler(false);
        return zvExtension::RESULT_OK;
    }

    static zvExtension::Result UpdateProfilerExtension(zvExtension::Params* params)
    {
        (void)params;
        if (g_TrackCpuUsage)
            zvProfilerExt::SampleCpuUsage();
        if (zvLib::IsDebugMode())
        {
            static uint32_t cpu_counter = zvProfile::INVALID_INDEX;
            static uint32_t memory_counter = zvProfile::INVALID_INDEX;
            if (cpu_counter == zvProfile::INVALID_INDEX)
                cpu_counter = zvProfile::AllocateCounter("CPU Usage");
            if (memory_counter == zvProfile::INVALID_INDEX)
                memory_counter = zvProfile::AllocateCounter("Mem Usage (Kb)");
            if (cpu_counter != zvProfile::INVALID_INDEX)
                zvProfile::AddCounterIndex(cpu_counter, (uint32_t)(zvProfilerExt::GetCpuUsage() * 100.0));
            if (memory_counter != zvProfile::INVALID_INDEX)
                zvProfile::AddCounterIndex(memory_counter, (uint32_t)(zvProfilerExt::GetMemoryUsage() >> 10));
        }
        return zvExtension::RESULT_OK;
    }

    alignas(zvExtension::Desc) static char g_ProfilerExtensionDesc[sizeof(zvExtension::Desc)];

    struct ProfilerExt
    {
        ProfilerExt()
        {
            zvExtension::Register((zvExtension::Desc*)g_ProfilerExtensionDesc, sizeof(g_ProfilerExtensionDesc),
                                  "Profiler", AppInitializeProfilerExtension, AppFinalizeProfilerExtension,
                                  InitializeProfilerExtension, FinalizeProfilerExtension, UpdateProfilerExtension, 0);
        }
    };
    static ProfilerExt g_ProfilerExt;
}
