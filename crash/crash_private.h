// What the crash record code and the platform's signal handling share.
#ifndef CRASH_CRASH_PRIVATE_H
#define CRASH_CRASH_PRIVATE_H

#include <stdint.h>

#include "crash/crash.h"

namespace zvCrash
{
    extern AppState                g_AppState;
    extern AppState                g_PreviousAppState;
    extern char                    g_FilePath[AppState::FILEPATH_MAX];
    extern char                    g_FilePathDefault[AppState::FILEPATH_MAX];
    extern bool                    g_CrashDumpEnabled;
    extern volatile bool           g_HandlerEnabled;
    extern FCrashExtraInfoCallback g_CrashExtraInfoCallback;
    extern void*                   g_CrashExtraInfoCallbackCtx;
    extern uint64_t                g_ModuleEnd[AppState::MODULES_MAX];

    // Adds the back trace, the symbol lines and the extra text to the live record, writes the dump to
    // g_FilePath and prints the trace. `in_signal`: called from the signal handler (no logging, no stdio).
    void OnCrash(int signum, bool in_signal);

    // Writes header and record to `path`; a failed write deletes the partial file.
    bool WriteCrash(const char* path, const AppState* record, bool in_signal);

    // "0x<address> <module>+0x<offset>" (or "?" when no recorded module holds the address) into `out`;
    // returns its length, 0 when it does not fit. Async-signal-safe.
    uint32_t FormatSymbolLine(const AppState* record, const uint64_t* module_end, uint64_t address, char* out,
                              uint32_t out_size);

    // One line of the process's memory map: true for an executable mapping of a file.
    bool ParseModuleLine(const char* line, uint64_t* start, uint64_t* end, const char** name);

    void WriteText(int fd, const char* text);

    // Platform: signal handlers, back traces.
    void     PrepareBacktrace();
    void     InstallHandlers();
    uint32_t CaptureBacktrace(uint64_t* addresses, uint32_t max);
    void     PrintBacktraceSymbols(const uint64_t* addresses, uint32_t count, int fd);
}

#endif
