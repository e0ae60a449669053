// Shared by the live update tests: a project of small resources bundled by tools/make_bundle.py with
// some left out for live update (their downloadable files written by the bundler too), keys made by
// openssl, HOME pointed at a scratch directory (the application support directory lies under it), and
// an engine start: the factory over the bundle with the live update loader, and live update on top.
#ifndef LIVEUPDATE_TEST_LIVEUPDATE_TEST_UTIL_H
#define LIVEUPDATE_TEST_LIVEUPDATE_TEST_UTIL_H

#include <dirent.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "liveupdate/liveupdate.h"
#include "liveupdate/liveupdate_private.h"
#include "resource/manifest.h"
#include "resource/resource.h"
#include "resource/test/bundle_test_util.h"
#include "zvlib/crypt.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/sys.h"
#include "zvsdk/zvlib/time.h"

namespace lu_test
{
    using zvTest::ReadFile;
    using zvTest::TempDir;

    static const char ENGINE_VERSION[] = "1.4.2";

    inline void SetEngineVersion(const char* version)
    {
        zvSys::EngineInfoParam param;
        param.m_Platform = "x86_64-linux";
        param.m_Version = version;
        param.m_VersionSHA1 = "0123456789abcdef0123456789abcdef01234567";
        param.m_IsDebug = true;
        zvSys::SetEngineInfo(param);
    }

    // Names of the files in a directory (not "." and "..").
    inline std::vector<std::string> ListDir(const std::string& dir)
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        if (!d)
            return names;
        while (struct dirent* e = readdir(d))
        {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
        return names;
    }

    inline bool FileExists(const std::string& path)
    {
        return access(path.c_str(), F_OK) == 0;
    }

