// The web server's routing and header table, over the real HTTP server on loopback; curl as the outside
// client, raw sockets where the request must be exact.
#include <string.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_server_test_util.h"
#include "log_capture.h"
#include "net_test_util.h"
#include "zvlib/webserver.h"

using namespace zvHttpServerTest;

// One registered handler: answers with its own name, and records what it was asked.
struct Route
{
    // m_Calls adds up over the test, while the resource, both header maps and m_Complete describe
    // the latest request alone.
    std::string m_Name;
    int         m_Calls;
    std::string m_Resource;
    std::map<std::string, std::string> m_Headers; // the names in kAskedHeaders that were found
    std::map<std::string, std::string> m_NoCase;  // the same names looked up without regard to case
    bool        m_Complete;                       // AreHeadersComplete
};

// Handle records these names and no others, so a test that checks a new header must add it here.
// "Host" and "host" both appear to tell exact lookups from those that ignore case.
static const char* kAskedHeaders[] = { "Host", "host", "X-A", "X-B", "X-Repeat", "X-Big0", "X-Big1", "X-Big2" };

class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvSocket::Initialize();
        // The default port is 0, which lets the system choose a free one. GetName then reads back
        // the real port for the clients.
        zvWebServer::NewParams params;
        ASSERT_EQ(zvWebServer::RESULT_OK, zvWebServer::New(&params, &m_Server));
        zvSocket::Address address;
        zvWebServer::GetName(m_Server, &address, &m_Port);
    }

    void TearDown() override { zvWebServer::Delete(m_Server); }

    // Registers a handler whose user data is its own Route, and returns that Route so the test can
    // inspect it. The order of the Add calls matters, because the first matching prefix takes the
    // request.
    Route* Add(const char* prefix, const char* name)
    {
        m_Routes.push_back(Route());
        Route* route = &m_Routes.back();
        route->m_Name = name;
        route->m_Calls = 0;
        zvWebServer::HandlerParams params;
        params.m_Userdata = route;
        params.m_Handler = Handle;
        EXPECT_EQ(zvWebServer::RESULT_OK, zvWebServer::AddHandler(m_Server, prefix, &params));
        return route;
    }

    // Static because the server calls a plain function; the Route arrives through the user data.
    // It records the request first, then reads the body and answers with "<name>:<body>", so one
    // answer shows both who served it and what arrived.
    static void Handle(void* user_data, zvWebServer::Request* request)
    {
        Route* route = (Route*)user_data;
        route->m_Calls++;
        route->m_Resource = request->m_Resource;
        // The maps are emptied on each call; otherwise a header from an earlier request would look
        // like one the server had kept.
        route->m_Headers.clear();
        for (const char* name : kAskedHeaders)
        {
            const char* value = zvWebServer::GetHeader(request, name);
            if (value)
                route->m_Headers[name] = value;
        }
        route->m_NoCase.clear();
        for (const char* name : kAskedHeaders)
        {
            const char* value = zvWebServer::GetHeaderNoCase(request, name);
            if (value)
                route->m_NoCase[name] = value;
        }
        route->m_Complete = zvWebServer::AreHeadersComplete(request);
        // The buffer takes the declared length, but the answer uses the count actually received.
        // Without a body Receive is skipped.
        std::string body(request->m_ContentLength, '\0');
        uint32_t received = 0;
        if (request->m_ContentLength)
            zvWebServer::Receive(request, &body[0], request->m_ContentLength, &received);
        // Sent ahead of the body, since HTTP headers come before it. Tests look for it as
        // "X-Route:<name>", with no space after the colon.
        zvWebServer::SendAttribute(request, "X-Route", route->m_Name.c_str());
        std::string answer = route->m_Name + ":" + body.substr(0, received);
        zvWebServer::Send(request, answer.data(), (uint32_t)answer.size());
    }

    // The server handles requests when its Update is called. This wraps that call for the helpers
    // that drive the server, and it captures the fixture, so it must not outlive the test.
    std::function<void()> Update()
    {
        return [this] { zvWebServer::Update(m_Server); };
    }

    // Sends one raw request and returns what came back once the response ended.
    std::string Raw(const std::string& request)
    {
        // Each request has its own connection. The server is driven from this same call while the
        // answer is awaited, so no Poller is needed. An empty string means that nothing came back.
        zvSocket::Socket s = RawConnect(m_Port);
        RawSend(s, request);
        std::string text = PumpUntil(Update(), s, ResponseDone);
        zvSocket::Delete(s);
        return text;
    }

    zvWebServer::HServer m_Server;
    uint16_t             m_Port;
    std::list<Route>     m_Routes; // stable addresses for the handlers' user data
};

