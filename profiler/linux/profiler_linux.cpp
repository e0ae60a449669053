// CPU and memory sampling from /proc.
#define ZV_LOG_DOMAIN "PROFILER"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "profiler/profiler_ext.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

namespace zvProfilerExt
{
    struct CpuSampling
    {
        bool     m_Enabled;
        uint64_t m_LastTime;        // microseconds, 0 before the first sample
        long     m_LastTotalTicks;
        long     m_LastProcessTicks;
        double   m_Usage;
    };

    static CpuSampling g_CpuSampling = { true, 0, 0, 0, 0.0 };

    static const double MIN_SAMPLE_INTERVAL = 0.25; // seconds

    void ResetCpuSampling()
    {
        CpuSampling reset = { true, 0, 0, 0, 0.0 };
        g_CpuSampling = reset;
    }

    // The beginning of a /proc file (all that the parsers need), terminated; false when it cannot be
    // opened.
    static bool ReadProcFile(const char* path, char* buffer, size_t size)
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        size_t length = 0;
        while (length + 1 < size)
        {
            ssize_t n = read(fd, buffer + length, size - 1 - length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            length += (size_t)n;
        }
        close(fd);
        buffer[length] = 0;
        return true;
    }

    bool ParseTotalCpuTicks(const char* text, long* out_ticks)
    {
        long value;
        int  used = 0;
        if (sscanf(text, "cpu %ld%n", &value, &used) != 1)
            return false;
        long total = value;
        const char* p = text + used;
        // The numbers of the first line only.
        while (*p != '\n' && sscanf(p, "%ld%n", &value, &used) == 1)
        {
            total += value;
            p += used;
        }
        *out_ticks = total;
        return true;
    }

    bool ParseProcessCpuTicks(const char* text, long* out_ticks)
    {
        // pid (comm) state ppid ...: after the name come field 3 (state) to field 13, then utime and
        // stime.
        const char* name_end = strrchr(text, ')');
        if (!name_end)
            return false;
        long user_ticks, system_ticks;
        if (sscanf(name_end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &user_ticks, &system_ticks) != 2)
            return false;
        *out_ticks = user_ticks + system_ticks;
        return true;
    }

    bool ParseResidentPages(const char* text, long* out_pages)
    {
        long size, resident;
        if (sscanf(text, "%ld %ld", &size, &resident) != 2)
            return false;
        *out_pages = resident;
        return true;
    }

    typedef bool (*FParse)(const char* text, long* out_value);

    // The value `parse` reads from the file at `path`; 0 with an error line when the file cannot be
    // opened (then *opened is false) or parsed.
    static long ReadProcValue(const char* path, FParse parse, const char* parse_error, bool* opened)
    {
        char buffer[4096];
        *opened = ReadProcFile(path, buffer, sizeof(buffer));
        if (!*opened)
        {
            ZV_LOG_ERROR("Could not open %s", path);
            return 0;
        }
        long value;
        if (!parse(buffer, &value))
        {
            ZV_LOG_ERROR("%s", parse_error);
            return 0;
        }
        return value;
    }

    static long GetTotalCpuTicks()
    {
        bool opened;
        long ticks = ReadProcValue("/proc/stat", ParseTotalCpuTicks, "Could not parse CPU information.", &opened);
        // Without /proc/stat there is nothing to compare with, for the rest of the process.
        if (!opened)
            g_CpuSampling.m_Enabled = false;
        return ticks;
    }

    void SampleCpuUsage()
    {
        CpuSampling& sampling = g_CpuSampling;
        if (!sampling.m_Enabled)
            return;
        uint64_t now = zvTime::GetTime();
        if (sampling.m_LastTime == 0)
        {
            sampling.m_LastTime = now;
            return;
        }
        if ((now - sampling.m_LastTime) * 0.000001 <= MIN_SAMPLE_INTERVAL)
            return;
        bool opened;
        long total = GetTotalCpuTicks();
        long process = ReadProcValue("/proc/self/stat", ParseProcessCpuTicks, "Could not parse process CPU information.", &opened);
        if ((double)total - sampling.m_LastTotalTicks > 0.0)
            sampling.m_Usage = ((double)process - sampling.m_LastProcessTicks) / ((double)total - sampling.m_LastTotalTicks);
        sampling.m_LastTotalTicks = total;
        sampling.m_LastProcessTicks = process;
        sampling.m_LastTime = now;
    }

    double GetCpuUsage()
    {
        return g_CpuSampling.m_Usage;
    }

    uint64_t GetMemoryUsage()
    {
        bool opened;
        long pages = ReadProcValue("/proc/self/statm", ParseResidentPages, "Could not parse memory information.", &opened);
        long page_size = sysconf(_SC_PAGESIZE);
        return pages > 0 && page_size > 0 ? (uint64_t)pages * (uint64_t)page_size : 0;
    }
}
