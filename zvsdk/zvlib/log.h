// Logging: one function, zvLogInternal, with a severity, a domain (the module's name in upper case) and
// a printf format. A line is "<SEVERITY>:<DOMAIN>: <text>\n", at most 3982 characters, and goes to the
// custom callback when one is set, else to stderr, the log file and the log server's clients. Nothing is
// logged unless debug mode (zvLib) is on. Also holds the library's process-wide switches (zvLib).
//
// Modules define ZV_LOG_DOMAIN before using the ZV_LOG_* macros, for example
//   #define ZV_LOG_DOMAIN "ZVLIB"
#ifndef ZVSDK_ZVLIB_LOG_H
#define ZVSDK_ZVLIB_LOG_H

#include <stdint.h>

enum zvLogSeverity
{
    ZV_LOG_SEVERITY_DEBUG = 0,
    ZV_LOG_SEVERITY_USER_DEBUG = 1,
    ZV_LOG_SEVERITY_INFO = 2,
    ZV_LOG_SEVERITY_WARNING = 3,
    ZV_LOG_SEVERITY_ERROR = 4,
    ZV_LOG_SEVERITY_FATAL = 5,
};

namespace zvLib
{
    void SetDebugMode(bool debug_mode);
    bool IsDebugMode();
    // True when every bit of the mask is a feature of this build. 4: network services (log server, log
    // file); 12: the development web service.
    bool FeaturesSupported(uint32_t features);
}

typedef void (*zvCustomLogCallback)(void* user_data, const char* line);

void zvLogInternal(zvLogSeverity severity, const char* domain, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void zvLogSetlevel(zvLogSeverity severity);
void zvSetLogFile(const char* path);
void zvSetCustomLogCallback(zvCustomLogCallback callback, void* user_data);
void CloseLogFile();

#define ZV_LOG_DEBUG(format, ...)      zvLogInternal(ZV_LOG_SEVERITY_DEBUG, ZV_LOG_DOMAIN, format, ##__VA_ARGS__)
#define ZV_LOG_USER_DEBUG(format, ...) zvLogInternal(ZV_LOG_SEVERITY_USER_DEBUG, ZV_LOG_DOMAIN, format, ##__VA_ARGS__)
#define ZV_LOG_INFO(format, ...)       zvLogInternal(ZV_LOG_SEVERITY_INFO, ZV_LOG_DOMAIN, format, ##__VA_ARGS__)
#define ZV_LOG_WARNING(format, ...)    zvLogInternal(ZV_LOG_SEVERITY_WARNING, ZV_LOG_DOMAIN, format, ##__VA_ARGS__)
#define ZV_LOG_ERROR(format, ...)      zvLogInternal(ZV_LOG_SEVERITY_ERROR, ZV_LOG_DOMAIN, format, ##__VA_ARGS__)
#define ZV_LOG_FATAL(format, ...)      zvLogInternal(ZV_LOG_SEVERITY_FATAL, ZV_LOG_DOMAIN, format, ##__VA_ARGS__)

#endif
