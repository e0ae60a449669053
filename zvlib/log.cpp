// Line formatting and the outputs: the custom callback, or stderr, the log file and the log server.
// The log server is reached only through the hand-over hook of log_private.h, so this file links
// without it and lines logged before it starts or after it stops still reach stderr and the file.
#include "zvsdk/zvlib/log.h"
#include "zvlib/log_private.h"

#include <assert.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvLib
{
    // Written at start-up and around crash dumps while other threads may log: relaxed atomics keep
    // those reads well defined at no cost.
    static bool g_DebugMode = true;
    static const uint32_t SUPPORTED_FEATURES = 0x1f;

    void SetDebugMode(bool debug_mode) { __atomic_store_n(&g_DebugMode, debug_mode, __ATOMIC_RELAXED); }
    bool IsDebugMode() { return __atomic_load_n(&g_DebugMode, __ATOMIC_RELAXED); }
    bool FeaturesSupported(uint32_t features) { return (features & SUPPORTED_FEATURES) == features; }
}

static const uint32_t FEATURE_NETWORK_SERVICES = 4;

static const char LOG_OUTPUT_TRUNCATED_MESSAGE[] = "...\n[Output truncated]\n";
static const int TRUNCATED_MESSAGE_LENGTH = (int)sizeof(LOG_OUTPUT_TRUNCATED_MESSAGE) - 1;
// Longest line, newline included. The formatting buffer is one character longer so that a line whose
// newline does not fit can be told from one that just fits.
static const int MAX_LINE_LENGTH = 3982;
static const int LINE_BUFFER_SIZE = MAX_LINE_LENGTH + 1;
static const uint64_t MAX_LOG_FILE_BYTES = 32 * 1024 * 1024;

static zvLogSeverity g_LogLevel = ZV_LOG_SEVERITY_USER_DEBUG;
// 64 bits: a 32-bit signed counter wraps past 2 GiB, and the file cap would stop applying.
static uint64_t g_TotalBytesLogged = 0;
static FILE* g_LogFile = 0;
// Guards g_LogFile: lines are written to it under this lock, so a file being replaced or closed is
// never written to after fclose.
static pthread_mutex_t g_LogFileMutex = PTHREAD_MUTEX_INITIALIZER;

// The custom callback and its user data, published as one: a setter fills the slot that no thread
// reads, switches to it, then waits until every thread inside the callback it replaced has left, so
// that the old user data may be torn down once zvSetCustomLogCallback returns. Each slot counts the
// threads inside it; a thread that counts itself in a slot that is no longer current backs off, so
// the old slot drains however busily other threads log.
struct CustomLog
{
    zvCustomLogCallback m_Callback;
    void*               m_UserData;
    uint32_t            m_Users;
};
static CustomLog  g_CustomLogs[2] = {};
static CustomLog* g_CustomLog = &g_CustomLogs[0];

static zvLogHandOverFn g_HandOver = 0;
// Threads inside (or about to enter) the hand-over receiver; lets removal wait for them.
static uint32_t g_HandOverUsers = 0;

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

// Gives the line to the custom callback; false when none is set.
static bool CustomLogLine(const char* line)
{
    CustomLog* custom;
    for (;;)
    {
        custom = __atomic_load_n(&g_CustomLog, __ATOMIC_SEQ_CST);
        __atomic_add_fetch(&custom->m_Users, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&g_CustomLog, __ATOMIC_SEQ_CST) == custom)
            break;
        __atomic_sub_fetch(&custom->m_Users, 1, __ATOMIC_SEQ_CST);
    }
    bool taken = custom->m_Callback != 0;
    if (taken)
        custom->m_Callback(custom->m_UserData, line);
    __atomic_sub_fetch(&custom->m_Users, 1, __ATOMIC_SEQ_CST);
    return taken;
}

static void HandOver(char* buffer, uint32_t length)
{
    if (!__atomic_load_n(&g_HandOver, __ATOMIC_SEQ_CST))
        return;
    // Announce first, then read the receiver again: either the remover sees this thread, or this
    // thread sees the receiver gone.
    __atomic_add_fetch(&g_HandOverUsers, 1, __ATOMIC_SEQ_CST);
    zvLogHandOverFn hand_over = __atomic_load_n(&g_HandOver, __ATOMIC_SEQ_CST);
    if (hand_over)
        hand_over(buffer, length);
    __atomic_sub_fetch(&g_HandOverUsers, 1, __ATOMIC_SEQ_CST);
}

