// The HTTP source against real hosts on 127.0.0.1, each started by the test and stopped by its pid:
// python3's http.server (bytes compared with curl's, paths with spaces, 404) and resource_http_host.py
// (500, a body cut off mid-way, ETags and 304 answers for the disc cache).
#include <sstream>
#include <vector>

#include "resource/resource_private.h"
#include "resource_test_util.h"
#include "zvlib/dns.h"
#include "zvlib/socket.h"
#include "zvlib/test/net_test_util.h"

using namespace zvResourceTest;
using zvTest::ReadFile;

namespace
{
    // Bytes of every value, so that a text-only path through the source would show.
    std::string Binary(size_t size, uint32_t seed)
    {
        // The same size and seed give the same bytes, so a failing run can be repeated exactly.
        // Seed 1 becomes 1103527590, or 0x41C67EA6, and the first byte is 0xC6.
        std::string bytes(size, 0);
        for (size_t i = 0; i < size; ++i)
        {
            // uint32_t arithmetic wraps modulo 2^32 by definition, so the sequence does not depend
            // on the platform.
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 23 are taken because the low bits of such a generator repeat after very
            // few steps; the lowest one merely alternates.
            bytes[i] = (char)(seed >> 16);
        }
        return bytes;
    }

    // A test writes its files under m_Root, starts one of the two hosts, then calls Open(), whose
    // URI needs the m_Port that the start set. GoogleTest builds a new fixture for each test, so
    // port, factory and counters begin at their initial values. Members are destroyed in reverse
    // order: m_Server goes before the directories its process works in.
    struct Http : ::testing::Test
    {
        // Name look-ups never leave the machine: no system resolver, and the only server one that
        // refuses on the loopback address.
        static void SetUpTestSuite()
        {
            zvSocket::Initialize();
            // The pid keeps test processes that run at the same time from sharing one file. Being
            // static, the string keeps the c_str() handed to the DNS parameters valid after this
            // function returns.
            static std::string resolv_conf = "/tmp/zv_resource_http_resolv." + std::to_string(getpid());
            FILE* file = fopen(resolv_conf.c_str(), "w");
            fputs("options timeout:1 attempts:1\n", file);
            fclose(file);
            zvDNS::InitializeParams params;
            params.m_ResolvConfPath = resolv_conf.c_str();
            params.m_FallbackServers = "127.0.0.1:1";
            zvDNS::Initialize(params);
        }

        static void TearDownTestSuite()
        {
            // The path is built anew because the string in SetUpTestSuite is local to that
            // function. The two expressions must stay equal or the file is left in /tmp.
            unlink(("/tmp/zv_resource_http_resolv." + std::to_string(getpid())).c_str());
            zvDNS::Finalize();
            zvSocket::Finalize();
        }

        void SetUp() override
        {
            // The disc cache lives in $HOME/.ombrik/cache.
            const char* home = getenv("HOME");
            // The value is copied before setenv(), which may invalidate the pointer that getenv()
            // returned.
            m_SavedHome = home ? home : "";
            setenv("HOME", m_Home.Path().c_str(), 1);
        }

        void TearDown() override
        {
            // The factory goes first, while HOME still names the scratch directory and m_Text,
            // whose address it was given, still exists.
            Close();
            setenv("HOME", m_SavedHome.c_str(), 1);
        }

