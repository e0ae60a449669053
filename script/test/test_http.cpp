// http.request through the HTTP service against servers on 127.0.0.1 that the test starts: the
// python3 test server, nginx and `openssl s_server` with a private CA; the response decoder; the
// service's workers, their life cycle and what they refuse.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rsf/process_internal.h"
#include "script/http_service.h"
#include "script/script_http.h"
#include "script/test/instance_fixture.h"
#include "script/test/scratch.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/sys.h"
#include "zvsdk/zvlib/time.h"
#include "zvlib/dns.h"
#include "zvlib/sslsocket.h"

// The servers of the HTTP client tests live with them, in zvlib/test.
#pragma push_macro("ZV_TEST_SOURCE_DIR")
#undef ZV_TEST_SOURCE_DIR
// The macro has the other directory's value only while the helper header is read, because macros
// in its function bodies are expanded there. The pop then gives this test its own value back.
#define ZV_TEST_SOURCE_DIR ZV_ZVLIB_TEST_DIR
#include "zvlib/test/http_client_test_util.h"
#pragma pop_macro("ZV_TEST_SOURCE_DIR")

using zvHttpClientTest::TempDir;

// Debian's c-ares 1.18.1 keeps a copy of the name of every "localhost" look-up (10 bytes); the HTTPS
// tests resolve "localhost", the name in the test certificate.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its C name. The pattern drops leaks whose stack
    // passes through libcares.so and leaves other leaks reported.
    return "leak:libcares.so\n";
}

namespace
{
    // `openssl s_server -WWW` on a free port, serving the files of `root`.
    struct TlsServer
    {
        // -WWW serves files relative to the working directory, hence the cd. The exec makes
        // openssl take the shell's place, so the child process that m_Child holds is the server
        // itself and not a shell around it.
        bool Start(const std::string& root, const std::string& cert, const std::string& key)
        {
            m_Port = zvNetTest::FreePort();
            std::string command = "cd '" + root + "' && exec openssl s_server -quiet -WWW -accept 127.0.0.1:" +
                                  std::to_string(m_Port) + " -cert '" + cert + "' -key '" + key + "'";
            return m_Child.Start({ "/bin/sh", "-c", command }) && zvHttpClientTest::WaitForPort(m_Port);
        }
        zvNetTest::Child m_Child;
        uint16_t         m_Port = 0;
    };

    // A UDP socket on 127.0.0.1 that reads nothing and answers nothing: a resolver that never replies.
    struct SilentResolver
    {
        // Binding to port 0 lets the system choose a free port, which GetName then reads back into
        // m_Port. The socket stays open, so queries sent to it are accepted and simply wait,
        // unlike those sent to g_ClosedPort.
        bool Start()
        {
            if (zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_DGRAM, zvSocket::PROTOCOL_UDP, &m_Socket) != zvSocket::RESULT_OK)
                return false;
            zvSocket::Address bound;
            return zvSocket::Bind(m_Socket, zvNetTest::Loopback4(), 0) == zvSocket::RESULT_OK &&
                   zvSocket::GetName(m_Socket, &bound, &m_Port) == zvSocket::RESULT_OK;
        }
        ~SilentResolver()
        {
            if (m_Socket >= 0)
                zvSocket::Delete(m_Socket);
        }
        zvSocket::Socket m_Socket = -1;
        uint16_t         m_Port = 0;
    };

    // These are pointers so that SetUpTestSuite and TearDownTestSuite decide when the servers
    // start and stop, and in what order. All tests of the suite share them, so tests compare
    // request counts with a value taken beforehand.
    TempDir*                       g_Dir;
    zvHttpClientTest::PythonServer* g_Python;
    zvHttpClientTest::Nginx*       g_Nginx;
    TlsServer*                     g_Tls;
    TlsServer*                     g_UntrustedTls;
    TempDir*                       g_UntrustedDir;
    std::string                    g_Body;       // served by nginx as /blob.bin
    uint16_t                       g_ClosedPort; // no resolver: look-ups fail at once

    // Two threads give workers 0 and 1. Tests that index m_Workers or expect two requests to run
    // side by side depend on this count.
    const char* const DEFAULT_PROJECT = "[network]\nhttp_thread_count = 2\n";

    // Lua of every host: responses collect in `responses`.
    const char* const HOST_LUA =
        "responses = {}\n"
        "function record(self, id, response) responses[#responses + 1] = response end\n"
        "function header_keys(r)\n"
        "    local keys = {}\n"
        "    for k in pairs(r.headers) do keys[#keys + 1] = k end\n"
        "    table.sort(keys)\n"
        "    return table.concat(keys, ',')\n"
        "end\n";

    // Calls the requester's callback as the script component does: the callback reference in the
    // receiver URL, the instance as self, the message id and the decoded message.
    int DeliverInLua(lua_State* L)
    {
        // The message travels as a light userdata, a bare pointer that is used only while
        // OnMessage runs. PushRSF or the callback may raise an error, which is why this function
        // is itself called through PCall.
        zvMessage::Message* message = (zvMessage::Message*)lua_touserdata(L, 1);
        // The URL carries the reference plus 2, so a reference of 5 travels as 7. LUA_NOREF is -2
        // and would become 0, which leaves 0 free to mean no callback.
        int ref = message->m_Receiver.m_FunctionRef - 2;
        zvScript::ResolveInInstance(L, ref);
        zvScript::GetInstance(L);
        zvScript::PushHash(L, message->m_Id);
        zvScript::PushRSF(L, (const zvRSF::Descriptor*)message->m_Descriptor, (const char*)message->m_Data, true);
        lua_call(L, 3, 0);
        zvScript::UnrefInInstance(L, ref);
        return 0;
    }
}

