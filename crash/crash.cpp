// The crash record, its set-up, the dump file and the readers of the previous dump. The signal handler
// and the back trace live in linux/crash_linux.cpp.
#define ZV_LOG_DOMAIN "CRASH"

#include "crash/crash.h"
#include "crash/crash_private.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/sys.h"

namespace zvCrash
{
    static_assert(sizeof(AppStateHeader) == 8, "dump header is 8 bytes");
    static_assert(offsetof(AppState, m_UserData) == 448, "dump layout");
    static_assert(offsetof(AppState, m_ModuleName) == 8640, "dump layout");
    static_assert(offsetof(AppState, m_ModuleAddr) == 16832, "dump layout");
    static_assert(offsetof(AppState, m_Signum) == 17856, "dump layout");
    static_assert(offsetof(AppState, m_Ptr) == 17864, "dump layout");
    static_assert(offsetof(AppState, m_Extra) == 18376, "dump layout");
    static_assert(sizeof(AppState) == 51144, "dump record is 51144 bytes");

    AppState                g_AppState;
    AppState                g_PreviousAppState;
    char                    g_FilePath[AppState::FILEPATH_MAX];
    char                    g_FilePathDefault[AppState::FILEPATH_MAX];
    bool                    g_CrashDumpEnabled = true;
    volatile bool           g_HandlerEnabled = true;
    FCrashExtraInfoCallback g_CrashExtraInfoCallback = 0;
    void*                   g_CrashExtraInfoCallbackCtx = 0;
    // End of each recorded module's executable mapping, so that a back trace address can be named as
    // module and offset without looking anything up in the handler. Not part of the dump.
    uint64_t                g_ModuleEnd[AppState::MODULES_MAX];

    static void CopyField(char* dst, const char* src, uint32_t size)
    {
        memset(dst, 0, size);
        if (src)
            zvStrlCpy(dst, src, size);
    }

    // One line of /proc/self/smaps (or /proc/self/maps): an executable file mapping gives its start and
    // end address and the path without its leading "/". False for anything else.
    bool ParseModuleLine(const char* line, uint64_t* start, uint64_t* end, const char** name)
    {
        const char* dash = strchr(line, '-');
        if (!dash)
            return false;
        const char* perms = strchr(dash, ' ');
        if (!perms)
            return false;
        ++perms;
        const char* slash = strchr(perms, '/');
        if (!slash)
            return false;
        if (strnlen(perms, 4) < 4 || !memchr(perms, 'x', 4))
            return false;
        char* parse_end = 0;
        unsigned long long s = strtoull(line, &parse_end, 16);
        if (parse_end != dash)
            return false;
        unsigned long long e = strtoull(dash + 1, &parse_end, 16);
        if (parse_end != perms - 1)
            e = s;
        *start = s;
        *end = e;
        *name = slash + 1;
        return true;
    }

    static void RecordModules()
    {
        FILE* file = fopen("/proc/self/smaps", "rt");
        if (!file)
        {
            ZV_LOG_WARNING("Could not read /proc/self/smaps");
            return;
        }
        char     line[1024];
        uint32_t count = 0;
        while (count < AppState::MODULES_MAX && fgets(line, sizeof(line), file))
        {
            char* newline = strchr(line, '\n');
            if (newline)
                *newline = 0;
            uint64_t    start, end;
            const char* name;
            if (!ParseModuleLine(line, &start, &end, &name))
                continue;
            CopyField(g_AppState.m_ModuleName[count], name, AppState::MODULE_NAME_SIZE);
            g_AppState.m_ModuleAddr[count] = start;
            g_ModuleEnd[count] = end;
            ++count;
        }
        fclose(file);
    }

