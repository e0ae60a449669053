// The HTTP server on loopback: curl and wrk as outside clients, raw sockets for what a well-behaved
// client never does (half requests, stalls, early closes), and the request parser on its own.
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_server_test_util.h"
#include "log_capture.h"
#include "net_test_util.h"
#include "zvlib/http_server.h"
#include "zvlib/http_server_private.h"
#include "zvsdk/zvlib/time.h"

using namespace zvHttpServerTest;

// Runs a server made by zvHttpServer::New against real sockets and checks the bytes the client
// gets, the log lines and what the callbacks recorded. The resource of a request picks the
// behaviour: OnResponse branches on it, makes the matching server calls and stores their results
// in m_Seen. The server advances in Update, called either by a poller thread, for outside clients
// that block the test, or by the test itself through PumpUntil; a test uses one of the two. The
// last tests need no server and run table cases through ParseHeader, HeaderBlockLength and
// ScanContentLength.
static const uint32_t BIG_BODY_SIZE = 150000;
static const uint32_t HUGE_BODY_SIZE = 16u << 20; // far more than loopback socket buffers hold

// The letters a-z over and over, HUGE_BODY_SIZE of them, made at the first call: filling 16 MiB byte by
// byte takes most of a second under the thread sanitizer, so a test that bounds the time of an update
// makes it before.
static const std::vector<char>& LetterBody()
{
    // Initialising a function-local static is thread-safe in C++, so the poller thread and the
    // test thread may both come here first.
    static const std::vector<char> body = [] {
        std::vector<char> letters(HUGE_BODY_SIZE);
        for (uint32_t i = 0; i < HUGE_BODY_SIZE; ++i)
            letters[i] = (char)('a' + i % 26);
        return letters;
    }();
    return body;
}

// What the response callback saw of the last request.
struct Seen
{
    std::string m_Method;
    std::string m_Resource;
    int         m_Major;
    int         m_Minor;
    uint32_t    m_ContentLength;
    // Written by /echo alone, so it keeps the body of the last echo when other requests follow.
    std::string m_Body;
    // Appended to by OnHeader and not cleared between requests, unlike m_Results: a test that
    // counts headers must send one request only, or allow for the earlier ones.
    std::vector<std::pair<std::string, std::string>> m_Headers;
    // Results of the server calls OnResponse made for the last request, in call order; tests index
    // into it, so adding a push to a branch shifts what they read.
    std::vector<zvHttpServer::Result> m_Results;
    // Counts over the whole test, which lets a test prove that a request was not served, or not
    // twice.
    int         m_Responses;
};