// One script context with one instance whose URL is a socket of its own.
struct ScriptHost
{
    void Create(const std::string& project, const char* socket_name)
    {
        // The order matters: the context takes the configuration, and the instance's URL takes the
        // socket, so both must exist first. An ASSERT that fails here leaves Create at once but
        // does not stop the calling test by itself.
        ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer(project.data(), (uint32_t)project.size(), 0, 0, &m_Config));
        ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::NewSocket(socket_name, &m_Socket));
        m_Context = zvScript::NewContext(m_Config, 0, false);
        zvScript::Initialize(m_Context);
        L = zvScript::GetLuaState(m_Context);
        m_Instances.Attach(L);
        m_Instance = m_Instances.NewInstance();
        m_Instance->m_HasURL = true;
        m_Instance->m_URL.m_Socket = m_Socket;
        m_Instance->m_URL.m_Path = zvHashString64("/go");
        m_Instance->m_URL.m_Fragment = zvHashString64("script");
        // The Lua text is wrapped in a function because Eval accepts an expression. Its names are
        // not local, so they stay behind as globals, and the call returns nothing, which Eval
        // reports as 'nil'.
        ASSERT_EQ("nil", Eval("(function() " + std::string(HOST_LUA) + " end)()"));
    }

    void Destroy()
    {
        // m_Context doubles as the mark that there is something to tear down, so a second call
        // does nothing. The instances go first because releasing them needs the Lua state. The
        // socket goes after the context, since a worker may still answer to it while the service
        // is shutting down.
        if (!m_Context)
            return;
        m_Instances.ReleaseAll();
        zvScript::Finalize(m_Context);
        zvScript::DeleteContext(m_Context);
        zvMessage::DeleteSocket(m_Socket);
        zvConfigFile::Delete(m_Config);
        m_Context = 0;
    }

    ~ScriptHost() { Destroy(); }

    // The tostring text of a Lua expression evaluated with the instance current, or "error: <text>".
    std::string Eval(const std::string& expression, bool with_instance = true)
    {
        // The inner pcall turns an error of the expression into ordinary text with 'error: ' in
        // front, so tests can compare error messages. The outer PCall should then succeed for any
        // expression that compiles.
        std::string chunk = "local ok, v = pcall(function() return " + expression + " end)\n"
                            "if ok then return tostring(v) else return 'error: ' .. tostring(v) end";
        if (with_instance)
            m_Instances.SetCurrent(m_Instance);
        EXPECT_EQ(0, luaL_loadbuffer(L, chunk.c_str(), chunk.size(), "=test")) << expression;
        EXPECT_EQ(0, zvScript::PCall(L, 0, 1)) << expression;
        // The result is built from a C string and ends at the first zero byte. Tests of binary
        // bodies therefore compare inside Lua and look at 'true' here.
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        m_Instances.SetCurrent(0);
        return result;
    }

    static void OnMessage(zvMessage::Message* message, void* user)
    {
        // m_Delivered also counts messages whose handling failed. WaitForResponses thus ends for a
        // response that was refused, and the test tells the two cases apart by m_Failed.
        ScriptHost* host = (ScriptHost*)user;
        lua_State* L = host->L;
        host->m_Instances.SetCurrent(host->m_Instance);
        lua_pushcfunction(L, DeliverInLua);
        lua_pushlightuserdata(L, message);
        if (zvScript::PCall(L, 1, 0) != 0)
            ++host->m_Failed;
        ++host->m_Delivered;
        host->m_Instances.SetCurrent(0);
    }

    // Dispatches the instance's socket until `count` messages in all arrived, for at most 10 s.
    bool WaitForResponses(int count)
    {
        // `count` is the total since the host was made, not the number still expected. The loop
        // sleeps 2 ms only when nothing was dispatched and gives up after 5000 rounds. Callbacks
        // run on the test's own thread, inside Dispatch.
        for (int waited = 0; m_Delivered < count && waited < 10000; waited += 2)
        {
            if (zvMessage::Dispatch(m_Socket, OnMessage, this) == 0)
                usleep(2000);
        }
        return m_Delivered >= count;
    }

    // The instance's URL with a reference to `record` as its reply callback, as http.request makes it.
    zvMessage::URL RequesterURL()
    {
        // RefInInstance stores the function in the context table of the current instance, so the
        // instance must be current around the call. The 2 added below is taken off again in
        // DeliverInLua.
        m_Instances.SetCurrent(m_Instance);
        lua_getglobal(L, "record");
        int ref = zvScript::RefInInstance(L);
        m_Instances.SetCurrent(0);
        zvMessage::URL url = m_Instance->m_URL;
        url.m_FunctionRef = ref + 2;
        return url;
    }

    // One request; waits for its response. `arguments` follow the callback ("" for none).
    bool Request(const std::string& url, const std::string& method = "GET", const std::string& arguments = "")
    {
        // The target is read before the call, so it means one more response than so far. URL and
        // method are pasted between single quotes in Lua source, so they must not contain a quote
        // or a line break, and a backslash would act as an escape.
        int expected = m_Delivered + 1;
        std::string call = "http.request('" + url + "', '" + method + "', record" + (arguments.empty() ? "" : ", " + arguments) + ")";
        EXPECT_EQ("nil", Eval(call));
        return WaitForResponses(expected);
    }

    zvConfigFile::HConfig m_Config = 0;
    zvMessage::HSocket    m_Socket = 0;
    zvScript::HContext    m_Context = 0;
    lua_State*            L = 0;
    FixtureInstances      m_Instances;
    FixtureInstance*      m_Instance = 0;
    int                   m_Delivered = 0;
    int                   m_Failed = 0;
};

class HttpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The suite sets up what its tests share. The type registry, sockets and TLS must be ready
        // before the first host, because initialising its context starts the HTTP service.
        zvLib::SetDebugMode(true);
        zvHashEnableReverseHash(true);
        zvRSF::RegisterAllTypes();
        zvSocket::Initialize();
        g_Dir = new TempDir();
        ASSERT_TRUE(zvHttpClientTest::MakePki(*g_Dir)) << "openssl could not make the test certificates";
        // This second set of certificates has a CA of its own. TLS is initialised with the first
        // CA alone, so the server that uses this set can be reached but not verified.
        g_UntrustedDir = new TempDir();
        ASSERT_TRUE(zvHttpClientTest::MakePki(*g_UntrustedDir));
        zvSSLSocket::InitializeParams ssl_params;
        // The parameters hold a bare pointer to the characters, so the path needs a named string
        // that lives until Initialize has returned.
        std::string ca = *g_Dir / "ca.crt";
        ssl_params.m_CACertificatesPath = ca.c_str();
        ASSERT_EQ(zvSSLSocket::RESULT_OK, zvSSLSocket::Initialize(ssl_params));

        g_Python = new zvHttpClientTest::PythonServer();
        ASSERT_TRUE(g_Python->Start(*g_Dir));

        std::string www = *g_Dir / "www";
        mkdir(www.c_str(), 0755);
        g_Body = PseudoRandomBytes(1500000, 99);
        zvHttpClientTest::WriteFile(www + "/blob.bin", g_Body);
        zvHttpClientTest::WriteFile(www + "/hello.txt", "hello over tls\n");
        g_Nginx = new zvHttpClientTest::Nginx();
        ASSERT_TRUE(g_Nginx->Start(*g_Dir, www, "    add_header X-Mixed-Case \"Value\";\n"));

        g_Tls = new TlsServer();
        ASSERT_TRUE(g_Tls->Start(www, *g_Dir / "server.crt", *g_Dir / "server.key"));
        g_UntrustedTls = new TlsServer();
        ASSERT_TRUE(g_UntrustedTls->Start(www, *g_UntrustedDir / "server.crt", *g_UntrustedDir / "server.key"));
        g_ClosedPort = zvNetTest::FreePort();
        zvHttpClientTest::WriteFile(*g_Dir / "resolv.conf", "nameserver 127.0.0.1\n");
    }

    static void TearDownTestSuite()
    {
        // Servers stop before the directories they serve from are removed, and the socket layer
        // goes last because the others are built on it.
        delete g_Tls;
        delete g_UntrustedTls;
        delete g_Nginx;
        delete g_Python;
        zvSSLSocket::Finalize();
        delete g_UntrustedDir;
        delete g_Dir;
        zvSocket::Finalize();
    }

    void SetUp() override
    {
        // DNS and HOME must be in place before a test makes a host: the workers resolve names, and
        // the service creates its cache directory below HOME when it starts.
        InitializeDNS(g_ClosedPort);
        m_Home = new TempDir();
        m_HomeEnv = new ScopedEnv("HOME", m_Home->Path().c_str());
    }

    void TearDown() override
    {
        // Hosts left over by a test, also after a failed ASSERT, are deleted here. The last one
        // takes the service with it, which the check confirms. DNS must outlast the workers that
        // use it, and HOME is restored before its directory goes.
        for (ScriptHost* host : m_Hosts)
            delete host;
        m_Hosts.clear();
        EXPECT_EQ(nullptr, zvScript::g_Service);
        zvDNS::Finalize();
        delete m_HomeEnv;
        delete m_Home;
    }

    // Look-ups of names other than localhost go to 127.0.0.1:port only.
    void InitializeDNS(uint16_t port)
    {
        // The parameters carry pointers into these two strings. As members they live as long as
        // the fixture and not just until this function returns.
        m_ResolvConf = *g_Dir / "resolv.conf";
        m_Fallback = "127.0.0.1:" + std::to_string(port);
        zvDNS::InitializeParams params;
        params.m_ResolvConfPath = m_ResolvConf.c_str();
        params.m_FallbackServers = m_Fallback.c_str();
        ASSERT_EQ(zvDNS::RESULT_OK, zvDNS::Initialize(params));
    }

    ScriptHost* NewHost(const std::string& project = DEFAULT_PROJECT)
    {
        ScriptHost* host = new ScriptHost();
        // The host is listed before Create, so TearDown deletes it even if Create stops half-way.
        // The number in the name is the count of live hosts: the first is http_test_instance_1,
        // which some log texts expect, and a host made after the newest was deleted reuses its
        // name, as the old socket is gone.
        m_Hosts.push_back(host);
        std::string name = "http_test_instance_" + std::to_string(m_Hosts.size());
        host->Create(project, name.c_str());
        return host;
    }

    void DeleteHost(ScriptHost* host)
    {
        // Taking the host off the list keeps TearDown from deleting it a second time. The host
        // must be in the list, since erasing the end iterator is undefined.
        m_Hosts.erase(std::find(m_Hosts.begin(), m_Hosts.end(), host));
        delete host;
    }

    static std::string Python(const std::string& path) { return "http://127.0.0.1:" + std::to_string(g_Python->Port()) + path; }
    static std::string Nginx(const std::string& path) { return "http://127.0.0.1:" + std::to_string(g_Nginx->Port()) + path; }

    // Waits for a log line, for at most 10 s.
    bool WaitForLog(const std::string& text)
    {
        // The lines come from worker threads at an unknown moment, so the log is polled every 5
        // ms, 2000 times at most.
        for (int waited = 0; waited < 10000; waited += 5)
        {
            if (m_Log.Contains(text))
                return true;
            usleep(5000);
        }
        return false;
    }

    TempDir*                  m_Home = 0;
    ScopedEnv*                m_HomeEnv = 0;
    std::string               m_ResolvConf;
    std::string               m_Fallback;
    std::vector<ScriptHost*>  m_Hosts;
    LogCapture                m_Log;
};

// ---- Requests against real servers ------------------------------------------------------------------

