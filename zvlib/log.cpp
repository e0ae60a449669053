// Line formatting and the stderr, file and callback outputs. The log server (log_server.cpp) takes the
// lines handed to it through zvLogServerHandOver.
#include "zvsdk/zvlib/log.h"

#include <assert.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "zvsdk/zvlib/dstrings.h"

#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvLib
{
    static bool g_DebugMode = true;
    static const uint32_t SUPPORTED_FEATURES = 0x1f;

    void SetDebugMode(bool debug_mode) { g_DebugMode = debug_mode; }
    bool IsDebugMode() { return g_DebugMode; }
    bool FeaturesSupported(uint32_t features) { return (features & SUPPORTED_FEATURES) == features; }
}

static const char LOG_OUTPUT_TRUNCATED_MESSAGE[] = "...\n[Output truncated]\n";
static const int MAX_LINE_LENGTH = 3982;
static const uint64_t MAX_LOG_FILE_BYTES = 32 * 1024 * 1024;

static zvLogSeverity g_LogLevel = ZV_LOG_SEVERITY_USER_DEBUG;
// 64 bits: a 32-bit signed counter wraps past 2 GiB and would let the file cap stop applying.
static uint64_t g_TotalBytesLogged = 0;
static FILE* g_LogFile = 0;
static zvCustomLogCallback g_CustomLogCallback = 0;
static void* g_CustomLogCallbackUserData = 0;

static const char* SeverityWord(zvLogSeverity severity)
{
    switch (severity)
    {
        case ZV_LOG_SEVERITY_DEBUG:      return "DEBUG";
        case ZV_LOG_SEVERITY_USER_DEBUG: return "DEBUG";
        case ZV_LOG_SEVERITY_INFO:       return "INFO";
        case ZV_LOG_SEVERITY_WARNING:    return "WARNING";
        case ZV_LOG_SEVERITY_ERROR:      return "ERROR";
        case ZV_LOG_SEVERITY_FATAL:      return "FATAL";
    }
    assert(0 && "invalid log severity");
    return "";
}

void zvLogInternal(zvLogSeverity severity, const char* domain, const char* format, ...)
{
    if (!zvLib::g_DebugMode || severity < g_LogLevel)
        return;
    const char* word = SeverityWord(severity);

    // One byte ahead of the line is kept free for the log server's message type.
    char buffer[MAX_LINE_LENGTH + 2];
    char* line = buffer + 1;
    const int line_size = MAX_LINE_LENGTH + 1;

    int count = snprintf(line, line_size, "%s:%s: ", word, domain);
    if (count < line_size)
    {
        va_list args;
        va_start(args, format);
        int n = vsnprintf(line + count, line_size - count, format, args);
        va_end(args);
        if (n > 0)
            count += n;
    }
    if (count < line_size)
    {
        line[count] = '\n';
        line[count + 1 < line_size ? count + 1 : line_size - 1] = 0;
    }
    count += 1; // the newline, counted even when it did not fit

    int length = count;
    if (count > MAX_LINE_LENGTH)
    {
        const int keep = MAX_LINE_LENGTH - (int)(sizeof(LOG_OUTPUT_TRUNCATED_MESSAGE) - 1);
        memcpy(line + keep, LOG_OUTPUT_TRUNCATED_MESSAGE, sizeof(LOG_OUTPUT_TRUNCATED_MESSAGE));
        length = MAX_LINE_LENGTH;
    }
    line[length] = 0;

    uint64_t total = __atomic_add_fetch(&g_TotalBytesLogged, (uint64_t)length, __ATOMIC_SEQ_CST);

    if (g_CustomLogCallback)
    {
        g_CustomLogCallback(g_CustomLogCallbackUserData, line);
        return;
    }

    ssize_t ignored = write(STDERR_FILENO, line, length);
    (void)ignored;

    if (!zvLib::FeaturesSupported(4))
        return;
    FILE* file = g_LogFile;
    if (file && total < MAX_LOG_FILE_BYTES)
    {
        fwrite(line, 1, length, file);
        fflush(file);
    }
}

void zvLogSetlevel(zvLogSeverity severity)
{
    g_LogLevel = severity;
}

void zvSetLogFile(const char* path)
{
    CloseLogFile();
    g_LogFile = fopen(path, "wb");
    if (g_LogFile)
        ZV_LOG_INFO("Writing log to: %s", path);
    else
        ZV_LOG_FATAL("Failed to open log-file '%s'", path);
}

void zvSetCustomLogCallback(zvCustomLogCallback callback, void* user_data)
{
    g_CustomLogCallback = callback;
    g_CustomLogCallbackUserData = user_data;
}

void CloseLogFile()
{
    if (g_LogFile)
    {
        fclose(g_LogFile);
        g_LogFile = 0;
    }
}