// The first match in array order wins; matching is by bytes, not path segments.
struct RouteCase
{
    const char* m_Resource;
    const char* m_Expect; // route name, or null for the 404 answer
};

// "/postfoo" goes to "post" because its first five bytes match, although it is a different path
// segment. "/ping" goes to "root", which was registered before the longer prefix. The query string
// plays no part in the match.
TEST_F(WebServerTest, FirstMatchingPrefixTakesTheRequest)
{
    Add("/post", "post");
    Add("/", "root");
    Add("/ping", "ping"); // shadowed by "/"
    static const RouteCase kCases[] = {
        { "/ping", "root" },
        { "/postfoo", "post" },
        { "/post/x?y=1", "post" },
        { "/", "root" },
    };
    for (const RouteCase& c : kCases)
    {
        std::string text = Raw(std::string("GET ") + c.m_Resource + " HTTP/1.1\r\n\r\n");
        // The closing line break pins the whole name, so a longer route name with the same start
        // would not pass.
        EXPECT_NE(std::string::npos, text.find(std::string("X-Route:") + c.m_Expect + "\r\n")) << c.m_Resource << text;
    }
}

TEST_F(WebServerTest, CurlGetsNotFoundText)
{
    Add("/known", "known");
    Poller poller;
    // Curl returns its output only when the client has finished, so the server must be polled in
    // the meantime.
    poller.Start(Update());
    // With -v curl prints the response headers too, each marked with "< ", which the checks below
    // look for. The text of the 404 answer repeats the resource with its query string.
    std::string out = Curl("-v " + Url(m_Port, "/nothing?q=1"));
    poller.Stop();
    EXPECT_NE(std::string::npos, out.find("< HTTP/1.1 404 Not Found")) << out;
    EXPECT_NE(std::string::npos, out.find("< Server: Zarvel 1.0")) << out;
    EXPECT_NE(std::string::npos, out.find("Resource '/nothing?q=1' not found")) << out;
}

TEST_F(WebServerTest, RegistrationResults)
{
    zvWebServer::HandlerParams params;
    params.m_Handler = Handle;
    Route route;
    route.m_Name = "r";
    route.m_Calls = 0;
    params.m_Userdata = &route;
    EXPECT_EQ(zvWebServer::RESULT_OK, zvWebServer::AddHandler(m_Server, "/a", &params));
    // A second handler for the same prefix is refused, not swapped in.
    EXPECT_EQ(zvWebServer::RESULT_HANDLER_ALREADY_REGISTRED, zvWebServer::AddHandler(m_Server, "/a", &params));
    EXPECT_EQ(zvWebServer::RESULT_HANDLER_NOT_REGISTRED, zvWebServer::RemoveHandler(m_Server, "/b"));
    EXPECT_EQ(zvWebServer::RESULT_OK, zvWebServer::RemoveHandler(m_Server, "/a"));
    // Removing it again fails, which shows that the first removal took the entry out.
    EXPECT_EQ(zvWebServer::RESULT_HANDLER_NOT_REGISTRED, zvWebServer::RemoveHandler(m_Server, "/a"));
    // More than one growth step of the handler array.
    std::vector<std::string> prefixes;
    for (int i = 0; i < 40; ++i)
        prefixes.push_back("/p" + std::to_string(i));
    for (const std::string& p : prefixes)
        EXPECT_EQ(zvWebServer::RESULT_OK, zvWebServer::AddHandler(m_Server, p.c_str(), &params));
    // All forty prefixes share one Route, so the answer names "r" whichever entry matches; "/p3"
    // is also a prefix of "/p39" and was registered earlier.
    std::string text = Raw("GET /p39 HTTP/1.1\r\n\r\n");
    EXPECT_NE(std::string::npos, text.find("X-Route:r")) << text;
}