TEST_F(HttpTest, PythonServerAnswersGetAndPost)
{
    ScriptHost* host = NewHost();
    ASSERT_TRUE(host->Request(Python("/plain/300")));
    EXPECT_EQ("200", host->Eval("responses[1].status"));
    EXPECT_EQ("300", host->Eval("#responses[1].response"));
    // The body counts 0 to 255 and starts again with 0 to 43, 300 bytes in all. It includes zero
    // bytes, so a length taken from a C string would show up here.
    EXPECT_EQ("true", host->Eval("responses[1].response == (function() local t = {} for i = 0, 299 do t[#t + 1] = string.char(i % 256) end return table.concat(t) end)()"));
    EXPECT_EQ("300", host->Eval("responses[1].headers['content-length']"));
    EXPECT_EQ("nil", host->Eval("responses[1].path"));

    // Request headers (string and number pairs; a boolean value is skipped with one warning) and a body.
    int before = g_Python->Requests();
    // The doubled backslash reaches Lua as the escape \0, which puts a zero byte in the middle of
    // a 14-byte body. The pair [7] = 8 must arrive as the texts '7' and '8'.
    ASSERT_TRUE(host->Request(Python("/echo"), "POST",
                              "{ ['X-Custom'] = 'v1', [7] = 8, flag = true, Accept = 'text/plain' }, 'the body\\0bytes'"));
    EXPECT_EQ("200", host->Eval("responses[2].status"));
    EXPECT_EQ("true", host->Eval("responses[2].response == 'the body\\0bytes'"));
    EXPECT_EQ(1, CountLines(m_Log, "WARNING:SCRIPT: Ignoring non-string data passed as http request header data"));
    std::string log = g_Python->Log();
    ASSERT_EQ(before + 1, g_Python->Requests());
    // The log ends with a line break, so the search starts one character before it to find the
    // break that precedes the last line. For 'a\nb\n' it begins at index 2, finds index 1 and
    // yields 'b\n'. With a single line, npos + 1 is 0 and the whole log is taken.
    std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    EXPECT_NE(std::string::npos, last.find("\"method\": \"POST\"")) << last;
    EXPECT_NE(std::string::npos, last.find("[\"X-Custom\", \"v1\"]")) << last;
    EXPECT_NE(std::string::npos, last.find("[\"7\", \"8\"]")) << last;
    EXPECT_NE(std::string::npos, last.find("[\"Accept\", \"text/plain\"]")) << last;
    EXPECT_EQ(std::string::npos, last.find("flag")) << last;

    // A 404 is a normal response.
    ASSERT_TRUE(host->Request(Python("/no/such/route")));
    EXPECT_EQ("404 not found", host->Eval("responses[3].status .. ' ' .. responses[3].response"));
    EXPECT_EQ(0, host->m_Failed);
}

TEST_F(HttpTest, NginxHeadersArriveLowerCased)
{
    ScriptHost* host = NewHost();
    ASSERT_TRUE(host->Request(Nginx("/hello.txt")));
    EXPECT_EQ("200", host->Eval("responses[1].status"));
    EXPECT_EQ("hello over tls\n", host->Eval("responses[1].response"));
    EXPECT_EQ("Value", host->Eval("responses[1].headers['x-mixed-case']"));
    // The length of 'hello over tls' plus its line break is 15. Header values stay strings, and
    // their case is kept, as 'Value' above shows.
    EXPECT_EQ("15", host->Eval("responses[1].headers['content-length']"));
    EXPECT_EQ("true", host->Eval("(function() for k in pairs(responses[1].headers) do if k ~= k:lower() then return false end end return true end)()"));
    EXPECT_NE(std::string::npos, host->Eval("header_keys(responses[1])").find("content-type")) << host->Eval("header_keys(responses[1])");
    ASSERT_TRUE(host->Request(Nginx("/missing.txt")));
    EXPECT_EQ("404", host->Eval("responses[2].status"));
    EXPECT_NE(std::string::npos, host->Eval("responses[2].response").find("404 Not Found"));
}

TEST_F(HttpTest, PathOptionWritesTheExactBody)
{
    ScriptHost* host = NewHost();
    std::string target = m_Home->Path() + "/download.bin";
    ASSERT_TRUE(host->Request(Nginx("/blob.bin"), "GET", "nil, nil, { path = '" + target + "' }"));
    EXPECT_EQ("200 " + target + " nil nil", host->Eval("table.concat({ responses[1].status, responses[1].path, "
                                                        "tostring(responses[1].response), tostring(responses[1].error) }, ' ')"));
    // EXPECT_TRUE on a comparison, and not EXPECT_EQ, keeps a mismatch from printing 1.5 MB of
    // binary data. The check after it makes sure that the temporary name beside the target is gone
    // once the response has arrived.
    EXPECT_TRUE(g_Body == zvHttpClientTest::ReadFile(target));
    EXPECT_FALSE(zvSys::ResourceExists((target + "._httptmp").c_str()));

    // No file for a 404; the table has the path and no body.
    std::string missing = m_Home->Path() + "/missing.bin";
    ASSERT_TRUE(host->Request(Nginx("/missing.bin"), "GET", "nil, nil, { path = '" + missing + "' }"));
    EXPECT_EQ("404 " + missing + " nil", host->Eval("table.concat({ responses[2].status, responses[2].path, tostring(responses[2].response) }, ' ')"));
    EXPECT_FALSE(zvSys::ResourceExists(missing.c_str()));

    // A path that cannot be written.
    std::string unwritable = m_Home->Path() + "/no/such/dir/file.bin";
    // The parent directories do not exist, so the file cannot be opened. The requester still gets
    // a response, whose error text and path say what failed.
    ASSERT_TRUE(host->Request(Nginx("/hello.txt"), "GET", "nil, nil, { path = '" + unwritable + "' }"));
    EXPECT_EQ("Failed to write to temp file " + unwritable, host->Eval("responses[3].error .. ' ' .. responses[3].path"));
}

TEST_F(HttpTest, HttpsWithAPrivateCA)
{
    ScriptHost* host = NewHost();
    ASSERT_TRUE(host->Request("https://localhost:" + std::to_string(g_Tls->m_Port) + "/hello.txt"));
    EXPECT_EQ("200 hello over tls\n", host->Eval("responses[1].status .. ' ' .. responses[1].response"));
    // A server whose chain does not lead to the trusted CA gets no request.
    ASSERT_TRUE(host->Request("https://localhost:" + std::to_string(g_UntrustedTls->m_Port) + "/hello.txt"));
    // The failed handshake still produces a response, with status 0, so a script's callback runs
    // in this case too.
    EXPECT_EQ("0", host->Eval("responses[2].status"));
    EXPECT_TRUE(m_Log.Contains("HTTP request to 'https://localhost:" + std::to_string(g_UntrustedTls->m_Port) + "/hello.txt' failed"));
}

