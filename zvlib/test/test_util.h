// Helpers every module's tests share: a temporary directory removed with its whole tree, an
// environment variable set for a scope, whole-file reads and writes, and shell commands run as
// oracles. Only TempDir::Write reports through GoogleTest; the rest also serves the benchmark
// programs, which do not link it.
#ifndef ZVLIB_TEST_TEST_UTIL_H
#define ZVLIB_TEST_TEST_UTIL_H

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zvTest
{
    // The whole file; false (and *data empty) when it cannot be opened.
    inline bool ReadFile(const std::string& path, std::string* data)
    {
        data->clear();
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return false;
        char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            data->append(chunk, n);
        fclose(f);
        return true;
    }

    // The whole file; empty when it cannot be opened.
    inline std::string ReadFile(const std::string& path)
    {
        std::string data;
        ReadFile(path, &data);
        return data;
    }

    // Whether the file now holds exactly these bytes.
    // Named rows of numbers, one "name v0 v1 ..." a line, as the python oracles write them; empty when
    // the file cannot be read.
    inline std::map<std::string, std::vector<float>> ReadNamedRows(const std::string& path)
    {
        std::map<std::string, std::vector<float>> rows;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream words(line);
            std::string key;
            words >> key;
            float v;
            while (words >> v)
                rows[key].push_back(v);
        }
        return rows;
    }

    inline bool WriteFile(const std::string& path, const void* data, size_t size)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool written = fwrite(data, 1, size, f) == size;
        return fclose(f) == 0 && written;
    }

    inline bool WriteFile(const std::string& path, const std::string& data)
    {
        return WriteFile(path, data.data(), data.size());
    }

    // Makes every missing directory above the last component of `path`.
    inline void MakeParentDirectories(const std::string& path)
    {
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
    }

    // Runs a shell command; returns its exit status (-1 when it did not exit normally). Its standard
    // output is appended to *output when given, and dropped otherwise.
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

    // A fresh directory "/tmp/<prefix>_XXXXXX", removed with everything below it at the end of its
    // scope, read-only entries included.
    class TempDir
    {
    public:
        explicit TempDir(const char* prefix = "zv_test")
        {
            std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
            m_Path = mkdtemp(&pattern[0]) ? pattern : "";
        }
        ~TempDir()
        {
            if (m_Path.empty())
                return;
            // A directory without write permission keeps its entries: open every one up first, parents
            // before their children.
            nftw(m_Path.c_str(), MakeWritable, 16, FTW_PHYS);
            nftw(m_Path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        }
        TempDir(const TempDir&) = delete;
        TempDir& operator=(const TempDir&) = delete;

        const std::string& Path() const { return m_Path; }
        std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

        // Writes a file at the path relative to the directory, making its directories.
        void Write(const std::string& relative, const std::string& content) const
        {
            std::string full = *this / relative;
            MakeParentDirectories(full);
            ASSERT_TRUE(WriteFile(full, content)) << full;
        }

        void Remove(const std::string& relative) const { remove((*this / relative).c_str()); }

    private:
        static int MakeWritable(const char* path, const struct stat* st, int type, struct FTW*)
        {
            if (type == FTW_D || type == FTW_DNR)
                chmod(path, (st->st_mode & 07777) | S_IRWXU);
            return 0;
        }
        static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
        {
            remove(path);
            return 0;
        }

        std::string m_Path;
    };

    // Sets (or, with null, removes) an environment variable and restores it at the end of the scope.
    class ScopedEnv
    {
    public:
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
        ScopedEnv(const ScopedEnv&) = delete;
        ScopedEnv& operator=(const ScopedEnv&) = delete;

    private:
        std::string m_Name;
        std::string m_Old;
        bool        m_HadValue;
    };
}

#endif