    // A shell command's whole standard output, trimmed of the trailing newline.
    inline std::string Shell(const std::string& command)
    {
        std::string out;
        EXPECT_EQ(0, zvTest::RunCommand(command, &out)) << command;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    inline zvResourceArchive::LiveUpdateResource Wrap(const std::string& download)
    {
        return zvResourceArchive::LiveUpdateResource((const uint8_t*)download.data(), download.size());
    }

    // Counts callbacks and keeps their order; the data pointer is the tag.
    struct Callbacks
    {
        static void Callback(bool ok, void* data)
        {
            Record* r = (Record*)data;
            r->m_Owner->m_Order.push_back(r->m_Tag);
            r->m_Owner->m_Results[r->m_Tag] = ok;
        }
        struct Record
        {
            Callbacks* m_Owner;
            int        m_Tag;
        };
        void* Tag(int tag)
        {
            m_Records.push_back(std::unique_ptr<Record>(new Record{this, tag}));
            return m_Records.back().get();
        }
        std::vector<int>                     m_Order;
        std::map<int, bool>                  m_Results;
        std::vector<std::unique_ptr<Record>> m_Records;
    };

    // Frames until `count` callbacks came (bounded).
    inline bool Pump(const Callbacks& callbacks, size_t count, int max_frames = 20000)
    {
        for (int i = 0; i < max_frames && callbacks.m_Order.size() < count; ++i)
        {
            zvLiveUpdate::Update();
            if (callbacks.m_Order.size() < count)
                zvTime::Sleep(500);
        }
        return callbacks.m_Order.size() >= count;
    }

    // The resources of the test project: path -> content.
    typedef std::map<std::string, std::string> Contents;

    // A project: its input files, bundle, downloads and keys, all in one scratch directory.
    class Project
    {
    public:
        Project() {}

        const std::string& Dir() const { return m_Dir.Path(); }
        std::string Path(const std::string& name) const { return m_Dir / name; }

        // A 2048-bit key made by openssl.
        std::string Key(const std::string& name)
        {
            std::string path = Path(name + ".pem");
            if (!FileExists(path))
            {
                EXPECT_TRUE(bundle_test::MakeKey(path));
            }
            return path;
        }

        void WriteInput(const std::string& input, const Contents& contents)
        {
            for (const auto& c : contents)
                bundle_test::WriteFile(Path(input) + c.first, c.second);
        }

        // Runs the bundler over Path(input); downloads of excluded resources go to Path(downloads).
        void Bundle(const std::string& input, const std::string& output, const std::string& key,
                    const std::vector<std::string>& extra, const std::string& downloads = "",
                    const char* engine_version = ENGINE_VERSION)
        {
            std::vector<std::string> args = extra;
            args.push_back("--engine-version");
            args.push_back(engine_version);
            args.push_back("--project-id");
            args.push_back("liveupdate-test");
            if (!downloads.empty())
            {
                args.push_back("--liveupdate-output");
                args.push_back(Path(downloads));
            }
            std::string out;
            ASSERT_EQ(0, bundle_test::RunBundler(Path(input), Path(output), key, args, &out)) << out;
        }

        // The application support directory the bundle's project identifier names.
        static std::string SupportDir()
        {
            uint8_t id[20];
            const char* text = "liveupdate-test";
            zvCrypt::HashSha1((const uint8_t*)text, (uint32_t)strlen(text), id);
            char hex[41];
            zvResource::BytesToHexString(id, sizeof(id), hex, sizeof(hex));
            return std::string(getenv("HOME")) + "/." + hex;
        }

    private:
        TempDir m_Dir;
    };

    // The hexadecimal digest a bundle's manifest lists for a path.
    inline std::string DigestOf(const std::string& manifest_path, const std::string& url)
    {
        std::string bytes = ReadFile(manifest_path);
        zvResource::Manifest* m = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
        std::string hex;
        if (zvResource::ManifestLoadMessage((const uint8_t*)bytes.data(), (uint32_t)bytes.size(), m) ==
            zvResource::RESULT_OK)
        {
            const zvLiveUpdateRSF::ManifestData* data = m->m_RSFData;
            uint32_t len = zvResource::HashLength(data->m_Header.m_ResourceHashAlgorithm);
            for (uint32_t i = 0; i < data->m_Resources.m_Count; ++i)
            {
                if (url == data->m_Resources.m_Data[i].m_Url)
                {
                    char text[129];
                    zvResource::BytesToHexString(data->m_Resources.m_Data[i].m_Hash.m_Data.m_Data, len, text, sizeof(text));
                    hex = text;
                }
            }
        }
        zvResource::DeleteManifest(m);
        EXPECT_FALSE(hex.empty()) << url;
        return hex;
    }

    // A fresh HOME for one test: its application support directories start empty.
    struct ScratchHome
    {
        ScratchHome() : m_Env("HOME", m_Dir.Path().c_str()) {}
        TempDir         m_Dir;
        zvTest::ScopedEnv m_Env;
    };

    // One engine run over a bundle: the factory with the live update loader, live update initialised.
    class Engine
    {
    public:
        explicit Engine(const std::string& manifest_path) : m_Factory(0)
        {
            zvResourceArchive::ClearArchiveLoaders();
            zvResourceArchive::RegisterDefaultArchiveLoader();
            zvLiveUpdate::RegisterArchiveLoaders();
            zvResource::NewFactoryParams params;
            params.m_Flags = zvResource::FACTORY_FLAG_LIVE_UPDATE;
            m_Factory = zvResource::NewFactory(&params, ("zvmanif:" + manifest_path).c_str());
            if (m_Factory)
                zvLiveUpdate::Initialize(m_Factory);
        }
        ~Engine()
        {
            if (!m_Factory)
                return;
            zvLiveUpdate::Finalize();
            zvResource::DeleteFactory(m_Factory);
        }
        Engine(const Engine&) = delete;
        Engine& operator=(const Engine&) = delete;

        zvResource::HFactory Factory() const { return m_Factory; }

        // The bytes of a path through the factory; false when it cannot be loaded.
        bool Load(const std::string& path, std::string* data) const
        {
            void* bytes = 0;
            uint32_t size = 0;
            zvResource::Result r = zvResource::GetRaw(m_Factory, path.c_str(), &bytes, &size);
            if (r != zvResource::RESULT_OK)
                return false;
            data->assign((const char*)bytes, size);
            free(bytes);
            return true;
        }

        // Stores one download (named by its digest) through the worker; the callback's verdict.
        bool Store(const std::string& digest, const std::string& download)
        {
            Callbacks callbacks;
            zvResourceArchive::LiveUpdateResource resource = Wrap(download);
            zvLiveUpdate::Result r = zvLiveUpdate::StoreResourceAsync(zvLiveUpdate::GetCurrentManifest(), digest.c_str(),
                                                                      (uint32_t)digest.size(), &resource,
                                                                      Callbacks::Callback, callbacks.Tag(0));
            EXPECT_EQ(zvLiveUpdate::RESULT_OK, r);
            if (r != zvLiveUpdate::RESULT_OK)
                return false;
            EXPECT_TRUE(Pump(callbacks, 1));
            return callbacks.m_Results[0];
        }

    private:
        zvResource::HFactory m_Factory;
    };
}

#endif
