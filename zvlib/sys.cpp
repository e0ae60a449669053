// The portable half of zvSys: result names, the language split, the engine record and the directories
// that are built from the environment. The system calls live in linux/sys_linux.cpp.
#include "zvlib/sys_private.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/path.h"

#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvSys
{
    // Written only by SetEngineInfo and copied out whole by GetEngineInfo, with no lock between
    // them.
    static EngineInfo g_EngineInfo;

    SystemInfo::SystemInfo()
    {
        // Must be null before the call below, which frees the pointer; an unset one would hand
        // free a random address.
        m_UserAgent = 0;
        ClearSystemInfo(this);
    }

    // Needs a constructed record, since the old m_UserAgent is freed first. That lets one record
    // be filled repeatedly without leaking the previous text.
    void ClearSystemInfo(SystemInfo* info)
    {
        free(info->m_UserAgent);
        SystemInfo& i = *info;
        memset(i.m_DeviceModel, 0, sizeof(i.m_DeviceModel));
        memset(i.m_Manufacturer, 0, sizeof(i.m_Manufacturer));
        memset(i.m_SystemName, 0, sizeof(i.m_SystemName));
        memset(i.m_SystemVersion, 0, sizeof(i.m_SystemVersion));
        memset(i.m_ApiVersion, 0, sizeof(i.m_ApiVersion));
        memset(i.m_Language, 0, sizeof(i.m_Language));
        memset(i.m_DeviceLanguage, 0, sizeof(i.m_DeviceLanguage));
        memset(i.m_Territory, 0, sizeof(i.m_Territory));
        i.m_GmtOffset = 0;
        memset(i.m_DeviceIdentifier, 0, sizeof(i.m_DeviceIdentifier));
        // The pointer was freed above; nulling it keeps the destructor or a second clear from
        // freeing it again.
        i.m_UserAgent = 0;
    }

    SystemInfo::~SystemInfo()
    {
        // The record owns this text, so whatever is stored in m_UserAgent must come from malloc or
        // a relative of it.
        free(m_UserAgent);
    }

    // Gives the name without its prefix, so RESULT_NOENT becomes "NOENT". The texts are literals
    // and must not be freed.
    const char* ResultToString(Result result)
    {
        switch (result)
        {
// Pasting and stringizing take the argument unexpanded, so a macro that happens to be called OK or
// PIPE cannot change it, and 2BIG works although it is no identifier by itself.
#define ZV_SYS_RESULT_NAME(name) case RESULT_##name: return #name;
            ZV_SYS_RESULT_NAME(OK)
            ZV_SYS_RESULT_NAME(PERM)
            ZV_SYS_RESULT_NAME(NOENT)
            ZV_SYS_RESULT_NAME(SRCH)
            ZV_SYS_RESULT_NAME(INTR)
            ZV_SYS_RESULT_NAME(IO)
            ZV_SYS_RESULT_NAME(NXIO)
            ZV_SYS_RESULT_NAME(2BIG)
            ZV_SYS_RESULT_NAME(NOEXEC)
            ZV_SYS_RESULT_NAME(BADF)
            ZV_SYS_RESULT_NAME(CHILD)
            ZV_SYS_RESULT_NAME(DEADLK)
            ZV_SYS_RESULT_NAME(NOMEM)
            ZV_SYS_RESULT_NAME(ACCES)
            ZV_SYS_RESULT_NAME(FAULT)
            ZV_SYS_RESULT_NAME(BUSY)
            ZV_SYS_RESULT_NAME(EXIST)
            ZV_SYS_RESULT_NAME(XDEV)
            ZV_SYS_RESULT_NAME(NODEV)
            ZV_SYS_RESULT_NAME(NOTDIR)
            ZV_SYS_RESULT_NAME(ISDIR)
            ZV_SYS_RESULT_NAME(INVAL)
            ZV_SYS_RESULT_NAME(NFILE)
            ZV_SYS_RESULT_NAME(MFILE)
            ZV_SYS_RESULT_NAME(NOTTY)
            ZV_SYS_RESULT_NAME(TXTBSY)
            ZV_SYS_RESULT_NAME(FBIG)
            ZV_SYS_RESULT_NAME(NOSPC)
            ZV_SYS_RESULT_NAME(SPIPE)
            ZV_SYS_RESULT_NAME(ROFS)
            ZV_SYS_RESULT_NAME(MLINK)
            ZV_SYS_RESULT_NAME(PIPE)
            ZV_SYS_RESULT_NAME(UNKNOWN)
#undef ZV_SYS_RESULT_NAME
        }
        // The switch has no default; a value outside the list ends up here.
        return "RESULT_UNDEFINED";
    }

    // Copies at most max_chars characters of [src, src + length) into dst, which holds max_chars + 1.
    static void CopyPrefix(char* dst, uint32_t max_chars, const char* src, size_t length)
    {
        size_t n = length < max_chars ? length : max_chars;
        memcpy(dst, src, n);
        dst[n] = 0;
    }

    // Works by the first and the last separator. "zh_Hant_TW" has them at 2 and 7, giving language
    // "zh", device language "zh-Hant" and territory "TW". "en_US" has one, at 2, so the device
    // language is just "en" and the territory "US".
    void FillLanguageTerritory(const char* lang, SystemInfo* info)
    {
        static const char DEFAULT_LANGUAGE[] = "en_US";

        // The codeset ("en_US.UTF-8") and the modifier ("sr_RS@latin") name no part of the language;
        // left in, the "-" of "UTF-8" would be taken for a separator.
        char buffer[128];
        zvStrlCpy(buffer, lang, sizeof(buffer));
        // Without either character strcspn returns the length, and the write only replaces the
        // terminator by itself.
        buffer[strcspn(buffer, ".@")] = 0;

        // Tested after the cut, so a string such as ".UTF-8" also gets the default.
        if (buffer[0] == 0)
        {
            ZV_LOG_WARNING("Invalid language parameter (empty field), using default: \"%s\"", DEFAULT_LANGUAGE);
            zvStrlCpy(buffer, DEFAULT_LANGUAGE, sizeof(buffer));
        }
        // The portable locale speaks English.
        if (strcmp(buffer, "C") == 0 || strcmp(buffer, "POSIX") == 0)
            zvStrlCpy(buffer, "en", sizeof(buffer));

        size_t length = strlen(buffer);
        size_t first = strcspn(buffer, "-_");
        size_t last = length;
        // i is one past the index examined, so the unsigned counter can stop at 0 without
        // wrapping. With no separator, last stays at length.
        for (size_t i = length; i > 0; --i)
        {
            if (buffer[i - 1] == '-' || buffer[i - 1] == '_')
            {
                last = i - 1;
                break;
            }
        }

        CopyPrefix(info->m_Language, sizeof(info->m_Language) - 1, buffer, first);

        // They differ only with two or more separators: with one, both are its index; with none,
        // both equal length.
        if (first != last)
        {
            CopyPrefix(info->m_DeviceLanguage, sizeof(info->m_DeviceLanguage) - 1, buffer, last);
            // Only the first separator is rewritten, and only if it survived the truncation; at
            // the last index the write would destroy the terminator.
            if (first < sizeof(info->m_DeviceLanguage) - 1)
                info->m_DeviceLanguage[first] = '-';
        }
        else
        {
            zvStrlCpy(info->m_DeviceLanguage, info->m_Language, sizeof(info->m_DeviceLanguage));
        }

        // last equals length only when no separator was found, so here buffer + last + 1 is at
        // most the terminator.
        if (last < length)
        {
            zvStrlCpy(info->m_Territory, buffer + last + 1, sizeof(info->m_Territory));
        }
        else
        {
            info->m_Territory[0] = 0;
            // Plain languages such as "en" arrive here, and so does "C" after its replacement; the
            // message shows the caller's string, not the edited copy.
            ZV_LOG_WARNING("No territory detected in language string: \"%s\"", lang);
        }
    }

    // A text that does not fit its field trips an assert; builds with NDEBUG drop those checks.
    void SetEngineInfo(const EngineInfoParam& param)
    {
        size_t n;
        n = zvStrlCpy(g_EngineInfo.m_Version, param.m_Version, sizeof(g_EngineInfo.m_Version));
        assert(n < sizeof(g_EngineInfo.m_Version));
        n = zvStrlCpy(g_EngineInfo.m_VersionSHA1, param.m_VersionSHA1, sizeof(g_EngineInfo.m_VersionSHA1));
        assert(n < sizeof(g_EngineInfo.m_VersionSHA1));
        n = zvStrlCpy(g_EngineInfo.m_Platform, param.m_Platform, sizeof(g_EngineInfo.m_Platform));
        assert(n < sizeof(g_EngineInfo.m_Platform));
        (void)n;
        g_EngineInfo.m_IsDebug = param.m_IsDebug;
    }

    void GetEngineInfo(EngineInfo* info)
    {
        *info = g_EngineInfo;
    }

    bool GetApplicationInfo(const char* id, ApplicationInfo* info)
    {
        // The answer is the same for every id, and the other fields of info are left as they were.
        info->m_Installed = false;
        return false;
    }

    // Builds the path and also creates the directory. With HOME "/home/user" and the name "game"
    // the result is "/home/user/.game".
    Result GetApplicationSupportPath(const char* application_name, char* path, uint32_t path_len)
    {
        static const char* const BASE_VARIABLES[] = { "HOME", "TMPDIR", "TMP", "TEMP" };
        const char* base = ".";
        // The array order is the priority: the first variable that is set wins, and "." remains if
        // none is.
        for (const char* name : BASE_VARIABLES)
        {
            const char* value = getenv(name);
            if (value) // an empty value counts as set
            {
                base = value;
                break;
            }
        }

        // A result of path_len or more means the text was cut. The chain stops at the first such
        // step, before any directory is made, and path then holds an incomplete name.
        if (zvStrlCpy(path, base, path_len) >= path_len ||
            zvStrlCat(path, "/", path_len) >= path_len ||
            zvStrlCat(path, ".", path_len) >= path_len ||
            zvStrlCat(path, application_name, path_len) >= path_len)
        {
            return RESULT_INVAL;
        }

        Result r = Mkdir(path, 0755);
        // A directory left by an earlier run counts as success, so the call can be repeated.
        return r == RESULT_EXIST ? RESULT_OK : r;
    }

    Result GetApplicationSavePath(const char* application_name, char* path, uint32_t path_len)
    {
        // Saves share the support directory, which this call therefore creates as well.
        return GetApplicationSupportPath(application_name, path, path_len);
    }

    Result GetResourcesPath(int argc, char* argv[], char* path, uint32_t path_len)
    {
        assert(path_len > 0);
        assert(argc > 0 && argv[0]);
        // Derived from argv[0] as the program was started, so argv must be the one given to main.
        zvPath::Dirname(argv[0], path, path_len);
        return RESULT_OK;
    }

    Result GetLogPath(char* path, uint32_t path_len)
    {
        // "." and its terminator need two bytes.
        if (path_len < 2)
            return RESULT_INVAL;
        zvStrlCpy(path, ".", path_len);
        return RESULT_OK;
    }

    // The host is ignored because connectivity is not measured: the query below reports a
    // connection in every case.
    void SetNetworkConnectivityHost(const char* host) {}
    NetworkConnectivity GetNetworkConnectivity() { return NETWORK_CONNECTED; }
    void PumpMessageQueue() {}
}
