// zvSys on Linux: the file system, uname, the time zone, /proc/self/exe and xdg-open.
#include "zvlib/sys_private.h"

#include <errno.h>
#include <libgen.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "ZVLIB"

extern char** environ;

namespace zvSys
{
    // Meant for the errno of a call that has just failed: 0 has no case here, so it would be
    // logged and returned as RESULT_UNKNOWN.
    Result NativeToResult(int error)
    {
        switch (error)
        {
            case EPERM:   return RESULT_PERM;
            case ENOENT:  return RESULT_NOENT;
            case ESRCH:   return RESULT_SRCH;
            case EINTR:   return RESULT_INTR;
            case EIO:     return RESULT_IO;
            case ENXIO:   return RESULT_NXIO;
            case E2BIG:   return RESULT_2BIG;
            case ENOEXEC: return RESULT_NOEXEC;
            case EBADF:   return RESULT_BADF;
            case ECHILD:  return RESULT_CHILD;
            case EDEADLK: return RESULT_DEADLK;
            case ENOMEM:  return RESULT_NOMEM;
            case EACCES:  return RESULT_ACCES;
            case EFAULT:  return RESULT_FAULT;
            case EBUSY:   return RESULT_BUSY;
            case EEXIST:  return RESULT_EXIST;
            case EXDEV:   return RESULT_XDEV;
            case ENODEV:  return RESULT_NODEV;
            case ENOTDIR: return RESULT_NOTDIR;
            case EISDIR:  return RESULT_ISDIR;
            case EINVAL:  return RESULT_INVAL;
            case ENFILE:  return RESULT_NFILE;
            case EMFILE:  return RESULT_MFILE;
            case ENOTTY:  return RESULT_NOTTY;
            case ETXTBSY: return RESULT_TXTBSY;
            case EFBIG:   return RESULT_FBIG;
            case ENOSPC:  return RESULT_NOSPC;
            case ESPIPE:  return RESULT_SPIPE;
            case EROFS:   return RESULT_ROFS;
            case EMLINK:  return RESULT_MLINK;
            case EPIPE:   return RESULT_PIPE;
        }
        ZV_LOG_ERROR("Unknown result code %d\n", error);
        return RESULT_UNKNOWN;
    }

    // The process umask still clears bits from mode.
    Result Mkdir(const char* path, uint32_t mode)
    {
        return mkdir(path, (mode_t)mode) == 0 ? RESULT_OK : NativeToResult(errno);
    }

    Result Rmdir(const char* path)
    {
        return rmdir(path) == 0 ? RESULT_OK : NativeToResult(errno);
    }

    Result Unlink(const char* path)
    {
        return unlink(path) == 0 ? RESULT_OK : NativeToResult(errno);
    }

    // The destination comes first, the reverse of rename. An existing destination file is
    // replaced, and the cause of a failure is not passed on: each one gives RESULT_UNKNOWN.
    Result RenameFile(const char* dst_filename, const char* src_filename)
    {
        return rename(src_filename, dst_filename) == 0 ? RESULT_OK : RESULT_UNKNOWN;
    }

    // True for directories as well as files. Symbolic links are followed, so a dangling link
    // counts as absent, as does a path that stat may not reach.
    bool ResourceExists(const char* path)
    {
        struct stat st;
        return stat(path, &st) == 0;
    }

    // The name is copied without any mapping, and buffer is filled even when the result is
    // RESULT_NOENT. Existence is tested on path itself, not on the copy.
    Result ResolveMountFileName(char* buffer, uint32_t buffer_size, const char* path)
    {
        zvStrlCpy(buffer, path, buffer_size);
        return ResourceExists(path) ? RESULT_OK : RESULT_NOENT;
    }

    // The status of a regular file that 32-bit sizes can describe; RESULT_NOENT for anything else.
    static Result StatRegularFile(const char* path, uint32_t* size)
    {
        struct stat st;
        if (stat(path, &st) != 0)
            return NativeToResult(errno);
        // A file of 4294967295 bytes still passes, one byte more does not. Directories and devices
        // end here too, and size is left untouched.
        if (!S_ISREG(st.st_mode) || (uint64_t)st.st_size > UINT32_MAX)
            return RESULT_NOENT;
        *size = (uint32_t)st.st_size;
        return RESULT_OK;
    }

    Result ResourceSize(const char* path, uint32_t* resource_size)
    {
        return StatRegularFile(path, resource_size);
    }