        // python3 -m http.server over m_Root, on a port of its own.
        void StartPlainServer()
        {
            // A port that was free when asked for can be taken before python binds it, so up to
            // three ports are tried. m_Port stays 0 until a connection succeeds, and that also
            // ends the loop.
            for (int attempt = 0; attempt < 3 && m_Port == 0; ++attempt)
            {
                uint16_t port = zvNetTest::FreePort();
                // An ASSERT in a helper returns from the helper alone; the calling test goes on
                // and fails at its next step.
                ASSERT_TRUE(m_Server.Start({ "/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                             m_Root.Path(), std::to_string(port) }));
                zvSocket::Socket s = zvNetTest::ConnectWithRetry(port, 5000);
                if (s >= 0)
                {
                    zvSocket::Delete(s);
                    m_Port = port;
                }
                else
                {
                    // The child that could not be reached is stopped before m_Server is used for
                    // the next attempt.
                    m_Server.Stop();
                }
            }
            ASSERT_NE(0, m_Port);
        }

        // resource_http_host.py over m_Root.
        void StartHost()
        {
            // The host chooses its own port and reports it through this file, so there is no port
            // to guess and no retry with another one.
            std::string port_file = m_Home.Path() + "/port";
            m_HostLog = m_Home.Path() + "/requests.log";
            ASSERT_TRUE(m_Server.Start({ "/usr/bin/python3", std::string(ZV_TEST_SOURCE_DIR) + "/resource_http_host.py",
                                         "--root", m_Root.Path(), "--port-file", port_file, "--log-file", m_HostLog }));
            // Polls the port file up to 500 times, 10 ms apart, so for about 5 seconds. An empty
            // read means the port is not written yet.
            for (int i = 0; i < 500 && m_Port == 0; ++i)
            {
                std::string port = ReadFile(port_file);
                if (!port.empty())
                    m_Port = (uint16_t)atoi(port.c_str());
                else
                    usleep(10000);
            }
            ASSERT_NE(0, m_Port);
            // Knowing the port is not enough: this connection shows that the host accepts clients
            // before a test relies on it.
            zvSocket::Socket s = zvNetTest::ConnectWithRetry(m_Port, 5000);
            ASSERT_GE(s, 0);
            zvSocket::Delete(s);
        }

        std::string Base(const std::string& path = "/base") const
        {
            return "http://127.0.0.1:" + std::to_string(m_Port) + path;
        }

        void Open(const std::string& uri, uint32_t flags = 0)
        {
            // Closing first lets a test call Open() repeatedly, with another base or for a second
            // run, without leaking the previous factory.
            Close();
            zvResource::NewFactoryParams params;
            params.m_Flags = flags;
            m_Factory = zvResource::NewFactory(&params, uri.c_str());
            ASSERT_TRUE(m_Factory) << uri;
            // Both extensions share m_Text, so m_Creates counts resources of either kind.
            ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "text", &m_Text));
            ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "bin", &m_Text));
        }

        void Close()
        {
            if (m_Factory)
                zvResource::DeleteFactory(m_Factory);
            // Clearing the handle makes a second Close() do nothing, which matters because tests,
            // Open() and TearDown() all call it.
            m_Factory = 0;
        }

        // What curl receives for the URL (already encoded).
        std::string Curl(const std::string& url)
        {
            std::string out = m_Home.Path() + "/curl.out";
            // Without this, a failed transfer could leave the previous URL's bytes to be compared.
            // With -f, curl exits with an error on a status of 400 or above, which the check below
            // reports.
            unlink(out.c_str());
            EXPECT_EQ(0, zvTest::RunCommand("curl -s -f -o '" + out + "' '" + url + "'")) << url;
            return ReadFile(out);
        }

        // Lines of the host's request log that end with the status.
        int Logged(const std::string& line)
        {
            std::istringstream in(ReadFile(m_HostLog));
            std::string l;
            int n = 0;
            // The whole line has to match, method, path and status: "GET /base/cached.bin 200"
            // does not count a 304 for the same path. The log is read from its start, so counts
            // add up over a test.
            while (std::getline(in, l))
                n += l == line;
            return n;
        }

        DebugLog             m_Log;
        TempDir              m_Root;
        TempDir              m_Home;
        std::string          m_SavedHome;
        std::string          m_HostLog;
        zvNetTest::Child     m_Server;
        // 0 means that no host has been reached yet; both start functions loop on it.
        uint16_t             m_Port = 0;
        TextType             m_Text;
        zvResource::HFactory m_Factory = 0;
    };
}

