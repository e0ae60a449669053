// Helpers of the codec tests (crypt, zlib, zip, LZ4, image, JSON): files of the build-time fixtures
// (ZV_FIXTURE_DIR, made by make_fixtures.py), a scratch directory, and outside tools run through the
// shell as oracles.
#ifndef ZVLIB_TEST_CODEC_TEST_UTIL_H
#define ZVLIB_TEST_CODEC_TEST_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zvCodecTest
{
    static const char* const PYTHON = "/usr/bin/python3";

    inline std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::vector<uint8_t> data;
        FILE* f = fopen(path.c_str(), "rb");
        EXPECT_TRUE(f != 0) << path;
        if (!f)
            return data;
        uint8_t chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            data.insert(data.end(), chunk, chunk + n);
        fclose(f);
        return data;
    }

    inline std::string ReadText(const std::string& path)
    {
        std::vector<uint8_t> data = ReadFile(path);
        return std::string(data.begin(), data.end());
    }

    inline void WriteFile(const std::string& path, const void* data, size_t size)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f != 0) << path;
        ASSERT_EQ(size, fwrite(data, 1, size, f));
        fclose(f);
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

    // Runs a shell command; returns its exit status (-1 when it did not exit normally) and its output.
    inline int RunCommand(const std::string& command, std::string* output = 0)
    {
        FILE* p = popen(command.c_str(), "r");
        if (!p)
            return -1;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0)
        {
            if (output)
                output->append(chunk, n);
        }
        int status = pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A fresh directory under /tmp, removed with its contents at the end of the scope.
    struct TempDir
    {
        TempDir()
        {
            char path[] = "/tmp/zv_codec_XXXXXX";
            m_Path = mkdtemp(path) ? path : "";
        }
        ~TempDir()
        {
            if (!m_Path.empty())
                RunCommand("rm -rf '" + m_Path + "'");
        }
        std::string File(const char* name) const { return m_Path + "/" + name; }
        std::string m_Path;
    };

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