    void Init(const char* version, const char* hash)
    {
        g_FilePath[0] = 0;
        memset(&g_AppState, 0, sizeof(g_AppState));
        memset(g_ModuleEnd, 0, sizeof(g_ModuleEnd));

        if (zvSys::GetApplicationSupportPath("Ombrik", g_FilePathDefault, sizeof(g_FilePathDefault)) !=
                zvSys::RESULT_OK ||
            zvStrlCat(g_FilePathDefault, "/", sizeof(g_FilePathDefault)) >= sizeof(g_FilePathDefault) ||
            zvStrlCat(g_FilePathDefault, "_crash", sizeof(g_FilePathDefault)) >= sizeof(g_FilePathDefault))
        {
            g_FilePathDefault[0] = 0;
            return;
        }
        zvStrlCpy(g_FilePath, g_FilePathDefault, sizeof(g_FilePath));

        zvSys::SystemInfo info;
        zvSys::GetSystemInfo(&info);
        CopyField(g_AppState.m_DeviceModel, info.m_DeviceModel, sizeof(g_AppState.m_DeviceModel));
        CopyField(g_AppState.m_Manufacturer, info.m_Manufacturer, sizeof(g_AppState.m_Manufacturer));
        CopyField(g_AppState.m_SystemName, info.m_SystemName, sizeof(g_AppState.m_SystemName));
        CopyField(g_AppState.m_SystemVersion, info.m_SystemVersion, sizeof(g_AppState.m_SystemVersion));
        CopyField(g_AppState.m_Language, info.m_Language, sizeof(g_AppState.m_Language));
        CopyField(g_AppState.m_DeviceLanguage, info.m_DeviceLanguage, sizeof(g_AppState.m_DeviceLanguage));
        CopyField(g_AppState.m_Territory, info.m_Territory, sizeof(g_AppState.m_Territory));
        CopyField(g_AppState.m_EngineVersion, version, sizeof(g_AppState.m_EngineVersion));
        CopyField(g_AppState.m_EngineHash, hash, sizeof(g_AppState.m_EngineHash));

        // The unwinder loads its library on first use: before the module list is taken, and never in
        // the handler.
        PrepareBacktrace();
        RecordModules();
        InstallHandlers();
        g_HandlerEnabled = g_CrashDumpEnabled;
    }

    bool IsInitialized()
    {
        return g_AppState.m_EngineVersion[0] != 0;
    }

    void SetEnabled(bool enable)
    {
        g_CrashDumpEnabled = enable;
        g_HandlerEnabled = enable;
    }

    bool IsEnabled()
    {
        return g_CrashDumpEnabled;
    }

    void SetExtraInfoCallback(FCrashExtraInfoCallback callback, void* context)
    {
        g_CrashExtraInfoCallback = callback;
        g_CrashExtraInfoCallbackCtx = context;
    }

    void SetFilePath(const char* path)
    {
        zvStrlCpy(g_FilePath, path, sizeof(g_FilePath));
    }

    const char* GetFilePath()
    {
        return g_FilePath;
    }

    Result SetUserField(uint32_t index, const char* value)
    {
        if (index >= AppState::USERDATA_SLOTS)
            return RESULT_INVALID_PARAM;
        CopyField(g_AppState.m_UserData[index], value, AppState::USERDATA_SIZE);
        return RESULT_OK;
    }

    // ---- Writing ----------------------------------------------------------------------------------------

