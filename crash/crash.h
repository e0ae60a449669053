// Crash reporting: a fixed-size record of the application's state, kept in memory from start-up and
// written to a dump file when the process receives a fatal signal (or when a script asks for one).
//
// Lifecycle, in call order:
//   Init(version, hash)   once per process, before the first engine: finds the dump path in the
//                         application support directory, fills the system fields, records the
//                         executable modules and installs the handler for SIGSEGV, SIGBUS, SIGTRAP,
//                         SIGILL and SIGABRT;
//   SetUserField ...      while the game runs;
//   WriteDump()           writes the live record now (signal number 57005), the process goes on;
//   on a fatal signal     the handler restores the signal's previous action, takes the module list
//                         anew, writes the record with the signal number, adds the back trace and
//                         the extra text of the callback (each written again once it is there) and
//                         raises the signal again so that the previous action ends the process;
//   LoadPrevious()        at the next start: reads the dump a crash left behind into the previous
//                         record and gives handle 1; the readers take that handle; Release clears it.
//
// The handler allocates nothing and takes no lock of its own: every path and the system fields are
// ready before a signal can arrive; it reads /proc/self/maps, formats with its own code and writes
// with write(2); the unwinder was primed at Init and finds its tables without the loader's lock.
// Symbol lines in the dump name each address as module and offset from the module's load base, as
// `addr2line -e MODULE OFFSET` takes them. The back trace (the unwinder's tables, which machine code
// from a JIT lacks) and the extra-info callback run as guarded steps: a fault or abort() inside one
// ends that step only, and the dump already on disc keeps what came before it.
//
// The dump file is little-endian with 64-bit pointers: an 8-byte header {VERSION, sizeof(AppState)} and
// the AppState record, 51152 bytes in all. Main thread only, but for the handler, which runs on whichever
// thread faults and locks nothing.
#ifndef CRASH_CRASH_H
#define CRASH_CRASH_H

#include <stdint.h>

namespace zvCrash
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_PARAM = 1,
    };

    enum SysField
    {
        SYSFIELD_ENGINE_VERSION = 0,
        SYSFIELD_ENGINE_HASH = 1,
        SYSFIELD_DEVICE_MODEL = 2,
        SYSFIELD_MANUFACTURER = 3,
        SYSFIELD_SYSTEM_NAME = 4,
        SYSFIELD_SYSTEM_VERSION = 5,
        SYSFIELD_LANGUAGE = 6,
        SYSFIELD_DEVICE_LANGUAGE = 7,
        SYSFIELD_TERRITORY = 8,
        SYSFIELD_ANDROID_BUILD_FINGERPRINT = 9,
        SYSFIELD_MAX = 10,
    };

    typedef int HDump;  // 1: the loaded previous dump; 0: none

    // Signal number of a dump written on request.
    static const int SIGNUM_WRITE_DUMP = 57005;

    struct AppStateHeader
    {
        uint32_t version;
        uint32_t struct_size;
    };

    struct AppState
    {
        static const uint32_t VERSION = 2;
        static const uint32_t MODULES_MAX = 128;
        static const uint32_t MODULE_NAME_SIZE = 64;
        static const uint32_t PTRS_MAX = 64;
        static const uint32_t USERDATA_SLOTS = 32;
        static const uint32_t USERDATA_SIZE = 256;
        static const uint32_t EXTRA_MAX = 32768;
        static const uint32_t FILEPATH_MAX = 1024;

        char     m_EngineVersion[32];
        char     m_EngineHash[128];
        char     m_DeviceModel[32];
        char     m_Manufacturer[32];
        char     m_SystemName[32];
        char     m_SystemVersion[32];
        char     m_Language[8];
        char     m_DeviceLanguage[16];
        char     m_Territory[8];
        char     m_AndroidBuildFingerprint[128];  // always empty on this platform
        char     m_UserData[USERDATA_SLOTS][USERDATA_SIZE];
        char     m_ModuleName[MODULES_MAX][MODULE_NAME_SIZE];
        uint64_t m_ModuleAddr[MODULES_MAX];
        int32_t  m_Signum;
        uint32_t m_PtrCount;
        uint64_t m_Ptr[PTRS_MAX];
        char     m_Extra[EXTRA_MAX];
    };

    // Writes extra text at `buffer` (at most `size` bytes with its terminator). Runs inside the signal
    // handler, as a guarded step: it should lock and allocate nothing; a fault inside it loses only
    // its own text.
    typedef void (*FCrashExtraInfoCallback)(void* context, char* buffer, uint32_t size);

    void Init(const char* version, const char* hash);
    bool IsInitialized();

    void SetEnabled(bool enable);
    bool IsEnabled();

    void SetExtraInfoCallback(FCrashExtraInfoCallback callback, void* context);
    void SetFilePath(const char* path);
    const char* GetFilePath();

    Result SetUserField(uint32_t index, const char* value);

    void  WriteDump();
    HDump LoadPrevious();
    void  Release(HDump handle);
    void  Purge();

    bool IsValidHandle(HDump handle);

    // Readers: null or 0 for an invalid handle or an index out of range.
    const char* GetExtraData(HDump handle);
    int         GetSignum(HDump handle);
    const char* GetSysField(HDump handle, SysField field);
    const char* GetUserField(HDump handle, uint32_t index);
    uint32_t    GetBacktraceAddrCount(HDump handle);
    void*       GetBacktraceAddr(HDump handle, uint32_t index);
    const char* GetModuleName(HDump handle, uint32_t index);
    void*       GetModuleAddr(HDump handle, uint32_t index);
}

#endif
