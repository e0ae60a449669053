// CPU and memory figures of the process, read from the Linux /proc files.
//
// SampleCpuUsage is called every update while CPU tracking is on: the first call only notes the time,
// later ones (at least a quarter of a second apart) compute the process's share of all the machine's
// CPU time since the previous sample. The first share is therefore the one since the machine started.
// When /proc/stat cannot be opened sampling stops for the rest of the process.
#ifndef PROFILER_PROFILER_EXT_H
#define PROFILER_PROFILER_EXT_H

#include <stdint.h>

namespace zvProfilerExt
{
    void     SampleCpuUsage();
    double   GetCpuUsage();
    // Resident memory in bytes (a multiple of the page size), 0 when it cannot be read.
    uint64_t GetMemoryUsage();

    // The parsers behind the sampling, on the text of the files. False when the text does not hold
    // the numbers.
    // /proc/stat: the sum of the numbers of the first ("cpu") line.
    bool ParseTotalCpuTicks(const char* text, long* out_ticks);
    // /proc/<pid>/stat: user + system time. The process name in parentheses may hold spaces and ')',
    // so the fields are read after the last ')'.
    bool ParseProcessCpuTicks(const char* text, long* out_ticks);
    // /proc/<pid>/statm: the resident page count.
    bool ParseResidentPages(const char* text, long* out_pages);

    // Sampling state back to its start (enabled, no sample taken).
    void ResetCpuSampling();
}

#endif