TEST_F(WebServerTest, LongPrefixIsKeptAsFirst63Characters)
{
    // The prefix has 70 characters, of which the slash and 62 letters are kept. A request with
    // those 63 and a different ending therefore matches.
    std::string prefix = "/" + std::string(69, 'l');
    Add(prefix.c_str(), "long");
    std::string text = Raw("GET " + prefix.substr(0, 63) + "-other HTTP/1.1\r\n\r\n");
    EXPECT_NE(std::string::npos, text.find("X-Route:long")) << text;
    // One character shorter than the stored prefix, so it can't match and the answer is 404.
    text = Raw("GET " + prefix.substr(0, 62) + " HTTP/1.1\r\n\r\n");
    EXPECT_NE(std::string::npos, text.find("HTTP/1.1 404 Not Found")) << text;
}

TEST_F(WebServerTest, HeadersByExactName)
{
    Route* route = Add("/", "root");
    // X-Repeat is sent twice to show that the later value replaces the earlier one.
    Raw("GET /h HTTP/1.1\r\nhost: lower\r\nX-A: 1\r\nX-Repeat: first\r\nX-Repeat: last\r\n\r\n");
    ASSERT_EQ(1, route->m_Calls);
    EXPECT_EQ(0u, route->m_Headers.count("Host")); // names match with case significant
    EXPECT_EQ("lower", route->m_Headers["host"]);
    EXPECT_EQ("1", route->m_Headers["X-A"]);
    EXPECT_EQ("last", route->m_Headers["X-Repeat"]);
    EXPECT_TRUE(route->m_Complete);
}

// HTTP header names have no case: every spelling is found under every other, the last one sent winning.
TEST_F(WebServerTest, HeadersWithoutRegardToCase)
{
    Route* route = Add("/", "root");
    Raw("GET /h HTTP/1.1\r\nHOST: upper\r\nx-a: 1\r\nX-REPEAT: first\r\nx-rePeat: last\r\n\r\n");
    ASSERT_EQ(1, route->m_Calls);
    // The exact lookup still misses: the client sent "HOST", which is neither "Host" nor "host".
    EXPECT_EQ(0u, route->m_Headers.count("Host"));
    EXPECT_EQ("upper", route->m_NoCase["Host"]);
    EXPECT_EQ("upper", route->m_NoCase["host"]);
    EXPECT_EQ("1", route->m_NoCase["X-A"]);
    EXPECT_EQ("last", route->m_NoCase["X-Repeat"]);
    EXPECT_EQ(0u, route->m_NoCase.count("X-B"));
    // A second request without X-A must not find it, so the lookup that ignores case sees the
    // current request alone.
    Raw("GET /h HTTP/1.1\r\nX-B: 2\r\n\r\n");
    EXPECT_EQ(0u, route->m_NoCase.count("X-A"));
}

TEST_F(WebServerTest, HeaderValuesBeyondStringBufferAreDropped)
{
    Route* route = Add("/", "root");
    // Must exist before the request is sent, to catch the warning the server logs while reading
    // the headers.
    LogCapture log;
    // 500 + 1 and 400 + 1 bytes fit in 1024, a further 200 + 1 do not; the small one after still fits.
    std::string request = "GET /h HTTP/1.1\r\nX-Big0: " + std::string(500, '0') + "\r\nX-Big1: " + std::string(400, '1') +
                          "\r\nX-Big2: " + std::string(200, '2') + "\r\nX-B: small\r\n\r\n";
    Raw(request);
    ASSERT_EQ(1, route->m_Calls);
    EXPECT_EQ(500u, route->m_Headers["X-Big0"].size());
    EXPECT_EQ(400u, route->m_Headers["X-Big1"].size());
    EXPECT_EQ(0u, route->m_Headers.count("X-Big2"));
    // The first two values use 501 + 401 = 902 bytes. Another 201 would make 1103, over 1024, so
    // X-Big2 is dropped, while the 6 bytes of "small" bring the total to just 908.
    EXPECT_EQ("small", route->m_Headers["X-B"]);
    EXPECT_EQ(0u, route->m_NoCase.count("X-Big2"));
    EXPECT_FALSE(route->m_Complete); // a handler can tell that a header may be missing
    // The incomplete mark belongs to one request; the next one starts with room again.
    Raw("GET /h HTTP/1.1\r\nX-B: small\r\n\r\n");
    EXPECT_TRUE(route->m_Complete);
    int warnings = 0;
    for (const std::string& line : log.Lines())
        warnings += line.find("Unable to store http-header. Out of resources") != std::string::npos;
    // Two requests but one warning: it is logged for the dropped header, and the second request
    // drops none.
    EXPECT_EQ(1, warnings);
}