// Fixture that owns one server per test. A test calls Start first, which creates the server and
// wires the callbacks, then either StartPolling or repeated calls of the function Update returns.
// Results are read back with LastSeen.
class HttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvSocket::Initialize();
        // The parentheses value-initialise the struct, so the plain integers start at 0 too.
        m_Seen = Seen();
        m_Seen.m_Responses = 0;
        // Stays 0 in a test that never calls Start, and TearDown then has nothing to delete.
        m_Server = 0;
    }

    void TearDown() override
    {
        // The poller's function uses m_Server, so the thread has to stop before the server is
        // deleted; the other order would let an Update run on a deleted server.
        m_Poller.Stop();
        if (m_Server)
            zvHttpServer::Delete(m_Server);
    }

    // Takes the params by value because it fills in the callbacks and userdata itself; a test sets
    // only the limits or address it cares about. The server is asked for port 0, so the system
    // picks a free one and GetName tells which, and tests can run side by side without a clash.
    uint16_t Start(zvHttpServer::NewParams params = zvHttpServer::NewParams())
    {
        params.m_Userdata = this;
        params.m_HttpHeader = OnHeader;
        params.m_HttpResponse = OnResponse;
        EXPECT_EQ(zvHttpServer::RESULT_OK, zvHttpServer::New(&params, 0, &m_Server));
        zvSocket::Address address;
        uint16_t port = 0;
        zvHttpServer::GetName(m_Server, &address, &port);
        return port;
    }

    // For tests whose client blocks the test thread, such as curl. From here on Update belongs to
    // the poller thread, so the test must not call it as well, and must read m_Seen through
    // LastSeen.
    void StartPolling()
    {
        m_Poller.Start([this] { zvHttpServer::Update(m_Server); });
    }

    // Hands PumpUntil a function that makes one poll, so server and client take turns on the test
    // thread and no second thread is needed.
    std::function<void()> Update()
    {
        return [this] { zvHttpServer::Update(m_Server); };
    }

    // Returns a copy made under the lock, so the caller can inspect it while the poller thread
    // goes on writing to m_Seen.
    Seen LastSeen()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Seen;
    }

    static void OnHeader(void* user_data, const char* key, const char* value)
    {
        HttpServerTest* self = (HttpServerTest*)user_data;
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Seen.m_Headers.push_back(std::make_pair(key, value));
    }

    // Acts as the route table of the tests. It holds m_Mutex until it returns, sends included, so
    // LastSeen waits for a running answer and never sees half a record. A resource that matches no
    // branch is sent back as the body.
    static void OnResponse(void* user_data, const zvHttpServer::Request* request)
    {
        HttpServerTest* self = (HttpServerTest*)user_data;
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        Seen& seen = self->m_Seen;
        seen.m_Method = request->m_Method;
        seen.m_Resource = request->m_Resource;
        seen.m_Major = request->m_Major;
        seen.m_Minor = request->m_Minor;
        seen.m_ContentLength = request->m_ContentLength;
        seen.m_Results.clear();
        seen.m_Responses++;
        std::string resource = request->m_Resource;

        // No server call at all: /empty shows the answer the server makes by itself, and
        // /noreceive, sent with a body, shows what happens when that body is left unread.
        if (resource == "/empty" || resource == "/noreceive")
            return;
        if (resource.compare(0, 7, "/status") == 0)
        {
            // 7 is the length of "/status", so "/status404" leaves "404" and sets code 404.
            // Nothing is sent here; the head goes out with the chosen code after the return.
            seen.m_Results.push_back(zvHttpServer::SetStatusCode(request, atoi(resource.c_str() + 7)));
            return;
        }
        if (resource == "/echo")
        {
            // Sized from the announced length, then cut to what Receive delivered, so a short read
            // shows up as a short echo instead of trailing zero bytes.
            std::string body(request->m_ContentLength, '\0');
            uint32_t received = 0;
            seen.m_Results.push_back(zvHttpServer::Receive(request, &body[0], request->m_ContentLength, &received));
            body.resize(received);
            seen.m_Body = body;
            zvHttpServer::Send(request, body.data(), (uint32_t)body.size());
            return;
        }
        if (resource == "/big" || resource == "/huge")
        {
            uint32_t size = resource == "/big" ? BIG_BODY_SIZE : HUGE_BODY_SIZE;
            seen.m_Results.push_back(zvHttpServer::Send(request, LetterBody().data(), size));
            return;
        }
        // The first Send fixes the head, so the attribute before it is accepted and the status and
        // attribute after it are refused. The order of these four calls is what the tests check.
        if (resource == "/order")
        {
            seen.m_Results.push_back(zvHttpServer::SendAttribute(request, "X-Test", "1"));
            seen.m_Results.push_back(zvHttpServer::Send(request, "a", 1));
            seen.m_Results.push_back(zvHttpServer::SetStatusCode(request, 404));
            seen.m_Results.push_back(zvHttpServer::SendAttribute(request, "X-Late", "2"));
            return;
        }
        zvHttpServer::Send(request, request->m_Resource, (uint32_t)strlen(request->m_Resource));
    }

    zvHttpServer::HServer m_Server;
    Poller                m_Poller;
    std::mutex            m_Mutex;
    Seen                  m_Seen;
};

TEST_F(HttpServerTest, NewNeedsResponseCallback)
{
    zvHttpServer::NewParams params;
    // Starts as a non-null value so that the null check below proves New wrote to the handle on
    // failure.
    zvHttpServer::HServer server = (zvHttpServer::HServer)1;
    EXPECT_EQ(zvHttpServer::RESULT_ERROR_INVAL, zvHttpServer::New(&params, 0, &server));
    EXPECT_EQ(nullptr, server);
}

TEST_F(HttpServerTest, DefaultsAndBindAddress)
{
    zvHttpServer::NewParams params;
    EXPECT_EQ(16, params.m_MaxConnections);
    EXPECT_EQ(60, params.m_ConnectionTimeout);
    EXPECT_EQ(zvSocket::DOMAIN_IPV4, params.m_BindAddress.m_family);
    EXPECT_TRUE(zvSocket::Empty(params.m_BindAddress)); // every interface

    params.m_BindAddress = zvNetTest::Loopback4();
    Start(params);
    zvSocket::Address address;
    uint16_t port = 0;
    zvHttpServer::GetName(m_Server, &address, &port);
    EXPECT_NE(0, port);
    EXPECT_TRUE(address == zvNetTest::Loopback4());
}

TEST_F(HttpServerTest, CurlTwoRequestsOnOneConnection)
{
    uint16_t port = Start();
    StartPolling();
    // Both URLs go to one curl process, which reuses a connection the server kept open. With -v
    // curl marks received header lines with "< " and reports the reuse itself, so the checks read
    // curl's view of the exchange.
    std::string out = Curl("-v " + Url(port, "/first") + " " + Url(port, "/second"));
    EXPECT_NE(std::string::npos, out.find("Re-using existing connection")) << out;
    EXPECT_NE(std::string::npos, out.find("/first")) << out;
    EXPECT_NE(std::string::npos, out.find("/second")) << out;
    EXPECT_NE(std::string::npos, out.find("< HTTP/1.1 200 OK")) << out;
    EXPECT_NE(std::string::npos, out.find("< Server: Zarvel 1.0")) << out;
    EXPECT_NE(std::string::npos, out.find("< Transfer-Encoding: chunked")) << out;
    EXPECT_EQ(std::string::npos, out.find("Connection: close")) << out;
}