void zvLogInternal(zvLogSeverity severity, const char* domain, const char* format, ...)
{
    if (!zvLib::IsDebugMode() || severity < __atomic_load_n(&g_LogLevel, __ATOMIC_RELAXED))
        return;
    const char* word = SeverityWord(severity);

    // The byte ahead of the line is free for the log server's message type.
    char buffer[1 + LINE_BUFFER_SIZE];
    char* line = buffer + 1;

    // count is the length the line would have without any cut.
    int count = snprintf(line, LINE_BUFFER_SIZE, "%s:%s: ", word, domain);
    if (count < 0)
        count = 0;
    if (count < LINE_BUFFER_SIZE)
    {
        va_list args;
        va_start(args, format);
        int n = vsnprintf(line + count, LINE_BUFFER_SIZE - count, format, args);
        va_end(args);
        if (n > 0)
            count += n;
    }
    if (count < LINE_BUFFER_SIZE)
    {
        line[count] = '\n';
        count += 1;
    }

    int length = count;
    if (count > MAX_LINE_LENGTH)
    {
        memcpy(line + MAX_LINE_LENGTH - TRUNCATED_MESSAGE_LENGTH, LOG_OUTPUT_TRUNCATED_MESSAGE,
               TRUNCATED_MESSAGE_LENGTH);
        length = MAX_LINE_LENGTH;
    }
    line[length] = 0;

    uint64_t total = __atomic_add_fetch(&g_TotalBytesLogged, (uint64_t)length, __ATOMIC_SEQ_CST);

    if (CustomLogLine(line))
        return;

    // One write per line, so lines from several threads do not mix.
    while (write(STDERR_FILENO, line, length) < 0 && errno == EINTR)
    {
    }

    if (!zvLib::FeaturesSupported(FEATURE_NETWORK_SERVICES))
        return;
    if (total < MAX_LOG_FILE_BYTES)
    {
        pthread_mutex_lock(&g_LogFileMutex);
        if (g_LogFile)
        {
            fwrite(line, 1, length, g_LogFile);
            fflush(g_LogFile);
        }
        pthread_mutex_unlock(&g_LogFileMutex);
    }

    HandOver(buffer, (uint32_t)length);
}

void zvLogSetlevel(zvLogSeverity severity)
{
    __atomic_store_n(&g_LogLevel, severity, __ATOMIC_RELAXED);
}

void zvSetLogFile(const char* path)
{
    CloseLogFile();
    FILE* file = fopen(path, "wb");
    pthread_mutex_lock(&g_LogFileMutex);
    FILE* old = g_LogFile;
    g_LogFile = file;
    pthread_mutex_unlock(&g_LogFileMutex);
    // Another thread may have opened one in between: the last one set wins.
    if (old)
        fclose(old);
    if (file)
        ZV_LOG_INFO("Writing log to: %s", path);
    else
        ZV_LOG_FATAL("Failed to open log-file '%s'", path);
}

// Called from one thread at a time, never from inside the callback (it would wait for itself).
void zvSetCustomLogCallback(zvCustomLogCallback callback, void* user_data)
{
    CustomLog* old = __atomic_load_n(&g_CustomLog, __ATOMIC_SEQ_CST);
    CustomLog* next = old == &g_CustomLogs[0] ? &g_CustomLogs[1] : &g_CustomLogs[0];
    next->m_Callback = callback;
    next->m_UserData = user_data;
    __atomic_store_n(&g_CustomLog, next, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&old->m_Users, __ATOMIC_SEQ_CST) != 0)
        sched_yield();
}

void CloseLogFile()
{
    pthread_mutex_lock(&g_LogFileMutex);
    FILE* file = g_LogFile;
    g_LogFile = 0;
    pthread_mutex_unlock(&g_LogFileMutex);
    if (file)
        fclose(file);
}

void zvLogSetHandOver(zvLogHandOverFn hand_over)
{
    __atomic_store_n(&g_HandOver, hand_over, __ATOMIC_SEQ_CST);
    if (hand_over)
        return;
    while (__atomic_load_n(&g_HandOverUsers, __ATOMIC_SEQ_CST) != 0)
        sched_yield();
}

uint64_t zvLogGetTotalBytesLogged()
{
    return __atomic_load_n(&g_TotalBytesLogged, __ATOMIC_SEQ_CST);
}

void zvLogSetTotalBytesLogged(uint64_t total)
{
    __atomic_store_n(&g_TotalBytesLogged, total, __ATOMIC_SEQ_CST);
}