TEST_F(WebServerTest, HeadersNeverReachTheNextRequest)
{
    Route* route = Add("/", "root");
    Raw("GET /one HTTP/1.1\r\nX-A: from-one\r\n\r\n");
    Raw("GET /two HTTP/1.1\r\nX-B: from-two\r\n\r\n");
    ASSERT_EQ(2, route->m_Calls);
    EXPECT_EQ(0u, route->m_Headers.count("X-A"));
    EXPECT_EQ("from-two", route->m_Headers["X-B"]);

    // A request that fails on a later header line after X-A was captured is never dispatched.
    std::string text = Raw("GET /broken HTTP/1.1\r\nX-A: from-broken\r\nno colon here\r\n\r\n");
    EXPECT_EQ("", text);
    Raw("GET /three HTTP/1.1\r\n\r\n");
    // Three calls after four requests confirm that the broken one did not reach the handler. This
    // last request has no headers, so a leftover X-A from the broken one would show in m_Headers.
    ASSERT_EQ(3, route->m_Calls);
    EXPECT_EQ("/three", route->m_Resource);
    EXPECT_TRUE(route->m_Headers.empty());
}

TEST_F(WebServerTest, HandlerReadsTheBody)
{
    Add("/post", "post");
    Poller poller;
    poller.Start(Update());
    // The inner quotes keep the two words together in the shell. The --data-binary option makes it
    // a POST and sends the text unchanged.
    std::string out = Curl("--data-binary 'message body' " + Url(m_Port, "/post"));
    poller.Stop();
    EXPECT_EQ("post:message body", out);
}

// Uses no fixture because it examines the untouched defaults and binds a server to an address of
// its own.
TEST(WebServerParams, DefaultsAndBindAddress)
{
    zvWebServer::NewParams params;
    EXPECT_EQ(0, params.m_Port);
    EXPECT_EQ(16, params.m_MaxConnections);
    EXPECT_EQ(60, params.m_ConnectionTimeout);
    EXPECT_TRUE(zvSocket::Empty(params.m_BindAddress));
    params.m_BindAddress = zvNetTest::Loopback4();
    zvWebServer::HServer server = 0;
    ASSERT_EQ(zvWebServer::RESULT_OK, zvWebServer::New(&params, &server));
    zvSocket::Address address;
    uint16_t port = 0;
    zvWebServer::GetName(server, &address, &port);
    // GetName must report the address that was asked for, and a real port in place of the 0.
    EXPECT_TRUE(address == zvNetTest::Loopback4());
    EXPECT_NE(0, port);

    // A taken port is the HTTP server's socket error, translated.
    zvWebServer::NewParams again = params;
    // The copy keeps the loopback address, so the second server asks for the very address and port
    // the first one holds.
    again.m_Port = port;
    // Starts as a non-null value so that the null check below proves New cleared the handle on
    // failure.
    zvWebServer::HServer second = (zvWebServer::HServer)1;
    EXPECT_EQ(zvWebServer::RESULT_SOCKET_ERROR, zvWebServer::New(&again, &second));
    EXPECT_EQ(nullptr, second);
    // Only the first server exists at this point; the failed New left nothing to delete.
    zvWebServer::Delete(server);
}