TEST_F(HttpServerTest, CurlHttp10GetsConnectionClose)
{
    uint16_t port = Start();
    StartPolling();
    std::string out = Curl("-v --http1.0 " + Url(port, "/old"));
    EXPECT_NE(std::string::npos, out.find("< Connection: close")) << out;
    EXPECT_NE(std::string::npos, out.find("/old")) << out;
    Seen seen = LastSeen();
    EXPECT_EQ(1, seen.m_Major);
    EXPECT_EQ(0, seen.m_Minor);
}

TEST_F(HttpServerTest, CurlRawShowsChunkSizes)
{
    uint16_t port = Start();
    StartPolling();
    // --raw stops curl from decoding the chunks, so the size lines stay in the output. The body
    // holds only letters and cannot be mistaken for a size line.
    std::string out = Curl("--raw " + Url(port, "/big"));
    // 65536 + 65536 + 18928 bytes.
    size_t first = out.find("10000\r\n");
    // The offsets add up the framing: "10000" is hexadecimal for 65536, and its line takes 7
    // bytes. The next size line is 9 bytes with the line end that closes the chunk before it, and
    // "49f0", 18928, takes 8. The 7 bytes of the zero chunk must then end the output exactly.
    ASSERT_EQ(0u, first) << out.substr(0, 64);
    size_t second = out.find("\r\n10000\r\n", first + 7 + 65536);
    EXPECT_EQ(first + 7 + 65536, second);
    size_t third = out.find("\r\n49f0\r\n", second + 9 + 65536);
    EXPECT_EQ(second + 9 + 65536, third);
    EXPECT_EQ(third + 8 + 18928, out.find("\r\n0\r\n\r\n"));
    EXPECT_EQ(third + 8 + 18928 + 7, out.size());
}

TEST_F(HttpServerTest, StalledHalfRequestDoesNotDelayOthers)
{
    uint16_t port = Start();
    StartPolling();
    zvSocket::Socket stalled = RawConnect(port);
    ASSERT_GE(stalled, 0);
    // Ends inside a header value, so the server has to hold this connection's bytes while it
    // serves another one.
    RawSend(stalled, "GET /stalled HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ");

    uint64_t start = zvNetTest::NowMicros();
    int exit_code = -1;
    std::string out = Curl("-v --max-time 3 " + Url(port, "/other"), &exit_code);
    EXPECT_EQ(0, exit_code) << out;
    EXPECT_NE(std::string::npos, out.find("/other")) << out;
    // Below curl's own limit of 3 seconds, so an answer that came only after a long wait on the
    // stalled client fails here even though curl succeeded.
    EXPECT_LT(zvNetTest::NowMicros() - start, 2000000u);

    // The stalled request was kept and is served once it is whole.
    RawSend(stalled, "yes\r\n\r\n");
    std::string text;
    uint64_t end = zvNetTest::NowMicros() + 3000000;
    while (text.find("0\r\n\r\n") == std::string::npos && zvNetTest::NowMicros() < end && RawReceive(stalled, &text))
        usleep(1000);
    // "/stalled" has 8 characters, hence the chunk size 8. The path came in the first half, so
    // this also shows that the early bytes were kept.
    EXPECT_NE(std::string::npos, text.find("8\r\n/stalled\r\n0\r\n\r\n")) << text;
    zvSocket::Delete(stalled);
}

TEST_F(HttpServerTest, WrkTrivialRouteNoErrors)
{
    if (access("/usr/bin/wrk", X_OK) != 0)
        GTEST_SKIP() << "wrk is not installed";
    uint16_t port = Start();
    StartPolling();
    // Eight connections stay below the default of 16, so none is turned away for lack of a slot.
    std::string out = Capture("wrk -t2 -c8 -d3s --timeout 2s " + Url(port, "/empty"));
    EXPECT_NE(std::string::npos, out.find("Requests/sec:")) << out;
    // wrk prints the "Socket errors" and "Non-2xx" lines only when it has some to report, so their
    // absence is the pass.
    EXPECT_EQ(std::string::npos, out.find("Socket errors")) << out;
    EXPECT_EQ(std::string::npos, out.find("Non-2xx")) << out;
    // The leading blank keeps a count such as "100 requests in" from matching.
    EXPECT_EQ(std::string::npos, out.find(" 0 requests in")) << out;
}

// Requests whose answer is checked byte for byte, on a raw connection.
struct ExactCase
{
    const char* m_Request;
    // An empty string means that the server must close without sending a byte.
    const char* m_Response;
    // True if the server must close the connection after this exchange, false if it must still be
    // open.
    bool        m_Closes;
    const char* m_Log; // a line the request must log, or null
};