    // Plain write(2) of a whole buffer; safe inside a signal handler.
    static bool WriteAll(int fd, const void* data, size_t size)
    {
        const char* p = (const char*)data;
        while (size > 0)
        {
            ssize_t n = write(fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= (size_t)n;
        }
        return true;
    }

    void WriteText(int fd, const char* text)
    {
        WriteAll(fd, text, strlen(text));
    }

    // Inside the signal handler the logging system must not run (it formats, locks and may allocate):
    // the same line goes straight to standard error there.
    static void Report(bool in_signal, int severity, const char* text, const char* arg)
    {
        if (in_signal)
        {
            WriteText(STDERR_FILENO, severity == ZV_LOG_SEVERITY_INFO ? "INFO:CRASH: " : "ERROR:CRASH: ");
            WriteText(STDERR_FILENO, text);
            if (arg)
                WriteText(STDERR_FILENO, arg);
            WriteText(STDERR_FILENO, "\n");
            return;
        }
        bool debug_mode = zvLib::IsDebugMode();
        zvLib::SetDebugMode(true);
        if (severity == ZV_LOG_SEVERITY_INFO)
            ZV_LOG_INFO("%s%s", text, arg ? arg : "");
        else
            ZV_LOG_ERROR("%s%s", text, arg ? arg : "");
        zvLib::SetDebugMode(debug_mode);
    }

    bool WriteCrash(const char* path, const AppState* record, bool in_signal)
    {
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            Report(in_signal, ZV_LOG_SEVERITY_ERROR, "Failed to write Crashdump file.", 0);
            return false;
        }
        AppStateHeader header = { AppState::VERSION, (uint32_t)sizeof(AppState) };
        if (!WriteAll(fd, &header, sizeof(header)))
        {
            Report(in_signal, ZV_LOG_SEVERITY_ERROR, "Failed to write Crashdump header.", 0);
            close(fd);
            unlink(path);
            return false;
        }
        if (!WriteAll(fd, record, sizeof(*record)))
        {
            Report(in_signal, ZV_LOG_SEVERITY_ERROR, "Failed to write Crashdump content.", 0);
            close(fd);
            unlink(path);
            return false;
        }
        close(fd);
        Report(in_signal, ZV_LOG_SEVERITY_INFO, "Successfully wrote Crashdump to file: ", path);
        return true;
    }

    // Appends "0x<hex>" for `value` at `out`; returns the characters written (at most 18).
    static uint32_t FormatHex(char* out, uint64_t value)
    {
        char     digits[16];
        uint32_t n = 0;
        do
        {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value && n < 16);
        out[0] = '0';
        out[1] = 'x';
        for (uint32_t i = 0; i < n; ++i)
            out[2 + i] = digits[n - 1 - i];
        return n + 2;
    }

    uint32_t FormatSymbolLine(const AppState* record, const uint64_t* module_end, uint64_t address, char* out,
                              uint32_t out_size)
    {
        // Longest line: "0x" + 16 digits, " ", a name of 63, "+0x" + 16 digits.
        char     line[2 + 16 + 1 + AppState::MODULE_NAME_SIZE + 3 + 16 + 1];
        uint32_t len = FormatHex(line, address);
        int      best = -1;
        for (uint32_t i = 0; i < AppState::MODULES_MAX && record->m_ModuleAddr[i]; ++i)
        {
            uint64_t start = record->m_ModuleAddr[i];
            if (address >= start && address < module_end[i] &&
                (best < 0 || start > record->m_ModuleAddr[best]))
                best = (int)i;
        }
        line[len++] = ' ';
        if (best >= 0)
        {
            const char* name = record->m_ModuleName[best];
            uint32_t    name_len = (uint32_t)strnlen(name, AppState::MODULE_NAME_SIZE - 1);
            memcpy(line + len, name, name_len);
            len += name_len;
            line[len++] = '+';
            len += FormatHex(line + len, address - record->m_ModuleAddr[best]);
        }
        else
        {
            line[len++] = '?';
        }
        if (len + 1 > out_size)
            return 0;
        memcpy(out, line, len);
        out[len] = 0;
        return len;
    }

