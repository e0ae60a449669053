// Test helpers that catch what the logging function emits: through the custom callback (LogCapture)
// or straight off file descriptor 2 (StderrCapture).
#ifndef ZVLIB_TEST_LOG_CAPTURE_H
#define ZVLIB_TEST_LOG_CAPTURE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "zvsdk/zvlib/log.h"

// Installs itself as the custom log callback for its lifetime; lines may arrive from any thread.
struct LogCapture
{
    LogCapture() { zvSetCustomLogCallback(Callback, this); }
    ~LogCapture() { zvSetCustomLogCallback(0, 0); }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }

    // True when some line contains text.
    bool Contains(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const std::string& line : m_Lines)
        {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // How many lines contain text.
    size_t Count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t n = 0;
        for (const std::string& line : m_Lines)
        {
            if (line.find(text) != std::string::npos)
                ++n;
        }
        return n;
    }

    // Every line, in order: for failure messages.
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string text;
        for (const std::string& line : m_Lines)
            text += line;
        return text;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.clear();
    }

    static void Callback(void* user_data, const char* line)
    {
        LogCapture* self = (LogCapture*)user_data;
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Lines.push_back(line);
    }

    std::mutex               m_Mutex;
    std::vector<std::string> m_Lines;
};

// Points file descriptor 2 at a temporary file for its lifetime; Text() returns what was written.
struct StderrCapture
{
    StderrCapture()
    {
        char path[] = "/tmp/zv_stderr_XXXXXX";
        m_Fd = mkstemp(path);
        unlink(path);
        fflush(stderr);
        m_Saved = dup(STDERR_FILENO);
        dup2(m_Fd, STDERR_FILENO);
    }

    ~StderrCapture()
    {
        fflush(stderr);
        dup2(m_Saved, STDERR_FILENO);
        close(m_Saved);
        close(m_Fd);
    }

    std::string Text()
    {
        fflush(stderr);
        std::string text;
        char chunk[4096];
        off_t offset = 0;
        ssize_t n;
        while ((n = pread(m_Fd, chunk, sizeof(chunk), offset)) > 0)
        {
            text.append(chunk, (size_t)n);
            offset += n;
        }
        return text;
    }

    int m_Fd;
    int m_Saved;
};

#endif
