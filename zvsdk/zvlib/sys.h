// The operating system as the engine sees it: files and directories with the engine's own result
// codes, the directories of the application, whole-file reads, the device description and user
// language, the engine's identity, and opening a URL in the desktop's handler. Queries that only other
// platforms answer (connectivity, installed applications, message pumping) give fixed values here.
// Every function may be called from any thread; the engine record is written once during engine
// creation and only read afterwards.
#ifndef ZVSDK_ZVLIB_SYS_H
#define ZVSDK_ZVLIB_SYS_H

#include <stdint.h>

namespace zvSys
{
    // The failures mirror the POSIX error numbers by name, in the engine's own numbering.
    enum Result
    {
        RESULT_OK = 0,
        RESULT_PERM = -1,
        RESULT_NOENT = -2,
        RESULT_SRCH = -3,
        RESULT_INTR = -4,
        RESULT_IO = -5,
        RESULT_NXIO = -6,
        RESULT_2BIG = -7,
        RESULT_NOEXEC = -8,
        RESULT_BADF = -9,
        RESULT_CHILD = -10,
        RESULT_DEADLK = -11,
        RESULT_NOMEM = -12,
        RESULT_ACCES = -13,
        RESULT_FAULT = -14,
        RESULT_BUSY = -15,
        RESULT_EXIST = -16,
        RESULT_XDEV = -17,
        RESULT_NODEV = -18,
        RESULT_NOTDIR = -19,
        RESULT_ISDIR = -20,
        RESULT_INVAL = -21,
        RESULT_NFILE = -22,
        RESULT_MFILE = -23,
        RESULT_NOTTY = -24,
        RESULT_TXTBSY = -25,
        RESULT_FBIG = -26,
        RESULT_NOSPC = -27,
        RESULT_SPIPE = -28,
        RESULT_ROFS = -29,
        RESULT_MLINK = -30,
        RESULT_PIPE = -31,
        RESULT_UNKNOWN = -1000,
    };

    enum NetworkConnectivity
    {
        NETWORK_DISCONNECTED = 0,
        NETWORK_CONNECTED = 1,
        NETWORK_CONNECTED_CELLULAR = 2,
    };

    // Texts are NUL-terminated and cut to their array size less one. The record owns m_UserAgent and
    // frees it, so it cannot be copied.
    struct SystemInfo
    {
        SystemInfo();
        ~SystemInfo();
        SystemInfo(const SystemInfo&) = delete;
        SystemInfo& operator=(const SystemInfo&) = delete;

        char    m_DeviceModel[32];
        char    m_Manufacturer[32];
        char    m_SystemName[32];      // uname's system name
        char    m_SystemVersion[32];   // uname's kernel release
        char    m_ApiVersion[32];
        char    m_Language[8];         // "en"
        char    m_DeviceLanguage[16];  // language and script, "zh-Hant"
        char    m_Territory[8];        // "US"
        int32_t m_GmtOffset;           // minutes east of UTC
        char    m_DeviceIdentifier[64];
        char*   m_UserAgent;           // malloc'ed, or null
    };

    struct EngineInfo
    {
        char m_Platform[16];
        char m_Version[16];
        char m_VersionSHA1[41];
        bool m_IsDebug;
    };

    // Texts owned by the caller; they must fit the EngineInfo fields (assertion).
    struct EngineInfoParam
    {
        const char* m_Platform;
        const char* m_Version;
        const char* m_VersionSHA1;
        bool        m_IsDebug;
    };

    struct ApplicationInfo
    {
        bool m_Installed;
    };

    // Files and directories. Failures of the system calls give the mapped error number.
    Result Mkdir(const char* path, uint32_t mode);
    Result Rmdir(const char* path);
    Result Unlink(const char* path);
    // Destination first. Any failure is RESULT_UNKNOWN.
    Result RenameFile(const char* dst_filename, const char* src_filename);
    // True when the status of the path can be read, whatever kind of entry it is.
    bool ResourceExists(const char* path);
    // There is no mounted storage here: copies path into buffer; RESULT_NOENT unless it exists.
    Result ResolveMountFileName(char* buffer, uint32_t buffer_size, const char* path);
    // Size of a regular file; RESULT_NOENT when missing or not a regular file.
    Result ResourceSize(const char* path, uint32_t* resource_size);
    // Reads a whole regular file into buffer (not terminated). *resource_size is 0 unless RESULT_OK.
    // RESULT_INVAL when the file is larger than buffer_size, RESULT_IO on a short read.
    Result LoadResource(const char* path, void* buffer, uint32_t buffer_size, uint32_t* resource_size);
    const char* GetEnv(const char* name);

    // Maps an errno value; an unknown one logs and gives RESULT_UNKNOWN.
    Result NativeToResult(int error);
    // "OK", "NOENT", "UNKNOWN" ...; "RESULT_UNDEFINED" for a value outside the enumeration.
    const char* ResultToString(Result result);

    // Directories. Each writes a NUL-terminated path into path[path_len].
    // $HOME (else $TMPDIR, $TMP, $TEMP, else ".") + "/." + application_name, created with mode 0755.
    Result GetApplicationSupportPath(const char* application_name, char* path, uint32_t path_len);
    Result GetApplicationSavePath(const char* application_name, char* path, uint32_t path_len);
    // The directory holding the running executable; always RESULT_OK ("." when it cannot be told).
    Result GetApplicationPath(char* path_out, uint32_t path_len);
    // The directory part of argv[0].
    Result GetResourcesPath(int argc, char* argv[], char* path, uint32_t path_len);
    Result GetLogPath(char* path, uint32_t path_len);

    // System, engine and desktop.
    void GetSystemInfo(SystemInfo* info);
    void SetEngineInfo(const EngineInfoParam& param);
    void GetEngineInfo(EngineInfo* info);
    bool GetApplicationInfo(const char* id, ApplicationInfo* info);
    // Starts "xdg-open" (found through PATH, no shell) with url as its only argument and waits for it.
    // A url beginning with "-" would be read as an option and is refused with RESULT_INVAL; a failed
    // start, a signal or a non-zero exit status give RESULT_UNKNOWN. target is not used here.
    Result OpenURL(const char* url, const char* target);
    void SetNetworkConnectivityHost(const char* host);
    NetworkConnectivity GetNetworkConnectivity();
    void PumpMessageQueue();
}

#endif
