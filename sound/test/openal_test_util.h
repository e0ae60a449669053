// OpenAL Soft reads its configuration once, at the first device a process opens: each test program
// that needs one names it before main through an EnvironmentBefore object.
#ifndef SOUND_TEST_OPENAL_TEST_UTIL_H
#define SOUND_TEST_OPENAL_TEST_UTIL_H

#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "zvsdk/zvlib/log.h"

namespace zvSoundTest
{
    // Log lines collected while in scope.
    struct LogCapture
    {
        LogCapture()
        {
            zvLib::SetDebugMode(true);
            zvSetCustomLogCallback(&LogCapture::Callback, this);
        }
        ~LogCapture() { zvSetCustomLogCallback(0, 0); }
        static void Callback(void* user, const char* line)
        {
            LogCapture* self = (LogCapture*)user;
            std::lock_guard<std::mutex> lock(self->m_Mutex);
            self->m_Lines.push_back(line);
        }
        int Count(const std::string& text)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            int n = 0;
            for (const std::string& l : m_Lines)
                n += l.find(text) != std::string::npos;
            return n;
        }
        std::mutex m_Mutex;
        std::vector<std::string> m_Lines;
    };
}

#endif