TEST_F(Http, BytesEqualCurlsFromHttpServer)
{
    // path goes to the resource source as it stands, while url_path is the same file with single
    // slashes and percent-encoding, as curl needs it.
    struct Case { const char* path; const char* url_path; std::string content; };
    const Case cases[] = {
        { "/a.text", "/base/a.text", "plain text\n" },
        { "/dir with space/b c.bin", "/base/dir%20with%20space/b%20c.bin", Binary(70000, 1) },
        { "//nested//deep/c.bin", "/base/nested/deep/c.bin", Binary(3 * 1024 * 1024 + 5, 2) }, // past 1 MiB
        { "/empty.text", "/base/empty.text", "" },
        { "/odd-_.~name.text", "/base/odd-_.~name.text", "kept as it is" },
    };
    for (const Case& c : cases)
    {
        std::string relative = std::string("base/") + c.path;
        // One pass is not enough: "base///nested//deep/c.bin" becomes "base//nested//deep/c.bin",
        // then "base/nested//deep/c.bin", then "base/nested/deep/c.bin".
        while (relative.find("//") != std::string::npos)
            relative.replace(relative.find("//"), 2, "/");
        m_Root.Write(relative, c.content);
    }
    StartPlainServer();
    Open(Base());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string expect = Curl("http://127.0.0.1:" + std::to_string(m_Port) + c.url_path);
        EXPECT_EQ(c.content.size(), expect.size());
        void* resource = 0;
        ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, c.path, &resource));
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(Text(resource) == expect) << "bytes differ from curl's";
        zvResource::Release(m_Factory, resource);

        void* raw = 0;
        uint32_t size = 0;
        ASSERT_EQ(zvResource::RESULT_OK, zvResource::GetRaw(m_Factory, c.path, &raw, &size));
        // The explicit size matters, since the data can contain zero bytes. The raw buffer belongs
        // to the caller, who gives it back with free().
        EXPECT_TRUE(std::string((const char*)raw, size) == expect);
        free(raw);
    }
    // One case was over 3 MiB, yet the factory's own buffer must not be left at that size.
    EXPECT_EQ(zvResource::DEFAULT_BUFFER_SIZE, m_Factory->m_Buffer.Capacity());

    m_Log.Clear();
    // The pointer starts non-null so that the check below proves Get() clears it on failure.
    void* resource = (void*)1;
    EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND, zvResource::Get(m_Factory, "/missing.text", &resource));
    EXPECT_EQ(0, resource);
    EXPECT_TRUE(m_Log.Contains("WARNING:RESOURCE: Resource not found: /missing.text"));

    // Paths above the base are refused before any request.
    EXPECT_EQ(zvResource::RESULT_INVAL, zvResource::Get(m_Factory, "/../base/a.text", &resource));
}

