// Helpers of the codec tests (crypt, zlib, zip, LZ4, image, JSON): files of the build-time fixtures
// (ZV_FIXTURE_DIR, made by make_fixtures.py) and outside tools run through the shell as oracles; the
// scratch directory and the command runner are the shared ones of test_util.h.
#ifndef ZVLIB_TEST_CODEC_TEST_UTIL_H
#define ZVLIB_TEST_CODEC_TEST_UTIL_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvlib/test/test_util.h"

namespace zvCodecTest
{
    static const char* const PYTHON = "/usr/bin/python3";

    using zvTest::RunCommand;
    using zvTest::TempDir;

    // The whole file, which must be there.
    inline std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::string data;
        EXPECT_TRUE(zvTest::ReadFile(path, &data)) << path;
        return std::vector<uint8_t>(data.begin(), data.end());
    }

    inline std::string ReadText(const std::string& path)
    {
        std::string data;
        EXPECT_TRUE(zvTest::ReadFile(path, &data)) << path;
        return data;
    }

    inline void WriteFile(const std::string& path, const void* data, size_t size)
    {
        ASSERT_TRUE(zvTest::WriteFile(path, data, size)) << path;
    }

    // The lines of a text file, without their line feeds; empty lines are dropped.
    inline std::vector<std::string> ReadLines(const std::string& path)
    {
        std::vector<std::string> lines;
        std::string text = ReadText(path);
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

#ifdef ZV_FIXTURE_DIR
    inline std::string Fixture(const std::string& name) { return std::string(ZV_FIXTURE_DIR) + "/" + name; }
#endif

#ifdef ZV_ZVLIB_ARCHIVE
    // Whether the zvlib archive defines a global function under exactly this (unmangled) name.
    inline bool ArchiveExportsFunction(const char* name)
    {
        std::string symbols;
        if (RunCommand(std::string("nm -g --defined-only '") + ZV_ZVLIB_ARCHIVE + "'", &symbols) != 0)
            return false;
        return symbols.find(std::string(" T ") + name + "\n") != std::string::npos;
    }
#endif

    inline std::string ToHex(const uint8_t* data, size_t size)
    {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (size_t i = 0; i < size; ++i)
        {
            hex += digits[data[i] >> 4];
            hex += digits[data[i] & 15];
        }
        return hex;
    }
}

#endif