    void OnCrash(int signum, bool in_signal)
    {
        if (!in_signal)
        {
            fflush(stdout);
            fflush(stderr);
        }
        if (!g_HandlerEnabled)
            return;

        g_AppState.m_PtrCount = CaptureBacktrace(g_AppState.m_Ptr, AppState::PTRS_MAX);
        g_AppState.m_Signum = signum;

        // Symbol lines, each ended by "\n", cut at the last whole line that fits.
        memset(g_AppState.m_Extra, 0, sizeof(g_AppState.m_Extra));
        const uint32_t limit = AppState::EXTRA_MAX - 1;
        uint32_t       used = 0;
        for (uint32_t i = 0; i < g_AppState.m_PtrCount; ++i)
        {
            char     line[128];
            uint32_t len = FormatSymbolLine(&g_AppState, g_ModuleEnd, g_AppState.m_Ptr[i], line, sizeof(line));
            if (used + len + 1 >= limit)
            {
                Report(in_signal, ZV_LOG_SEVERITY_ERROR, "Not enough space to write entire stacktrace!", 0);
                break;
            }
            memcpy(g_AppState.m_Extra + used, line, len);
            used += len;
            g_AppState.m_Extra[used++] = '\n';
        }

        if (g_CrashExtraInfoCallback)
        {
            g_CrashExtraInfoCallback(g_CrashExtraInfoCallbackCtx, g_AppState.m_Extra + used, limit - used);
            g_AppState.m_Extra[limit] = 0;
        }

        WriteCrash(g_FilePath, &g_AppState, in_signal);

        WriteText(STDOUT_FILENO, "\n");
        WriteText(STDOUT_FILENO, g_AppState.m_Extra);
        WriteText(STDOUT_FILENO, "\n");
        if (in_signal)
            PrintBacktraceSymbols(g_AppState.m_Ptr, g_AppState.m_PtrCount, STDERR_FILENO);
    }

    void WriteDump()
    {
        if (!IsInitialized())
        {
            ZV_LOG_ERROR("Crash reporting is not initialized, no dump written.");
            return;
        }
        OnCrash(SIGNUM_WRITE_DUMP, false);
    }

    // ---- The previous dump -----------------------------------------------------------------------------

