// Helpers of the bundle and archive tests: temporary directories, whole-file reads and writes, running
// the outside tools (the bundler, openssl, python3) without a shell, and reading index bytes.
//
// The bundler gets the archive key through its environment, the same build setting the reader was
// compiled with; nothing here prints it.
#ifndef RESOURCE_TEST_BUNDLE_TEST_UTIL_H
#define RESOURCE_TEST_BUNDLE_TEST_UTIL_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvlib/crypt.h"
#include "zvlib/endian.h"
#include "zvlib/test/test_util.h"

extern char** environ;

namespace bundle_test
{
    using zvTest::ReadFile;
    using zvTest::TempDir;

    // Points HOME at a temporary directory for the whole test program: application support
    // directories are made under it.
    struct HomeEnvironment : ::testing::Environment
    {
        void SetUp() override
        {
            m_Home.reset(new TempDir());
            setenv("HOME", m_Home->Path().c_str(), 1);
        }
        void TearDown() override { m_Home.reset(); }
        std::unique_ptr<TempDir> m_Home;
    };

    // Makes the parent directories too.
    inline void WriteFile(const std::string& path, const std::string& data)
    {
        zvTest::MakeParentDirectories(path);
        ASSERT_TRUE(zvTest::WriteFile(path, data)) << path;
    }

    // Runs argv[0] (found through PATH) with the extra environment entries; the exit status, or -1.
    // Output (stdout and stderr together) goes to *output when given.
    inline int Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   std::string* output = 0)
    {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return -1;
        pid_t pid = fork();
        if (pid == 0)
        {
            dup2(pipe_fds[1], STDOUT_FILENO);
            dup2(pipe_fds[1], STDERR_FILENO);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back((char*)a.c_str());
            argv.push_back(0);
            for (const std::string& e : env)
                putenv((char*)e.c_str());
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(pipe_fds[1]);
        std::string text;
        char chunk[4096];
        ssize_t n;
        while ((n = read(pipe_fds[0], chunk, sizeof(chunk))) > 0)
            text.append(chunk, (size_t)n);
        close(pipe_fds[0]);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        if (output)
            *output = text;
        return WEXITSTATUS(status);
    }

    inline bool MakeKey(const std::string& path)
    {
        return Run({"openssl", "genrsa", "-out", path, "2048"}) == 0;
    }

    // Runs tools/make_bundle.py; its report (or its error) goes to *output.
    inline int RunBundler(const std::string& input, const std::string& output_dir, const std::string& key,
                          const std::vector<std::string>& extra = {}, std::string* output = 0)
    {
        std::vector<std::string> args = {ZV_PYTHON, ZV_BUNDLER, "--input", input, "--output", output_dir,
                                         "--protoc", ZV_PROTOC};
        if (!key.empty())
        {
            args.push_back("--private-key");
            args.push_back(key);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args, {std::string("ZV_ARCHIVE_KEY=") + ZV_ARCHIVE_KEY}, output);
    }

    // Incompressible bytes, the same for a seed on every run.
    inline std::string PseudoRandom(uint32_t seed, size_t n)
    {
        std::string s(n, 0);
        for (size_t i = 0; i < n; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            s[i] = (char)(seed >> 16);
        }
        return s;
    }

    // The bundler's content digest.
    inline std::string Sha1(const std::string& data)
    {
        uint8_t digest[20];
        zvCrypt::HashSha1((const uint8_t*)data.data(), (uint32_t)data.size(), digest);
        return std::string((const char*)digest, sizeof(digest));
    }

    inline uint32_t BE32(const std::string& bytes, size_t offset)
    {
        uint32_t v;
        memcpy(&v, bytes.data() + offset, sizeof(v));
        return zvEndian::ToHost(v);
    }

    inline void SetBE32(std::string& bytes, size_t offset, uint32_t value)
    {
        uint32_t v = zvEndian::ToNetwork(value);
        memcpy(&bytes[offset], &v, sizeof(v));
    }

    // The fields of entry i of an index file in the standard layout.
    struct IndexEntry
    {
        std::string m_Digest; // the slot's first m_HashLength bytes
        uint32_t    m_Offset;
        uint32_t    m_Size;
        uint32_t    m_CompressedSize;
        uint32_t    m_Flags;
    };

    inline std::vector<IndexEntry> ParseIndex(const std::string& index)
    {
        std::vector<IndexEntry> entries;
        uint32_t count = BE32(index, 16);
        uint32_t entry_offset = BE32(index, 20);
        uint32_t hash_offset = BE32(index, 24);
        uint32_t hash_length = BE32(index, 28);
        for (uint32_t i = 0; i < count; ++i)
        {
            IndexEntry e;
            e.m_Digest = index.substr(hash_offset + 64 * i, hash_length);
            size_t p = entry_offset + 16 * i;
            e.m_Offset = BE32(index, p);
            e.m_Size = BE32(index, p + 4);
            e.m_CompressedSize = BE32(index, p + 8);
            e.m_Flags = BE32(index, p + 12);
            entries.push_back(e);
        }
        return entries;
    }

    // How many entries of an index are of each kind; a duplicate is a slot equal to the one before.
    struct EntryKinds
    {
        int m_Compressed;
        int m_Stored;
        int m_Encrypted;
        int m_CompressedEncrypted;
        int m_Duplicates;
    };

    inline EntryKinds CountKinds(const std::vector<IndexEntry>& entries)
    {
        EntryKinds k = {};
        for (size_t i = 0; i < entries.size(); ++i)
        {
            bool lz4 = entries[i].m_CompressedSize != 0xFFFFFFFFu;
            bool enc = (entries[i].m_Flags & 1) != 0;
            k.m_Compressed += lz4;
            k.m_Stored += !lz4;
            k.m_Encrypted += enc;
            k.m_CompressedEncrypted += lz4 && enc;
            k.m_Duplicates += i > 0 && entries[i].m_Digest == entries[i - 1].m_Digest;
        }
        return k;
    }

    // Where the fields of the (first) entry of a content lie in an index file.
    inline size_t EntryPosition(const std::string& index, const std::string& content)
    {
        std::vector<IndexEntry> entries = ParseIndex(index);
        std::string digest = Sha1(content);
        for (size_t i = 0; i < entries.size(); ++i)
        {
            if (entries[i].m_Digest == digest)
                return BE32(index, 20) + 16 * i;
        }
        ADD_FAILURE() << "no entry for the content";
        return 0;
    }
}

#endif