// The texts fix the order of the head too: attributes set by the callback come before Server, and
// Connection: close, when present, stands between Server and Transfer-Encoding.
static const ExactCase kExactCases[] = {
    { "GET /empty HTTP/1.1\r\n\r\n",
      "HTTP/1.1 200 OK\r\nServer: Zarvel 1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false, 0 },
    { "GET /empty HTTP/1.0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nServer: Zarvel 1.0\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true,
      0 },
    { "GET /empty HTTP/1.1\r\nConnection: cLoSe\r\n\r\n",
      "HTTP/1.1 200 OK\r\nServer: Zarvel 1.0\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true,
      0 },
    // A code without a standard phrase: the line ends with the code and a blank.
    { "GET /status599 HTTP/1.1\r\n\r\n",
      "HTTP/1.1 599 \r\nServer: Zarvel 1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false,
      "Unsupported status code: 599" },
    { "GET /order HTTP/1.1\r\n\r\n",
      "HTTP/1.1 200 OK\r\nX-Test:1\r\nServer: Zarvel 1.0\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", false,
      "SendAttribute is only valid before any data is sent: (X-Late : 2)" },
    { "POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
      "HTTP/1.1 200 OK\r\nServer: Zarvel 1.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, 0 },
    // The callback never reads the announced body: no answer at all, and the connection closes.
    { "POST /noreceive HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", "", true,
      "Actual content differs from expected content-length (0 != 10)" },
    { "GET /nocolon HTTP/1.1\r\nBroken\r\n\r\n", "", true, "Invalid http request" },
    { "GET /noversion\r\n\r\n", "", true, "Invalid http request" },
};

TEST_F(HttpServerTest, ExactResponses)
{
    uint16_t port = Start();
    for (const ExactCase& c : kExactCases)
    {
        LogCapture log;
        zvSocket::Socket s = RawConnect(port);
        ASSERT_GE(s, 0);
        RawSend(s, c.m_Request);
        bool closed = false;
        // A case that keeps the connection stops once enough bytes are in; one that closes goes on
        // until the close is seen, which is why it gets the longer limit. Comparing with >= lets
        // surplus bytes into text, where the equality check below catches them.
        std::string text = PumpUntil(Update(), s, [&](const std::string& t, bool open) {
            closed = !open;
            return !open || (*c.m_Response && t.size() >= strlen(c.m_Response) && !c.m_Closes);
        }, c.m_Closes || !*c.m_Response ? 3000 : 1000);
        EXPECT_EQ(c.m_Response, text) << c.m_Request;
        EXPECT_EQ(c.m_Closes, closed) << c.m_Request;
        // A null m_Log means only that no line is demanded; it does not check that the log stayed
        // empty.
        if (c.m_Log)
        {
            EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Request << zvNetTest::Joined(log);
        }
        zvSocket::Delete(s);
    }
}

// Every status the engine's handlers answer with goes out with its standard phrase and no warning.
TEST_F(HttpServerTest, StatusLinesCarryTheirReasonPhrase)
{
    struct Case
    {
        int         m_Code;
        const char* m_Line;
    };
    static const Case cases[] = {
        { 200, "HTTP/1.1 200 OK\r\n" },          { 302, "HTTP/1.1 302 Found\r\n" },
        { 400, "HTTP/1.1 400 Bad Request\r\n" }, { 403, "HTTP/1.1 403 Forbidden\r\n" },
        { 404, "HTTP/1.1 404 Not Found\r\n" },   { 405, "HTTP/1.1 405 Method Not Allowed\r\n" },
        { 413, "HTTP/1.1 413 Content Too Large\r\n" },
        { 500, "HTTP/1.1 500 Internal Server Error\r\n" },
        { 503, "HTTP/1.1 503 Service Unavailable\r\n" },
    };
    uint16_t port = Start();
    for (const Case& c : cases)
    {
        LogCapture log;
        zvSocket::Socket s = RawConnect(port);
        ASSERT_GE(s, 0);
        // Goes through the /status branch of OnResponse, which reads the code from the end of the
        // path.
        RawSend(s, "GET /status" + std::to_string(c.m_Code) + " HTTP/1.1\r\n\r\n");
        std::string text = PumpUntil(Update(), s, ResponseDone);
        // Position 0 means the answer starts with this line, not merely that it contains it.
        EXPECT_EQ(0u, text.find(c.m_Line)) << text;
        EXPECT_FALSE(log.Contains("Unsupported status code")) << c.m_Code;
        zvSocket::Delete(s);
    }
}

TEST_F(HttpServerTest, OrderOfResponseCalls)
{
    uint16_t port = Start();
    LogCapture log;
    zvSocket::Socket s = RawConnect(port);
    RawSend(s, "GET /order HTTP/1.1\r\n\r\n");
    PumpUntil(Update(), s, ResponseDone);
    Seen seen = LastSeen();
    // In the order of the /order branch: SendAttribute, Send, SetStatusCode, SendAttribute. The
    // first two succeed and the two after the data are refused.
    ASSERT_EQ(4u, seen.m_Results.size());
    EXPECT_EQ(zvHttpServer::RESULT_OK, seen.m_Results[0]);
    EXPECT_EQ(zvHttpServer::RESULT_OK, seen.m_Results[1]);
    EXPECT_EQ(zvHttpServer::RESULT_ERROR_INVAL, seen.m_Results[2]);
    EXPECT_EQ(zvHttpServer::RESULT_ERROR_INVAL, seen.m_Results[3]);
    EXPECT_TRUE(log.Contains("Set status code is only valid before any data is sent"));
    zvSocket::Delete(s);
}

TEST_F(HttpServerTest, KeepAliveServesNextRequest)
{
    uint16_t port = Start();
    zvSocket::Socket s = RawConnect(port);
    for (int i = 0; i < 3; ++i)
    {
        // Each request goes out only after the answer before it is complete, because bytes of a
        // next request that arrive together with the current one are dropped, as
        // PipelinedSecondRequestIsDropped shows.
        RawSend(s, "GET /again HTTP/1.1\r\n\r\n");
        std::string text = PumpUntil(Update(), s, ResponseDone);
        EXPECT_NE(std::string::npos, text.find("6\r\n/again\r\n0\r\n\r\n")) << i << text;
    }
    EXPECT_EQ(3, LastSeen().m_Responses);
    zvSocket::Delete(s);
}

TEST_F(HttpServerTest, RequestAndBodyInPieces)
{
    uint16_t port = Start();
    zvSocket::Socket s = RawConnect(port);
    // The cuts fall inside the path, inside a header name, between the last header and the blank
    // line, and inside the body, so each kind of partial state has to survive to the next poll.
    const char* pieces[] = { "POST /ec", "ho HTTP/1.1\r\nContent-Le", "ngth: 11\r\n", "\r\nhello", " world" };
    std::string text;
    for (const char* piece : pieces)
    {
        // Checked before each piece is sent, so the last check runs with only " world" missing: 5
        // of the 11 announced bytes are there and the callback must still wait.
        EXPECT_EQ(0, LastSeen().m_Responses) << "served before the request was whole";
        RawSend(s, piece);
        // While the request is incomplete this runs to its short limit, which gives the server
        // time to take each piece in before the next one comes.
        text += PumpUntil(Update(), s, ResponseDone, 50);
    }
    // The answer may have come within the limit of the last piece already; pumping again would
    // then wait for a response that is not coming.
    if (text.find("0\r\n\r\n") == std::string::npos)
        text += PumpUntil(Update(), s, ResponseDone);
    EXPECT_NE(std::string::npos, text.find("b\r\nhello world\r\n0\r\n\r\n")) << text;
    Seen seen = LastSeen();
    EXPECT_EQ("POST", seen.m_Method);
    EXPECT_EQ(11u, seen.m_ContentLength);
    EXPECT_EQ("hello world", seen.m_Body);
    zvSocket::Delete(s);
}

TEST_F(HttpServerTest, BodyLargerThanBufferIsReceivedFromSocket)
{
    uint16_t port = Start();
    StartPolling();
    std::string body(200000, 'x');
    // A period of 23 does not divide 65536 (the remainder is 9), so a block of that size lost,
    // repeated or swapped changes the letters and the comparison fails.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = (char)('A' + i % 23);
    char path[] = "/tmp/zv_http_body_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ((ssize_t)body.size(), write(fd, body.data(), body.size()));
    close(fd);
    // --data-binary sends the file unchanged, and the empty Expect header keeps curl from asking
    // for a 100 Continue before it sends the body.
    std::string out = Curl("--data-binary @" + std::string(path) + " -H 'Content-Type: application/octet-stream' -H 'Expect:' " +
                           Url(port, "/echo"));
    unlink(path);
    EXPECT_EQ(body.size(), out.size());
    // Compared as a plain truth value so that a mismatch does not print 200000 bytes; the size
    // check above gives the useful number.
    EXPECT_TRUE(out == body);
}

// A body larger than the buffer whose second half comes 200 ms after the first, far past one poll's
// time limit: the server keeps gathering it over its polls and then answers the whole.
TEST_F(HttpServerTest, LargeBodyInTwoPartsAcrossPolls)
{
    uint16_t port = Start();
    StartPolling();
    std::string body(200000, 'x');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = (char)('a' + i % 19);
    zvSocket::Socket s = RawConnect(port);
    ASSERT_GE(s, 0);
    RawSend(s, "POST /echo HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                   body.substr(0, 100000));
    usleep(200 * 1000);
    // Only half of the announced body has been sent, so the callback must not have run, although
    // the head has long been complete.
    EXPECT_EQ(0, LastSeen().m_Responses) << "served before its body was whole";
    RawSend(s, body.substr(100000));

    // Read until the last chunk; the poller thread serves meanwhile.
    std::string text;
    uint64_t end = zvNetTest::NowMicros() + 5000000;
    while (text.find("\r\n0\r\n\r\n") == std::string::npos && zvNetTest::NowMicros() < end && RawReceive(s, &text))
        usleep(500);
    zvSocket::Delete(s);
    Seen seen = LastSeen();
    EXPECT_EQ(1, seen.m_Responses);
    ASSERT_EQ(1u, seen.m_Results.size());
    EXPECT_EQ(zvHttpServer::RESULT_OK, seen.m_Results[0]);
    EXPECT_TRUE(seen.m_Body == body) << seen.m_Body.size();
    // The echo comes back whole: 65536 bytes twice, then the rest.
    size_t head_end = text.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, head_end) << text.substr(0, 200);
    std::string decoded;
    // Decodes the chunks: at stands on a size line, the data begins 2 bytes after that line's end,
    // and a further 2 bytes skip the line end behind the data. It accepts any split; with chunks
    // of at most 65536, as for /big, 200000 bytes make three full ones and one of 3392.
    for (size_t at = head_end + 4;;)
    {
        size_t line_end = text.find("\r\n", at);
        ASSERT_NE(std::string::npos, line_end);
        // strtoul gives 0 for text that is no number, so a broken size line ends the loop like the
        // last chunk does, and the comparison with the body then fails.
        size_t size = strtoul(text.substr(at, line_end - at).c_str(), 0, 16);
        if (size == 0)
            break;
        decoded += text.substr(line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
    EXPECT_TRUE(decoded == body) << decoded.size();
}

TEST_F(HttpServerTest, HeadersReachCallbackInOrder)
{
    uint16_t port = Start();
    zvSocket::Socket s = RawConnect(port);
    // Three forms of value: no blank after the colon with one inside that must stay, nothing at
    // all, and leading blanks that must go.
    RawSend(s, "GET /h HTTP/1.1\r\nA:whole value\r\nB:\r\nC:   spaced\r\n\r\n");
    PumpUntil(Update(), s, ResponseDone);
    Seen seen = LastSeen();
    ASSERT_EQ(3u, seen.m_Headers.size());
    EXPECT_EQ("A", seen.m_Headers[0].first);
    EXPECT_EQ("whole value", seen.m_Headers[0].second);
    EXPECT_EQ("", seen.m_Headers[1].second);
    EXPECT_EQ("spaced", seen.m_Headers[2].second);
    zvSocket::Delete(s);
}

TEST_F(HttpServerTest, LongMethodAndResourceAreCut)
{
    uint16_t port = Start();
    zvSocket::Socket s = RawConnect(port);
    // 200 characters with the slash, of which the first 127 are kept; the method is cut from 20
    // letters to 15. The request is still served, so a callback cannot tell a cut name from a
    // whole one.
    std::string resource = "/" + std::string(199, 'r');
    RawSend(s, "ABCDEFGHIJKLMNOPQRST " + resource + " HTTP/1.1\r\n\r\n");
    PumpUntil(Update(), s, ResponseDone);
    Seen seen = LastSeen();
    EXPECT_EQ("ABCDEFGHIJKLMNO", seen.m_Method);
    EXPECT_EQ(resource.substr(0, 127), seen.m_Resource);
    zvSocket::Delete(s);
}

TEST_F(HttpServerTest, PipelinedSecondRequestIsDropped)
{
    uint16_t port = Start();
    zvSocket::Socket s = RawConnect(port);
    // Both requests go out in one send, so the second is already behind the first when that one is
    // parsed.
    RawSend(s, "GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\n");
    std::string text = PumpUntil(Update(), s, ResponseDone);
    // The condition never holds, so this polls for the full limit and gives the second request
    // every chance to be served before the count is checked.
    PumpUntil(Update(), s, [](const std::string&, bool) { return false; }, 100);
    EXPECT_EQ(1, LastSeen().m_Responses);
    EXPECT_EQ("/one", LastSeen().m_Resource);
    zvSocket::Delete(s);
}

TEST_F(HttpServerTest, BareLineFeedsNeverComplete)
{
    uint16_t port = Start();
    zvSocket::Socket s = RawConnect(port);
    // The head ends only at a blank line with carriage returns; with bare line feeds the server
    // waits for more, so there is neither an answer nor an error.
    RawSend(s, "GET /lf HTTP/1.1\n\n");
    std::string text = PumpUntil(Update(), s, [](const std::string&, bool) { return false; }, 200);
    EXPECT_EQ("", text);
    EXPECT_EQ(0, LastSeen().m_Responses);
    zvSocket::Delete(s);
}

// Clients that end early, by when they close.
struct CloseCase
{
    const char* m_Sent;
    const char* m_Log; // null: nothing may be logged
};

// A client that leaves before sending anything is ordinary and must stay silent; one that leaves
// in the middle of a head must be logged.
static const CloseCase kCloseCases[] = {
    { "", 0 },
    { "GET /half HTTP/1.1\r\nHost: x", "Client socket in http server was unexpectedly closed" },
};

TEST_F(HttpServerTest, ClientClosesEarly)
{
    uint16_t port = Start();
    for (const CloseCase& c : kCloseCases)
    {
        LogCapture log;
        zvSocket::Socket s = RawConnect(port);
        RawSend(s, c.m_Sent);
        // Let the server take the bytes in before the close, as a client in the middle of a head would.
        PumpUntil(Update(), s, [](const std::string&, bool) { return false; }, 30);
        // Ends only the sending side, so the test can still receive and would notice any byte the
        // server sent before closing.
        zvSocket::Shutdown(s, zvSocket::SHUTDOWNTYPE_WRITE);
        std::string text = PumpUntil(Update(), s, Closed);
        EXPECT_EQ("", text);
        if (c.m_Log)
        {
            EXPECT_TRUE(log.Contains(c.m_Log)) << zvNetTest::Joined(log);
        }
        else
        {
            EXPECT_TRUE(log.Lines().empty()) << zvNetTest::Joined(log);
        }
        zvSocket::Delete(s);
    }
}

TEST_F(HttpServerTest, HeadTooLargeForBuffer)
{
    uint16_t port = Start();
    LogCapture log;
    zvSocket::Socket s = RawConnect(port);
    // Has no blank line, so the head never completes, and its 70027 bytes are more than the server
    // will gather for one head.
    std::string head = "GET /big-head HTTP/1.1\r\nX: " + std::string(70000, 'y');
    std::string text;
    size_t offset = 0;
    bool open = true;
    uint64_t end = zvNetTest::NowMicros() + 3000000;
    while (open && zvNetTest::NowMicros() < end)
    {
        if (offset < head.size())
        {
            int sent = 0;
            // Sending and polling alternate because the server reads only in Update, on this same
            // thread. A send that fails for now leaves offset alone and is tried again after the
            // next poll.
            if (zvSocket::Send(s, head.data() + offset, (int)(head.size() - offset), &sent) == zvSocket::RESULT_OK)
                offset += (size_t)sent;
        }
        zvHttpServer::Update(m_Server);
        open = RawReceive(s, &text);
    }
    EXPECT_FALSE(open);
    EXPECT_EQ("", text);
    EXPECT_TRUE(log.Contains("Buffer size in http-server too small")) << zvNetTest::Joined(log);
    EXPECT_EQ(0, LastSeen().m_Responses);
    zvSocket::Delete(s);
}

TEST_F(HttpServerTest, SeventeenthClientIsShutDown)
{
    uint16_t port = Start();
    std::vector<zvSocket::Socket> clients;
    for (int i = 0; i < 16; ++i)
    {
        clients.push_back(RawConnect(port));
        // Several polls per client leave a margin in case the connection is not ready to be
        // accepted at the first one.
        for (int j = 0; j < 5; ++j)
            zvHttpServer::Update(m_Server); // one accept per poll
    }
    LogCapture log;
    zvSocket::Socket extra = RawConnect(port);
    std::string text = PumpUntil(Update(), extra, Closed);
    EXPECT_TRUE(log.Contains("Out of client connections in http server (max: 16)")) << zvNetTest::Joined(log);

    // The sixteen are still served.
    RawSend(clients[15], "GET /sixteenth HTTP/1.1\r\n\r\n");
    text = PumpUntil(Update(), clients[15], ResponseDone);
    EXPECT_NE(std::string::npos, text.find("/sixteenth")) << text;
    zvSocket::Delete(extra);
    for (zvSocket::Socket s : clients)
        zvSocket::Delete(s);
}

TEST_F(HttpServerTest, ConnectionClosedAfterItsTimeout)
{
    zvHttpServer::NewParams params;
    // Counts from the accept and not from the last request, so traffic does not extend it.
    params.m_ConnectionTimeout = 1;
    uint16_t port = Start(params);
    zvSocket::Socket s = RawConnect(port);
    // Busy all the time, still closed once more than a second has passed since accept.
    uint64_t start = zvNetTest::NowMicros();
    std::string all;
    bool open = true;
    while (open && zvNetTest::NowMicros() - start < 3000000)
    {
        RawSend(s, "GET /busy HTTP/1.1\r\n\r\n");
        std::string text = PumpUntil(Update(), s, ResponseDone, 200);
        // A complete answer proves the connection was still open. Without one it may be closed or
        // merely slow, and RawReceive decides which.
        open = text.find("0\r\n\r\n") != std::string::npos;
        if (!open)
            open = RawReceive(s, &text);
    }
    uint64_t lived = zvNetTest::NowMicros() - start;
    EXPECT_FALSE(open);
    // The bounds lie around the one second timeout, with slack below for clock differences and
    // above for a slow machine.
    EXPECT_GT(lived, 900000u);
    EXPECT_LT(lived, 2500000u);
    zvSocket::Delete(s);
}

// A client that asks for far more than the socket buffers hold and never reads: the request gives up
// after the time limit, the poll returns, and other clients are served.
TEST_F(HttpServerTest, ClientThatDoesNotReadIsCutOff)
{
    zvHttpServer::NewParams params;
    params.m_UpdateTimeLimit = 20000;
    uint16_t port = Start(params);
    LetterBody();
    LogCapture log;
    zvSocket::Socket greedy = RawConnect(port);
    RawSend(greedy, "GET /huge HTTP/1.1\r\n\r\n");
    uint64_t longest = 0;
    // Enough polls to accept the client, read the request and answer it. The test never reads from
    // greedy, so the socket buffers fill up and Send inside the callback cannot finish.
    for (int i = 0; i < 20; ++i)
    {
        uint64_t before = zvNetTest::NowMicros();
        zvHttpServer::Update(m_Server);
        uint64_t took = zvNetTest::NowMicros() - before;
        // Keeps the longest single poll, since one poll that hangs is the failure looked for and
        // an average would hide it.
        longest = took > longest ? took : longest;
    }
    EXPECT_LT(longest, 1000000u); // the whole answer would never go out
    EXPECT_TRUE(log.Contains("Client of http server too slow")) << zvNetTest::Joined(log);
    Seen seen = LastSeen();
    ASSERT_EQ(1u, seen.m_Results.size());
    // The callback learns of the cut through the result of Send.
    EXPECT_EQ(zvHttpServer::RESULT_SOCKET_ERROR, seen.m_Results[0]);

    zvSocket::Socket other = RawConnect(port);
    RawSend(other, "GET /other HTTP/1.1\r\n\r\n");
    std::string text = PumpUntil(Update(), other, ResponseDone);
    EXPECT_NE(std::string::npos, text.find("/other")) << text;
    zvSocket::Delete(other);
    zvSocket::Delete(greedy);
}

// The parser on its own.
struct ParseCase
{
    const char*                      m_Text;
    zvHttpServerPrivate::ParseResult m_Result;
    int                              m_Headers; // header callbacks made
    int                              m_Offset;  // body offset given to the response callback, or -1
};

// The offset counts from the start of the text to the first byte after the blank line: 14 for the
// request line plus 4 gives 18, and "A: b" with its line end adds 6 for 24. The incomplete third
// case reports no headers although one line is whole, so a caller can parse again from the start
// when more data comes without reporting it twice.
static const ParseCase kParseCases[] = {
    { "GET / HTTP/1.1\r\n\r\n", zvHttpServerPrivate::PARSE_RESULT_OK, 0, 18 },
    { "GET / HTTP/1.1\r\nA: b\r\n\r\nbody", zvHttpServerPrivate::PARSE_RESULT_OK, 1, 24 },
    { "GET / HTTP/1.1\r\nA: b\r\n", zvHttpServerPrivate::PARSE_RESULT_NEED_MORE_DATA, 0, -1 },
    { "GET / HTTP/1.1\n\n", zvHttpServerPrivate::PARSE_RESULT_NEED_MORE_DATA, 0, -1 },
    { "GET /\r\n\r\n", zvHttpServerPrivate::PARSE_RESULT_SYNTAX_ERROR, 0, -1 },
    { "GET / HTTQ/1.1\r\n\r\n", zvHttpServerPrivate::PARSE_RESULT_SYNTAX_ERROR, 0, -1 },
    { "GET\r\n\r\n", zvHttpServerPrivate::PARSE_RESULT_SYNTAX_ERROR, 0, -1 },
    // The line before the broken one was reported already.
    { "GET / HTTP/1.1\r\nA: b\r\nbroken\r\n\r\n", zvHttpServerPrivate::PARSE_RESULT_SYNTAX_ERROR, 1, -1 },
};

// Passed as user_data to the parser callbacks below, which record how often and with what they
// were called.
struct ParseSeen
{
    int m_Headers;
    int m_Offset;
};

static void ParseRequest(void*, const char*, const char*, int, int) {}
static void ParseHeaderLine(void* user_data, const char*, const char*) { ((ParseSeen*)user_data)->m_Headers++; }
static void ParseResponse(void* user_data, int offset) { ((ParseSeen*)user_data)->m_Offset = offset; }

TEST(HttpServerParser, Cases)
{
    for (const ParseCase& c : kParseCases)
    {
        // The parser takes a writable buffer, so it gets a copy and the table text stays as the
        // reference for the body check below.
        std::string text = c.m_Text;
        // -1 stands for a response callback that was never made, which is what the incomplete and
        // broken cases expect.
        ParseSeen seen = { 0, -1 };
        EXPECT_EQ(c.m_Result, zvHttpServerPrivate::ParseHeader(&text[0], &seen, ParseRequest, ParseHeaderLine,
                                                               ParseResponse))
            << c.m_Text;
        EXPECT_EQ(c.m_Headers, seen.m_Headers) << c.m_Text;
        EXPECT_EQ(c.m_Offset, seen.m_Offset) << c.m_Text;
        if (c.m_Offset >= 0)
        {
            // Compares the rest of the buffer with the untouched original: whatever the parser
            // does to the head, it must not alter the body behind it.
            EXPECT_EQ(std::string(c.m_Text + c.m_Offset), text.c_str() + c.m_Offset) << "body changed";
        }
    }
}

struct LengthCase
{
    const char* m_Text;
    uint32_t    m_Length;
};

// The name is matched whole and without regard to case, so X-Content-Length does not count. A
// missing or negative length gives 0, and one beyond 32 bits stops at the largest value instead of
// wrapping round to a small one.
static const LengthCase kLengthCases[] = {
    { "POST / HTTP/1.1\r\n\r\n", 0 },
    { "POST / HTTP/1.1\r\ncontent-length: 12\r\n\r\n", 12 },
    { "POST / HTTP/1.1\r\nContent-Length:7\r\nContent-Length: 9\r\n\r\n", 9 }, // the last one wins
    { "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 0 },
    { "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", 0xffffffffu },
    { "POST / HTTP/1.1\r\nX-Content-Length: 5\r\n\r\n", 0 },
    { "POST /Content-Length:5 HTTP/1.1\r\n\r\n", 0 }, // the request line holds no headers
};

TEST(HttpServerParser, ScanContentLength)
{
    for (const LengthCase& c : kLengthCases)
    {
        uint32_t head = zvHttpServerPrivate::HeaderBlockLength(c.m_Text);
        // These texts have no body, so the head, its blank line included, is the whole string: 19
        // bytes for the first one. The scan is given this length as its bound.
        ASSERT_EQ(strlen(c.m_Text), head) << c.m_Text;
        EXPECT_EQ(c.m_Length, zvHttpServerPrivate::ScanContentLength(c.m_Text, head)) << c.m_Text;
    }
}