    static size_t ReadAll(int fd, void* data, size_t size)
    {
        char*  p = (char*)data;
        size_t total = 0;
        while (total < size)
        {
            ssize_t n = read(fd, p + total, size - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            total += (size_t)n;
        }
        return total;
    }

    // Text fields of a file are whatever the file says: each is cut in its last byte so that no reader
    // runs past it.
    static void TerminateTextFields(AppState* record)
    {
        char* fields[] = { record->m_EngineVersion, record->m_EngineHash, record->m_DeviceModel,
                           record->m_Manufacturer, record->m_SystemName, record->m_SystemVersion,
                           record->m_Language, record->m_DeviceLanguage, record->m_Territory,
                           record->m_AndroidBuildFingerprint };
        uint32_t sizes[] = { sizeof(record->m_EngineVersion), sizeof(record->m_EngineHash),
                             sizeof(record->m_DeviceModel), sizeof(record->m_Manufacturer),
                             sizeof(record->m_SystemName), sizeof(record->m_SystemVersion),
                             sizeof(record->m_Language), sizeof(record->m_DeviceLanguage),
                             sizeof(record->m_Territory), sizeof(record->m_AndroidBuildFingerprint) };
        for (uint32_t i = 0; i < SYSFIELD_MAX; ++i)
            fields[i][sizes[i] - 1] = 0;
        for (uint32_t i = 0; i < AppState::USERDATA_SLOTS; ++i)
            record->m_UserData[i][AppState::USERDATA_SIZE - 1] = 0;
        for (uint32_t i = 0; i < AppState::MODULES_MAX; ++i)
            record->m_ModuleName[i][AppState::MODULE_NAME_SIZE - 1] = 0;
        record->m_Extra[AppState::EXTRA_MAX - 1] = 0;
    }

    static HDump LoadPath(const char* path)
    {
        if (!path || !path[0])
            return 0;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        HDump          result = 0;
        AppStateHeader header;
        if (ReadAll(fd, &header, sizeof(header)) != sizeof(header))
        {
            ZV_LOG_ERROR("Crashdump does not contain a valid header.");
        }
        else
        {
            memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
            if (header.version != AppState::VERSION || header.struct_size != sizeof(AppState))
            {
                ZV_LOG_WARNING("Crashdump version or format does not match: Crash version: %d.%d  Tool Version: %d.%d",
                               (int)header.version, (int)header.struct_size, (int)AppState::VERSION,
                               (int)sizeof(AppState));
            }
            else if (ReadAll(fd, &g_PreviousAppState, sizeof(AppState)) != sizeof(AppState))
            {
                ZV_LOG_ERROR("Crashdump is incomplete.");
                memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
            }
            else
            {
                char extra;
                if (ReadAll(fd, &extra, 1) != 0)
                {
                    ZV_LOG_ERROR("Crashdump is larger than its format allows.");
                    memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
                }
                else
                {
                    TerminateTextFields(&g_PreviousAppState);
                    result = 1;
                }
            }
        }
        close(fd);
        return result;
    }

    HDump LoadPrevious()
    {
        HDump handle = LoadPath(g_FilePathDefault);
        if (!handle)
            handle = LoadPath(g_FilePath);
        return handle;
    }

    void Release(HDump handle)
    {
        if (handle == 1)
            memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
    }

    void Purge()
    {
        if (g_FilePath[0])
            unlink(g_FilePath);
        if (g_FilePathDefault[0])
            unlink(g_FilePathDefault);
    }

    bool IsValidHandle(HDump handle)
    {
        return handle == 1 && g_PreviousAppState.m_EngineVersion[0] != 0;
    }

    const char* GetExtraData(HDump handle)
    {
        return IsValidHandle(handle) ? g_PreviousAppState.m_Extra : 0;
    }

    int GetSignum(HDump handle)
    {
        return IsValidHandle(handle) ? g_PreviousAppState.m_Signum : 0;
    }

    const char* GetSysField(HDump handle, SysField field)
    {
        if (!IsValidHandle(handle))
            return 0;
        AppState* s = &g_PreviousAppState;
        switch (field)
        {
        case SYSFIELD_ENGINE_VERSION:            return s->m_EngineVersion;
        case SYSFIELD_ENGINE_HASH:               return s->m_EngineHash;
        case SYSFIELD_DEVICE_MODEL:              return s->m_DeviceModel;
        case SYSFIELD_MANUFACTURER:              return s->m_Manufacturer;
        case SYSFIELD_SYSTEM_NAME:               return s->m_SystemName;
        case SYSFIELD_SYSTEM_VERSION:            return s->m_SystemVersion;
        case SYSFIELD_LANGUAGE:                  return s->m_Language;
        case SYSFIELD_DEVICE_LANGUAGE:           return s->m_DeviceLanguage;
        case SYSFIELD_TERRITORY:                 return s->m_Territory;
        case SYSFIELD_ANDROID_BUILD_FINGERPRINT: return s->m_AndroidBuildFingerprint;
        default:                                 return 0;
        }
    }

    const char* GetUserField(HDump handle, uint32_t index)
    {
        if (!IsValidHandle(handle) || index >= AppState::USERDATA_SLOTS)
            return 0;
        return g_PreviousAppState.m_UserData[index];
    }

    uint32_t GetBacktraceAddrCount(HDump handle)
    {
        if (!IsValidHandle(handle))
            return 0;
        uint32_t count = g_PreviousAppState.m_PtrCount;
        return count < AppState::PTRS_MAX ? count : AppState::PTRS_MAX;
    }

    void* GetBacktraceAddr(HDump handle, uint32_t index)
    {
        if (index >= GetBacktraceAddrCount(handle))
            return 0;
        return (void*)(uintptr_t)g_PreviousAppState.m_Ptr[index];
    }

    const char* GetModuleName(HDump handle, uint32_t index)
    {
        if (!IsValidHandle(handle) || index >= AppState::MODULES_MAX)
            return 0;
        const char* name = g_PreviousAppState.m_ModuleName[index];
        return name[0] ? name : 0;
    }

    void* GetModuleAddr(HDump handle, uint32_t index)
    {
        if (!IsValidHandle(handle) || index >= AppState::MODULES_MAX)
            return 0;
        return (void*)(uintptr_t)g_PreviousAppState.m_ModuleAddr[index];
    }
}