    // resource_size stays 0 unless the whole file was read, so a buffer that is too small gives
    // RESULT_INVAL without telling the size needed. No terminator is added to the data.
    Result LoadResource(const char* path, void* buffer, uint32_t buffer_size, uint32_t* resource_size)
    {
        *resource_size = 0;
        uint32_t size = 0;
        Result r = StatRegularFile(path, &size);
        if (r != RESULT_OK)
            return r;
        if (size > buffer_size)
            return RESULT_INVAL;

        FILE* file = fopen(path, "rb");
        if (!file)
            return NativeToResult(errno); // for example a file without read permission
        size_t n = fread(buffer, 1, size, file);
        fclose(file);
        // The file may have shrunk since its size was taken, which shows as a short read. An empty
        // file passes, with 0 equal to 0.
        if (n != size)
            return RESULT_IO;
        *resource_size = size;
        return RESULT_OK;
    }

    const char* GetEnv(const char* name)
    {
        return getenv(name);
    }

    // Tries the /proc/self/exe link, then the path the program was executed by, then settles for
    // ".". It returns RESULT_OK in all three cases.
    Result GetApplicationPath(char* path_out, uint32_t path_len)
    {
        // Two bytes more than the caller's buffer, so that a link text that was cut by readlink can be
        // told from one that fits.
        size_t link_size = (size_t)path_len + 2;
        char* exe = (char*)malloc(link_size);
        char* resolved = 0;
        const char* exe_path = ".";
        if (exe)
        {
            ssize_t n = readlink("/proc/self/exe", exe, link_size);
            // With path_len 10 the buffer holds 12 bytes: a result of 11 is complete and leaves
            // index 11 for the terminator, which readlink does not write, while 12 may have been
            // cut.
            if (n >= 0 && (size_t)n <= (size_t)path_len + 1)
            {
                exe[n] = 0;
                exe_path = exe;
            }
        }
        // Also true when malloc failed, because exe is then null and exe_path still points to ".".
        if (exe_path != exe)
        {
            const char* execfn = (const char*)getauxval(AT_EXECFN);
            if (execfn)
                resolved = realpath(execfn, 0);
            if (resolved)
                exe_path = resolved;
        }

        // dirname may write into its argument, so it is given only the heap buffers, not the
        // literal ".".
        if (exe_path == exe || exe_path == resolved)
            zvStrlCpy(path_out, dirname((char*)exe_path), path_len);
        else
            zvStrlCpy(path_out, ".", path_len);

        // Freed only after the copy, as the result of dirname may point into either buffer.
        free(resolved);
        free(exe);
        return RESULT_OK;
    }

    static void FillTimeZone(SystemInfo* info)
    {
        // localtime_r need not look at TZ again by itself: tzset makes a changed zone count.
        tzset();
        time_t now = time(0);
        struct tm local;
        if (localtime_r(&now, &local))
            info->m_GmtOffset = (int32_t)(local.tm_gmtoff / 60);
    }

    void GetSystemInfo(SystemInfo* info)
    {
        // Comes first, so that a failed uname or localtime_r leaves cleared fields behind.
        ClearSystemInfo(info);

        struct utsname uts;
        if (uname(&uts) == 0)
        {
            zvStrlCpy(info->m_SystemName, uts.sysname, sizeof(info->m_SystemName));
            zvStrlCpy(info->m_SystemVersion, uts.release, sizeof(info->m_SystemVersion));
        }

        const char* lang = getenv("LANG");
        // The default applies only when LANG is unset; an empty value is passed on as it is.
        if (!lang)
        {
            ZV_LOG_WARNING("Variable LANG not set");
            lang = "en_US";
        }
        FillLanguageTerritory(lang, info);
        FillTimeZone(info);
    }

    // Blocks until xdg-open exits, and reports success only for exit status 0.
    Result OpenURL(const char* url, const char* target)
    {
        if (url[0] == '-')
        {
            ZV_LOG_ERROR("Refusing to open the URL '%s': it would be read as an option", url);
            return RESULT_INVAL;
        }

        // No shell: the URL reaches xdg-open as one argument, whatever characters it holds.
        char program[] = "xdg-open";
        char* argv[] = { program, (char*)url, 0 };
        pid_t pid;
        // posix_spawnp returns the error number itself, so errno is not consulted. It looks the
        // program up in PATH, and the child inherits this process's environment.
        if (posix_spawnp(&pid, program, 0, 0, argv, environ) != 0)
            return RESULT_UNKNOWN;

        int status = 0;
        pid_t waited;
        do
        {
            // A signal can interrupt the wait. Without the retry, the child would not be reaped
            // and its result would be lost.
            waited = waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        // status means something only if waitpid returned this child, so that is tested first. A
        // child killed by a signal fails WIFEXITED.
        if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return RESULT_UNKNOWN;
        return RESULT_OK;
    }
}
