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
    extern uint64_t                g_ModuleBase[AppState::MODULES_MAX];

    // Adds the back trace, the symbol lines and the extra text to the live record and writes the dump to
    // g_FilePath, then prints the trace. `in_signal`: called from the signal handler (no logging, no
    // stdio, no allocation): the module list is taken anew, the record without a back trace is written
    // first, and the back trace and the extra text are each added in a guarded step and written again.
    void OnCrash(int signum, bool in_signal);

    // How WriteCrash opens the file and whether it logs its success.
    enum WriteFlags
    {
        WRITE_REWRITE = 1,  // overwrite a whole dump of this crash in place (else create or truncate;
                            // a failed write then deletes the partial file)
        WRITE_ANNOUNCE = 2, // log "Successfully wrote Crashdump to file: ..."
    };

    // Writes header and record to `path`.
    bool WriteCrash(const char* path, const AppState* record, bool in_signal, uint32_t flags);

    // "0x<address> <module>+0x<offset>" (or "?" when no recorded module holds the address) into `out`;
    // the offset is from the module's load base, as addr2line takes it. Returns the length, 0 when it
    // does not fit. Async-signal-safe.
    uint32_t FormatSymbolLine(const AppState* record, const uint64_t* module_end, const uint64_t* module_base,
                              uint64_t address, char* out, uint32_t out_size);

    // One line of a memory map (/proc/self/maps, or a mapping line of smaps).
    struct MapsLine
    {
        uint64_t    m_Start;
        uint64_t    m_End;
        uint64_t    m_Offset;     // in the file
        bool        m_Readable;
        bool        m_Executable;
        const char* m_Name;       // the path without its leading "/", or null for anonymous memory
    };
    bool ParseMapsLine(const char* line, MapsLine* out);

    // The load bias of an ELF file whose first mapping (file offset 0) spans [first_start, first_end):
    // its address minus the first loadable segment's page. Reads the mapped header only; the mapping's
    // start when the header is not an ELF file's.
    uint64_t LoadBias(uint64_t first_start, uint64_t first_end);

    // Reads the executable file mappings of `maps_path` into the live record's module list (and the
    // ends and bases beside it) with open/read alone; false when the file cannot be opened, the list
    // then unchanged.
    bool RecordModules(const char* maps_path);

    void WriteText(int fd, const char* text);

    // Platform: signal handlers, guarded steps, back traces.
    void     PrepareBacktrace();
    void     InstallHandlers();
    // Runs step(context) with the fatal signals caught for this thread: a fault or abort() inside it
    // returns false instead of ending the process. Async-signal-safe; the handler's own signal is
    // unblocked for the step.
    bool     RunGuarded(void (*step)(void* context), void* context);
    // Stores return addresses from the caller outwards, counting each in *count as it is stored (so a
    // fault part way keeps what was found); returns the count.
    uint32_t CaptureBacktrace(uint64_t* addresses, uint32_t max, volatile uint32_t* count);
}

#endif
