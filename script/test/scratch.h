// Scratch helpers of the script library tests: a temporary directory removed with its contents, an
// environment variable set for a scope, deterministic pseudo-random bytes and counting log lines.
#ifndef SCRIPT_TEST_SCRATCH_H
#define SCRIPT_TEST_SCRATCH_H

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zvlib/test/codec_test_util.h"
#include "zvlib/test/log_capture.h"

// A fresh directory under /tmp for the scope.
struct ScratchDir
{
    ScratchDir()
    {
        char path[] = "/tmp/zv_script_XXXXXX";
        m_Path = mkdtemp(path) ? path : "";
    }
    ~ScratchDir()
    {
        if (!m_Path.empty())
            zvCodecTest::RunCommand("chmod -R u+w '" + m_Path + "'; rm -rf '" + m_Path + "'");
    }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

    std::string m_Path;
};

// Sets (or, with null, removes) an environment variable and restores it at the end of the scope.
struct ScopedEnv
{
    ScopedEnv(const char* name, const char* value) : m_Name(name)
    {
        const char* old = getenv(name);
        m_HadValue = old != 0;
        if (old)
            m_Old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_HadValue)
            setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }
    std::string m_Name;
    std::string m_Old;
    bool        m_HadValue;
};

// The same bytes for the same seed on every run.
inline std::string PseudoRandomBytes(size_t size, uint32_t seed)
{
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = (char)(seed >> 24);
    }
    return bytes;
}

// How many captured lines contain `text`.
inline int CountLines(LogCapture& log, const std::string& text)
{
    std::vector<std::string> lines = log.Lines();
    return (int)std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

#endif
