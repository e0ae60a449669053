// Scratch helpers of the script library tests: the shared temporary directory and scoped environment
// variable, deterministic pseudo-random bytes and counting log lines.
#ifndef SCRIPT_TEST_SCRATCH_H
#define SCRIPT_TEST_SCRATCH_H

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zvlib/test/codec_test_util.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using zvTest::ScopedEnv;
using zvTest::TempDir;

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