// Two workers take the requests in turn: worker 0, 1, 0, 1, each keeping a client for its last host.
TEST_F(HttpTest, TwoWorkersShareTheRequests)
{
    ScriptHost* host = NewHost();
    ASSERT_EQ(2u, zvScript::g_Service->m_Workers.Size());
    const std::string urls[] = { Python("/plain/1"), Python("/plain/2"), Nginx("/hello.txt"), Nginx("/hello.txt") };
    const uint16_t ports[] = { g_Python->Port(), g_Python->Port(), g_Nginx->Port(), g_Nginx->Port() };
    for (int i = 0; i < 4; ++i)
    {
        // Request waits for the answer, so request i has been handled by worker i % 2 when its
        // state is read. Worker 0 serves Python at i = 0 and nginx at i = 2, which shows that it
        // replaces its client when the host changes.
        ASSERT_TRUE(host->Request(urls[i]));
        zvHttpService::Worker* worker = zvScript::g_Service->m_Workers[i % 2];
        EXPECT_EQ(ports[i], worker->m_CurrentURL.m_Port) << i;
        if (i == 0)
        {
            // A worker has no client before its first request, so after one request the second
            // worker still has none.
            EXPECT_EQ(nullptr, zvScript::g_Service->m_Workers[1]->m_Client);
        }
    }
    EXPECT_EQ(4, zvScript::g_Service->m_LoadBalanceCount);

    // At the same time: both slow requests are under way on connections of their own.
    int before = g_Python->Requests();
    // Eval is used directly because Request would wait for the first answer before sending the
    // second. Four responses have arrived already, so these two become numbers 5 and 6.
    host->Eval("http.request('" + Python("/slow/400") + "', 'GET', record)");
    host->Eval("http.request('" + Python("/slow/400") + "', 'GET', record)");
    ASSERT_TRUE(host->WaitForResponses(6));
    EXPECT_EQ("200 200 slow slow", host->Eval("table.concat({ responses[5].status, responses[6].status, responses[5].response, responses[6].response }, ' ')"));
    std::string log = g_Python->Log();
    std::vector<std::string> lines;
    size_t start = 0;
    // Splitting relies on the log ending with a line break: after the last line, end + 1 equals
    // the size and the loop stops.
    while (start < log.size())
    {
        size_t end = log.find('\n', start);
        lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ((size_t)before + 2, lines.size());
    // The first field of a log line, up to its first comma, identifies the connection. Two
    // different values show that the requests did not share one.
    std::string conn_a = lines[before].substr(0, lines[before].find(','));
    std::string conn_b = lines[before + 1].substr(0, lines[before + 1].find(','));
    EXPECT_NE(conn_a, conn_b);
}

// ---- The request's arguments ---------------------------------------------------------------------

TEST_F(HttpTest, ArgumentLimits)
{
    ScriptHost* host = NewHost();
    std::string url_2124 = Nginx("/hello.txt?");
    // The query is padded to the exact limit. The padding is computed because the port in the URL
    // may have four or five digits. One more 'a' makes 2125 characters, which is refused.
    url_2124 += std::string(2124 - url_2124.size(), 'a');
    ASSERT_EQ(2124u, url_2124.size());
    ASSERT_TRUE(host->Request(url_2124));
    EXPECT_EQ("200", host->Eval("responses[1].status"));
    EXPECT_EQ("error: http.request does not support URIs longer than 2124 characters.",
              host->Eval("http.request('" + url_2124 + "a', 'GET', record)"));
    // This method has 16 characters, five times GET and a G, and is accepted. The next one has 17.
    ASSERT_TRUE(host->Request(Python("/echo"), "GETGETGETGETGETG"));
    EXPECT_EQ("error: http.request does not support request methods longer than 16 characters.",
              host->Eval("http.request('" + Python("/echo") + "', 'GETGETGETGETGETGE', record)"));
    EXPECT_EQ("error: http.request is not available from this script-type.",
              host->Eval("http.request('" + Python("/echo") + "', 'GET', record)", false));
    // These four calls put a wrong type in the third, fourth, fifth and sixth argument in turn,
    // with nil for optional ones before it. The error is raised before 'x' is used as an address.
    EXPECT_NE(std::string::npos, host->Eval("http.request('x', 'GET', 5)").find("function expected"));
    EXPECT_NE(std::string::npos, host->Eval("http.request('x', 'GET', record, 5)").find("table expected"));
    EXPECT_NE(std::string::npos, host->Eval("http.request('x', 'GET', record, nil, {})").find("string expected"));
    EXPECT_NE(std::string::npos, host->Eval("http.request('x', 'GET', record, nil, nil, 'o')").find("table expected"));
    // A line break in a header would start another header on the wire.
    for (const char* headers : { "{ ['X-Note'] = 'a\\nInjected: yes' }", "{ ['X-Note'] = 'a\\rb' }",
                                 "{ ['X-Bad\\r\\nInjected'] = 'yes' }", "{ Accept = 'x', [1] = '\\n' }" })
    {
        EXPECT_EQ("error: http.request does not support CR or LF in header names or values.",
                  host->Eval("http.request('" + Python("/echo") + "', 'GET', record, " + headers + ")"))
            << headers;
    }
    // Nothing was posted for the refused calls.
    zvTime::Sleep(100000);
    // The 100 ms give a worker time to answer if a call had posted a request after all. An empty
    // socket then shows that none did.
    EXPECT_FALSE(zvMessage::HasMessages(host->m_Socket));
}

TEST_F(HttpTest, TimeoutsFromTheOptionAndTheProject)
{
    ScriptHost* host = NewHost();
    // GetTime counts microseconds. The server would take 5 s and the timeout is 0.3 s, so staying
    // under 4000000 proves that the timeout ended the request, with room for a slow machine.
    uint64_t start = zvTime::GetTime();
    ASSERT_TRUE(host->Request(Python("/slow/5000"), "GET", "nil, nil, { timeout = 0.3 }"));
    EXPECT_EQ("0", host->Eval("responses[1].status"));
    EXPECT_LT(zvTime::GetTime() - start, 4000000u);
    DeleteHost(host);

    // DEFAULT_PROJECT ends inside its [network] section, so the added line belongs to that
    // section. The project gives seconds, while g_Timeout holds microseconds: 0.3 becomes 300000.
    ScriptHost* configured = NewHost(std::string(DEFAULT_PROJECT) + "http_timeout = 0.3\n");
    EXPECT_EQ(300000u, zvScript::g_Timeout);
    start = zvTime::GetTime();
    ASSERT_TRUE(configured->Request(Python("/slow/5000")));
    EXPECT_EQ("0", configured->Eval("responses[1].status"));
    EXPECT_LT(zvTime::GetTime() - start, 4000000u);
    // Overridden by the option.
    ASSERT_TRUE(configured->Request(Python("/slow/500"), "GET", "nil, nil, { timeout = 5 }"));
    EXPECT_EQ("200", configured->Eval("responses[2].status"));
    // The native setter takes the same unit as g_Timeout, so the number is stored as it is.
    zvScript::SetHttpRequestTimeout(1234);
    EXPECT_EQ(1234u, zvScript::g_Timeout);
}

TEST_F(HttpTest, UnusableAddressesAnswerWithStatusZero)
{
    ScriptHost* host = NewHost();
    ASSERT_TRUE(host->Request("not a url"));
    ASSERT_TRUE(host->Request("ftp://127.0.0.1/file"));
    ASSERT_TRUE(host->Request("http://:80/x"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ("0  ", host->Eval("responses[" + std::to_string(i) + "].status .. ' ' .. responses[" + std::to_string(i) +
                                     "].response .. ' ' .. header_keys(responses[" + std::to_string(i) + "])"));
    // Names below .invalid are reserved and do not exist, and the look-up goes to the closed port,
    // so it fails without leaving the machine. The last address needs no look-up and fails when
    // connecting.
    ASSERT_TRUE(host->Request("http://no-such-host.invalid/x"));
    EXPECT_EQ("0", host->Eval("responses[4].status"));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Unable to create HTTP connection to 'http://no-such-host.invalid/x'. No route to host?"));
    ASSERT_TRUE(host->Request("http://127.0.0.1:" + std::to_string(zvNetTest::FreePort()) + "/closed"));
    EXPECT_EQ("0", host->Eval("responses[5].status"));
}

// ---- The decoder -----------------------------------------------------------------------------------

TEST_F(HttpTest, DecoderSplitsAndLowerCasesHeaderLines)
{
    ScriptHost* host = NewHost();
    // Each line tests one rule: blanks and tabs after the colon are dropped, names that differ
    // only in case merge and the later value wins, a line without a colon is skipped, an empty
    // value stays an empty string, and only the first colon separates, so 'a=b:c' survives.
    const char* headers = "Content-Type:   text/html\nX-Twice:first\nx-twice:\tsecond\nno colon here\nEmpty:\nSet-Cookie:a=b:c\n";
    zvMessage::URL requester = host->RequesterURL();
    // The response is sent straight from the test's thread, without a server or worker. Both
    // lengths leave out the terminating zero.
    zvHttpService::SendResponse(&requester, 201, headers, (uint32_t)strlen(headers), "body", 4, 0);
    ASSERT_TRUE(host->WaitForResponses(1));
    EXPECT_EQ(0, host->m_Failed);
    EXPECT_EQ("201 body content-type,empty,set-cookie,x-twice", host->Eval("responses[1].status .. ' ' .. responses[1].response .. ' ' .. header_keys(responses[1])"));
    EXPECT_EQ("text/html|second||a=b:c", host->Eval("table.concat({ responses[1].headers['content-type'], responses[1].headers['x-twice'], "
                                                    "responses[1].headers['empty'], responses[1].headers['set-cookie'] }, '|')"));
}

// A response the service did not post (built from a table, or copied) is refused: its addresses could
// be anything.
TEST_F(HttpTest, DecoderRefusesResponsesTheServiceDidNotPost)
{
    ScriptHost* host = NewHost();
    // The addresses 0x10 and 0x20 are not mapped, so a decoder that read or freed them would crash
    // the test. Passing shows that the refusal comes before either field is used.
    zvHttpRSF::HttpResponse forged;
    memset(&forged, 0, sizeof(forged));
    forged.m_Status = 200;
    forged.m_Headers = 0x10;
    forged.m_HeadersLength = 64;
    forged.m_Response = 0x20;
    forged.m_ResponseLength = 1000;
    zvMessage::URL requester = host->RequesterURL();
    // Type hash, descriptor and size are the genuine ones, so nothing about the message's form
    // gives it away. The decoder has to know which responses the service itself posted.
    ASSERT_EQ(zvMessage::RESULT_OK,
              zvMessage::Post(0, &requester, zvHttpRSF::HttpResponse::m_RSFHash, 0,
                              (uintptr_t)zvHttpRSF::HttpResponse::m_RSFDescriptor, &forged, sizeof(forged), 0));
    ASSERT_TRUE(host->WaitForResponses(1));
    // The refusal surfaces as a Lua error in DeliverInLua. The message counts as delivered and
    // failed, and `record` is not called.
    EXPECT_EQ(1, host->m_Failed);
    EXPECT_TRUE(m_Log.Contains("Failed to decode http_response message (-2)"));
    EXPECT_TRUE(m_Log.Contains("Refusing an http_response message that the http service did not post"));

    // The rsf paths that build messages from outside bytes or tables must refuse both types.
    EXPECT_TRUE(zvRSF::IsProcessInternal(zvHttpRSF::HttpRequest::m_RSFDescriptor));
    EXPECT_TRUE(zvRSF::IsProcessInternal(zvRSF::GetDescriptor("http_response")));
    EXPECT_FALSE(zvRSF::IsProcessInternal(zvHttpRSF::StopHttp::m_RSFDescriptor));
}

// ---- What workers refuse -------------------------------------------------------------------------

TEST_F(HttpTest, WorkersPerformOnlyRequestsOfHttpRequest)
{
    ScriptHost* host = NewHost();
    zvMessage::URL service;
    service.m_Socket = zvHttpService::GetSocket(zvScript::g_Service);

    // No descriptor.
    zvMessage::URL sender = host->m_Instance->m_URL;
    // The sender is passed along so that the log can name it. Its path and fragment are hashes,
    // and the text '/go#script' is readable because reverse hashing is on for the suite.
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(&sender, &service, zvHashString64("anything"), 0, 0, 0, 0, 0));
    EXPECT_TRUE(WaitForLog("ERROR:SCRIPT: Only http messages can be sent to the '@http' socket. Message sent from: "
                           "http_test_instance_1:/go#script"));

    // An "http_request" as outside bytes or a script's table would give it: the name's id, addresses
    // of anything. It is not performed and nothing is freed.
    alignas(16) char payload[sizeof(zvHttpRSF::HttpRequest) + 32];
    memset(payload, 0, sizeof(payload));
    zvHttpRSF::HttpRequest* request = (zvHttpRSF::HttpRequest*)payload;
    // In this form the text fields hold offsets from the start of the payload. The method begins
    // right after the struct, and the URL 4 bytes later, behind 'GET' and its zero.
    request->m_Method = (const char*)(uintptr_t)sizeof(zvHttpRSF::HttpRequest);
    request->m_Url = (const char*)(uintptr_t)(sizeof(zvHttpRSF::HttpRequest) + 4);
    // 22 bytes are 'GET' with its zero, 17 characters of URL and the closing zero, which fits in
    // the 32 spare bytes behind the struct.
    memcpy(payload + sizeof(zvHttpRSF::HttpRequest), "GET\0http://127.0.0.1/", 22);
    // A worker that took these numbers for addresses would crash as soon as it read or freed them,
    // so the test also fails if the request is accepted by mistake.
    request->m_Headers = 0x1000;
    request->m_HeadersLength = 10;
    request->m_Request = 0x2000;
    request->m_Path = (const char*)0x3000;
    // The id is the hash of the type's name, and the descriptor is the genuine one. The worker
    // must still treat the message as unknown and, as the check below shows, send no answer.
    ASSERT_EQ(zvMessage::RESULT_OK,
              zvMessage::Post(&sender, &service, zvHttpRSF::HttpRequest::m_RSFDescriptor->m_NameHash, 0,
                              (uintptr_t)zvHttpRSF::HttpRequest::m_RSFDescriptor, payload, sizeof(payload), 0));
    EXPECT_TRUE(WaitForLog("ERROR:SCRIPT: Unknown message 'http_request' sent to socket '@http' from http_test_instance_1:/go#script."));
    zvTime::Sleep(50000);
    EXPECT_FALSE(zvMessage::HasMessages(host->m_Socket));

    // The service still works.
    ASSERT_TRUE(host->Request(Python("/plain/5")));
    EXPECT_EQ("200", host->Eval("responses[1].status"));
}

// ---- Life cycle of the service ---------------------------------------------------------------------

TEST_F(HttpTest, OneServiceForAllContexts)
{
    ScriptHost* a = NewHost();
    zvHttpService::HttpService* service = zvScript::g_Service;
    ASSERT_NE(nullptr, service);
    ScriptHost* b = NewHost();
    ScriptHost* c = NewHost();
    EXPECT_EQ(service, zvScript::g_Service);
    EXPECT_EQ(3, zvScript::g_ServiceRefCount);
    // Host `a` started the service and is deleted first. The service counts its users and does not
    // depend on the context that created it, so `b` can still make requests.
    DeleteHost(a);
    DeleteHost(c);
    EXPECT_EQ(service, zvScript::g_Service);
    ASSERT_TRUE(b->Request(Python("/plain/3")));
    EXPECT_EQ("200", b->Eval("responses[1].status"));
    DeleteHost(b);
    EXPECT_EQ(nullptr, zvScript::g_Service);
    EXPECT_EQ(0, zvScript::g_ServiceRefCount);
}

TEST_F(HttpTest, WorkerCountIsKeptBetween1And15)
{
    struct Case { const char* m_Value; uint32_t m_Workers; bool m_Logged; };
    // 16 is cut to 15, and 0 and -3 are raised to 1, each with a log line that quotes the
    // configured value. 15 and 3 are within the range and leave no such line.
    const Case cases[] = { { "16", 15, true }, { "0", 1, true }, { "-3", 1, true }, { "15", 15, false }, { "3", 3, false } };
    for (const Case& c : cases)
    {
        // The log is cleared so that the check sees this round's lines only. Deleting the host at
        // the end of the round also ends the service, so the next project's thread count takes
        // effect.
        m_Log.Clear();
        ScriptHost* host = NewHost(std::string("[network]\nhttp_thread_count = ") + c.m_Value + "\n");
        ASSERT_NE(nullptr, zvScript::g_Service);
        EXPECT_EQ(c.m_Workers, zvScript::g_Service->m_Workers.Size()) << c.m_Value;
        EXPECT_EQ(c.m_Logged, m_Log.Contains("network.http_thread_count is " + std::string(c.m_Value))) << c.m_Value;
        ASSERT_TRUE(host->Request(Python("/plain/1"))) << c.m_Value;
        EXPECT_EQ("200", host->Eval("responses[1].status"));
        DeleteHost(host);
    }
    // A native caller that asks for none gets one.
    zvHttpService::Params params;
    // This goes past the project settings, so New itself has to enforce the minimum. The service
    // is separate from g_Service and must be deleted by the test.
    params.m_ThreadCount = 0;
    params.m_UseHttpCache = 0;
    zvHttpService::HttpService* service = zvHttpService::New(&params);
    EXPECT_EQ(1u, service->m_Workers.Size());
    zvHttpService::Delete(service);
}

TEST_F(HttpTest, CacheDirectoryOnlyWhenEnabled)
{
    std::string cache = m_Home->Path() + "/.ombrik/http-cache";
    ScriptHost* host = NewHost("[network]\nhttp_cache_enabled = 0\n");
    EXPECT_FALSE(zvSys::ResourceExists(cache.c_str()));
    EXPECT_EQ(1, CountLines(m_Log, "WARNING:SCRIPT: Http cache disabled"));
    EXPECT_EQ(nullptr, zvScript::g_Service->m_HttpCache);
    // The cache setting is read when the first context starts the service. The host has to go
    // before the next project can have any effect.
    DeleteHost(host);

    host = NewHost("[network]\nhttp_cache_enabled = 1\n");
    EXPECT_TRUE(zvSys::ResourceExists(cache.c_str()));
    EXPECT_NE(nullptr, zvScript::g_Service->m_HttpCache);
    // One worker alone has the flushing duty, so that several threads do not flush the shared
    // cache.
    EXPECT_TRUE(zvScript::g_Service->m_Workers[0]->m_CacheFlusher);
    EXPECT_FALSE(zvScript::g_Service->m_Workers[1]->m_CacheFlusher);
    // A request that ignores the cache gets a client without one.
    ASSERT_TRUE(host->Request(Nginx("/hello.txt"), "GET", "nil, nil, { ignore_cache = true }"));
    // A new service hands its first request to worker 0 and the second to worker 1, so the two
    // requests are checked on different workers.
    EXPECT_FALSE(zvScript::g_Service->m_Workers[0]->m_ClientUsesCache);
    ASSERT_TRUE(host->Request(Nginx("/hello.txt")));
    EXPECT_TRUE(zvScript::g_Service->m_Workers[1]->m_ClientUsesCache);
}

// The last context goes while a request is under way: the service waits for its worker, whose answer
// goes to the instance's socket and is dropped with it.
TEST_F(HttpTest, DeletingTheLastContextDuringARequest)
{
    ScriptHost* host = NewHost();
    int before = g_Python->Requests();
    // Eval returns without waiting for the answer. The loop below watches the server's own count,
    // so the host is deleted only once the request has reached the server.
    host->Eval("http.request('" + Python("/slow/500") + "', 'GET', record)");
    for (int waited = 0; g_Python->Requests() == before && waited < 5000; waited += 5)
        usleep(5000);
    ASSERT_EQ(before + 1, g_Python->Requests());
    uint64_t start = zvTime::GetTime();
    DeleteHost(host);
    EXPECT_EQ(nullptr, zvScript::g_Service);
    // The deletion may take the rest of the 500 ms that the server needs. The limit of 5 s catches
    // a service that hangs.
    EXPECT_LT(zvTime::GetTime() - start, 5000000u);
}

// A context goes while its request is under way and another keeps the service: the answer finds no
// requester and is dropped with a warning.
TEST_F(HttpTest, DeletingAContextDuringARequest)
{
    // `keeper` exists only to hold a second reference to the service, so that deleting `host` does
    // not stop the workers and the late answer is really attempted.
    ScriptHost* keeper = NewHost();
    ScriptHost* host = NewHost();
    int before = g_Python->Requests();
    host->Eval("http.request('" + Python("/slow/300") + "', 'GET', record, { ['X-Gone'] = 'yes' }, 'body', "
               "{ path = '/tmp/never_written' })");
    for (int waited = 0; g_Python->Requests() == before && waited < 5000; waited += 5)
        usleep(5000);
    DeleteHost(host);
    EXPECT_TRUE(WaitForLog("WARNING:SCRIPT: Failed to return http-response. Requester deleted?"));
    ASSERT_TRUE(keeper->Request(Python("/plain/2")));
    EXPECT_EQ("200", keeper->Eval("responses[1].status"));
}

// A worker waiting for a resolver that never answers: deleting the service ends the look-up at once.
TEST_F(HttpTest, DeletingTheServiceDuringALookUp)
{
    SilentResolver resolver;
    ASSERT_TRUE(resolver.Start());
    // SetUp pointed DNS at a closed port, where look-ups fail at once. It is restarted with the
    // silent resolver before any host exists, so no worker can be using it meanwhile. TearDown
    // finalises this second set-up.
    zvDNS::Finalize();
    InitializeDNS(resolver.m_Port);
    ScriptHost* host = NewHost();
    host->Eval("http.request('http://waits-for-dns.example/x', 'GET', record)");
    // 300 ms let the worker take the request and start the look-up. The deletion must then
    // interrupt the wait and not sit out the resolver's timeouts.
    zvTime::Sleep(300000);
    uint64_t start = zvTime::GetTime();
    DeleteHost(host);
    EXPECT_LT(zvTime::GetTime() - start, 2000000u);
}

// A request whose post fails gets no response: its blocks and its callback are released at once.
TEST_F(HttpTest, FailedPostReleasesTheRequest)
{
    ScriptHost* host = NewHost();
    zvHttpService::HttpService* service = zvScript::g_Service;
    // A bare service object with an unused socket name stands in for the real one, so posting to
    // it fails. The real pointer must be put back before the host is deleted, because that
    // releases g_Service.
    zvHttpService::HttpService nowhere;
    zvMessage::GetSocket("no_such_http_socket", &nowhere.m_Socket);
    zvScript::g_Service = &nowhere;
    EXPECT_EQ("nil", host->Eval("http.request('" + Python("/plain/1") + "', 'POST', record, { a = 'b' }, 'body', { path = '/tmp/x' })"));
    zvScript::g_Service = service;
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Failed to create HTTP request"));
    // The instance's context table holds no callback reference any more.
    lua_State* L = host->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, host->m_Instance->m_ContextTableRef);
    int functions = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        // A callback held for a reply would be a function value in this table, as RefInInstance
        // puts it there. lua_next needs the key left on the stack, so only the value is popped in
        // the loop.
        functions += lua_isfunction(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EXPECT_EQ(0, functions);
}

// Requests still queued when the service goes are dropped, and so are the blocks they own (the leak
// checker of the sanitizer builds sees the rest).
TEST_F(HttpTest, DeletingTheServiceDropsQueuedRequests)
{
    ScriptHost* host = NewHost();
    // The calls return at once, and with two workers at 200 ms a request, most of the twenty are
    // still queued when the host is deleted. Each one carries headers, a body and a path, so every
    // kind of owned block is covered.
    for (int i = 0; i < 20; ++i)
        host->Eval("http.request('" + Python("/slow/200") + "', 'POST', record, { a = 'b' }, 'body', { path = '" +
                   m_Home->Path() + "/dropped" + std::to_string(i) + "' })");
    uint64_t start = zvTime::GetTime();
    DeleteHost(host);
    EXPECT_LT(zvTime::GetTime() - start, 3000000u);
}