TEST_F(Http, FailuresOfTheHost)
{
    m_Root.Write("file.text", std::string(200000, 'f'));
    StartHost();
    struct Case { const char* base; const char* path; zvResource::Result expect; const char* line; };
    static const Case cases[] = {
        { "/status/500", "/x.text", zvResource::RESULT_IO_ERROR, "WARNING:RESOURCE: Unexpected http status code: 500" },
        { "/status/403", "/x.text", zvResource::RESULT_IO_ERROR, "WARNING:RESOURCE: Unexpected http status code: 403" },
        { "/status/404", "/x.text", zvResource::RESULT_RESOURCE_NOT_FOUND, "WARNING:RESOURCE: Resource not found: /x.text" },
        // The connection breaks off half-way through the body: the half is not the resource.
        { "/broken", "/file.text", zvResource::RESULT_IO_ERROR, "ERROR:RESOURCE: Failed to load resource /broken/file.text over http" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        // The base path selects how the host behaves, so each case needs a factory of its own; the
        // host process stays the same.
        Open(Base(c.base));
        m_Log.Clear();
        void* resource = (void*)1;
        EXPECT_EQ(c.expect, zvResource::Get(m_Factory, c.path, &resource));
        EXPECT_EQ(0, resource);
        EXPECT_TRUE(m_Log.Contains(c.line)) << zvNetTest::Joined(m_Log);
        // m_Text outlives the factories, so this is the total over all cases so far: no failed
        // load may reach the create function.
        EXPECT_EQ(0, m_Text.m_Creates.load());
    }
    // The host itself still serves the file whole.
    Open(Base(""));
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/file.text", &resource));
    EXPECT_EQ(200000u, Text(resource).size());
    zvResource::Release(m_Factory, resource);
}

TEST_F(Http, SecondRunIsServedThroughTheDiscCache)
{
    std::string content = Binary(50000, 3);
    m_Root.Write("base/cached.bin", content);
    StartHost();

    // First run: the host answers 200 and the body is stored.
    Open(Base(), zvResource::FACTORY_FLAG_HTTP_CACHE);
    ASSERT_TRUE(m_Factory->m_HttpCache);
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/cached.bin", &resource));
    EXPECT_TRUE(Text(resource) == content);
    zvResource::Release(m_Factory, resource);
    // Both runs use the same m_Home, so what this factory stored is there for the next one.
    Close();
    EXPECT_EQ(1, Logged("GET /base/cached.bin 200"));
    // With the cache flag the client also posts to this path, and the host answers 404. The load
    // has to work regardless.
    EXPECT_EQ(1, Logged("POST /__verify_etags__ 404"));

    // Second run: the host confirms with 304 and the bytes come from the disc.
    m_Log.Clear();
    Open(Base(), zvResource::FACTORY_FLAG_HTTP_CACHE);
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/cached.bin", &resource));
    EXPECT_TRUE(Text(resource) == content);
    EXPECT_EQ(304, m_Factory->m_HttpStatus);
    EXPECT_EQ(1, Logged("GET /base/cached.bin 304"));
    // Still 1 from the first run, so the body was not sent a second time.
    EXPECT_EQ(1, Logged("GET /base/cached.bin 200"));
    EXPECT_FALSE(m_Log.Contains("Cache validation failed")) << "a host without verification is no failure";

    // A reload asks the host again and gets the new content.
    m_Root.Write("base/cached.bin", "changed");
    // The resource is still held from the second run, and the same pointer must show the new
    // content afterwards.
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/cached.bin", 0));
    EXPECT_EQ("changed", Text(resource));
    EXPECT_EQ(2, Logged("GET /base/cached.bin 200"));
    zvResource::Release(m_Factory, resource);
}

TEST_F(Http, PreloaderLoadsOverHttp)
{
    m_Root.Write("base/root with space.text", "root");
    StartHost();
    Open(Base());
    zvResource::HPreloader preloader = zvResource::NewPreloader(m_Factory, "/root with space.text");
    zvResource::Result result = zvResource::RESULT_PENDING;
    // The bound turns a load that never ends into a failed check, with result still
    // RESULT_PENDING.
    for (int i = 0; i < 1000 && result == zvResource::RESULT_PENDING; ++i)
        result = zvResource::UpdatePreloader(preloader, 0, 0, 10000);
    EXPECT_EQ(zvResource::RESULT_OK, result);
    EXPECT_EQ(1, m_Text.m_Creates.load());
    zvResource::DeletePreloader(preloader);
    EXPECT_EQ(1, Logged("GET /base/root%20with%20space.text 200")) << "the space goes out as %20";
}

TEST_F(Http, HostThatDoesNotResolveGivesNoFactory)
{
    m_Log.Clear();
    zvResource::NewFactoryParams params;
    // The name is asked of the refusing loopback server only.
    EXPECT_EQ(0, zvResource::NewFactory(&params, "http://no.such.host.invalid/base"));
    EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Invalid URI: http://no.such.host.invalid/base")) << zvNetTest::Joined(m_Log);
}
