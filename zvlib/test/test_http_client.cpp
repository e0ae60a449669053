// The HTTP client against real servers on 127.0.0.1: nginx (plain and TLS, with a CA made at test
// time), python3's http.server (HTTP/1.0) and http_test_server.py for every response shape the client
// must handle. Plus the head parser on its own.
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_client_test_util.h"
#include "log_capture.h"
#include "net_test_util.h"
#include "zvlib/dns.h"
#include "zvlib/http_cache.h"
#include "zvlib/http_cache_verify.h"
#include "zvlib/http_client.h"
#include "zvlib/sslsocket.h"
#include "zvlib/uri.h"
#include "zvsdk/zvlib/time.h"

using namespace zvHttpClientTest;
using zvNetTest::Joined;

namespace
{
    // --- ParseHeader on its own -------------------------------------------------------------------

    struct Parsed
    {
        // The value -1 marks a callback that did not run, which no case expects as a real version,
        // status or offset. It lets a test tell "no status reported" from any status the parser
        // did report.
        int m_Major = -1, m_Minor = -1, m_Status = -1, m_Offset = -1;
        std::string m_StatusText;
        std::vector<std::string> m_Headers; // "key=value"
    };

    // user_data is the Parsed that the test handed to ParseHeader. The text is copied into a
    // std::string, so the checks after the call do not depend on what the parser does with its
    // buffer.
    void OnVersion(void* user_data, int major, int minor, int status, const char* status_str)
    {
        Parsed* p = (Parsed*)user_data;
        p->m_Major = major;
        p->m_Minor = minor;
        p->m_Status = status;
        p->m_StatusText = status_str;
    }

    void OnHeader(void* user_data, const char* key, const char* value)
    {
        ((Parsed*)user_data)->m_Headers.push_back(std::string(key) + "=" + value);
    }

    // The offset counts from the start of the buffer given to ParseHeader, which is why Cases can
    // use it as an index into both the original text and the parsed buffer.
    void OnBody(void* user_data, int offset)
    {
        ((Parsed*)user_data)->m_Offset = offset;
    }

    // One input and what the three callbacks should have recorded for it. A status or offset of -1
    // means that the version or body callback must not have been called.
    struct ParseCase
    {
        const char* m_Text;
        // True says that the peer sends nothing more. It decides the 204 cases: with a single line
        // end and no blank line, the head is complete at 25 bytes if this is true and needs more
        // data if it is false. A 200 in the same shape stays incomplete either way.
        bool m_EndOfReceive;
        zvHttpClient::ParseResult m_Expect;
        int m_Status;
        const char* m_Headers; // joined with "|"
        int m_Offset;
    };

    // An incomplete head reports nothing, even when whole lines have arrived. A bad header line is
    // found later: the status and the headers before it have been reported by then, so "Bad" after
    // "A: 1" still expects 200 and "A=1". Blanks before a value are dropped and those after it
    // kept, hence "two " with its last blank. A status too large for an int is held at 2147483647.
    const ParseCase kParseCases[] = {
        { "HTTP/1.1 200 OK\r\nA: 1\r\nB:  two \r\n\r\nbody", false, zvHttpClient::PARSE_RESULT_OK, 200, "A=1|B=two ", 35 },
        { "HTTP/1.1 200 OK\r\n\r\n", false, zvHttpClient::PARSE_RESULT_OK, 200, "", 19 },
        { "HTTP/1.1 200 OK\r\nA: 1\r\n", false, zvHttpClient::PARSE_RESULT_NEED_MORE_DATA, -1, "", -1 },
        { "HTTP/1.1 200 OK", false, zvHttpClient::PARSE_RESULT_NEED_MORE_DATA, -1, "", -1 },
        { "HTTP/1.1 200\r\n\r\n", false, zvHttpClient::PARSE_RESULT_SYNTAX_ERROR, -1, "", -1 },      // no reason phrase
        { "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", false, zvHttpClient::PARSE_RESULT_SYNTAX_ERROR, 200, "", -1 },
        { "HTTP/1.1 200 OK\r\nA: 1\r\nBad\r\n\r\n", false, zvHttpClient::PARSE_RESULT_SYNTAX_ERROR, 200, "A=1", -1 },
        { "ICY 200 OK\r\n\r\n", false, zvHttpClient::PARSE_RESULT_SYNTAX_ERROR, -1, "", -1 },
        { "HTTP/1.x 200 OK\r\n\r\n", false, zvHttpClient::PARSE_RESULT_SYNTAX_ERROR, -1, "", -1 },
        { "HTTP/1.1 204 No Content\r\n", true, zvHttpClient::PARSE_RESULT_OK, 204, "", 25 },       // ended by the peer
        { "HTTP/1.1 204 No Content\r\n", false, zvHttpClient::PARSE_RESULT_NEED_MORE_DATA, -1, "", -1 },
        { "HTTP/1.1 200 OK\r\n", true, zvHttpClient::PARSE_RESULT_NEED_MORE_DATA, -1, "", -1 },
        { "HTTP/1.1 99999999999999999999 OK\r\n\r\n", false, zvHttpClient::PARSE_RESULT_OK, 2147483647, "", 36 },
        { "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n\r\n", false, zvHttpClient::PARSE_RESULT_SYNTAX_ERROR, -1, "", -1 },
    };

    TEST(HttpParseHeader, Cases)
    {
        for (const ParseCase& c : kParseCases)
        {
            SCOPED_TRACE(c.m_Text);
            std::string text = c.m_Text;
            // ParseHeader takes a writable, zero-terminated buffer, so each case gets its own
            // copy. The untouched text stays behind as the reference for the two comparisons at
            // the end of the loop.
            std::vector<char> buffer(text.begin(), text.end());
            buffer.push_back('\0');
            Parsed p;
            zvHttpClient::ParseResult r = zvHttpClient::ParseHeader(buffer.data(), &p, c.m_EndOfReceive, OnVersion, OnHeader, OnBody);
            EXPECT_EQ(c.m_Expect, r);
            EXPECT_EQ(c.m_Status, p.m_Status);
            // Joining the headers in the order of the calls checks order, number and content in
            // one comparison. Two headers give "A=1|B=two ", none gives an empty string.
            std::string headers;
            for (const std::string& h : p.m_Headers)
                headers += (headers.empty() ? "" : "|") + h;
            EXPECT_EQ(c.m_Headers, headers);
            EXPECT_EQ(c.m_Offset, p.m_Offset);
            // The offset may be used only after success. For the other results the table holds -1,
            // which substr would take as a huge position and answer with an exception.
            if (r == zvHttpClient::PARSE_RESULT_OK)
            {
                EXPECT_EQ(text.substr(c.m_Offset), std::string(buffer.data() + c.m_Offset)) << "the body is left as it was";
            }
            if (r == zvHttpClient::PARSE_RESULT_NEED_MORE_DATA)
            {
                // If the parser had left a zero byte behind at a line end or a colon, the string
                // built from the buffer would stop there and differ. The restored head can be
                // parsed again from its start once more bytes have been added.
                EXPECT_EQ(text, std::string(buffer.data())) << "an incomplete head is restored";
            }
        }
    }

    // The reason phrase runs to the end of the line, blanks included, and is not cut at its first
    // word. Version 1.0 shows that major and minor arrive as separate numbers.
    TEST(HttpParseHeader, StatusTextAndVersion)
    {
        char text[] = "HTTP/1.0 404 Not Found Here\r\nServer: x\r\n\r\n";
        Parsed p;
        ASSERT_EQ(zvHttpClient::PARSE_RESULT_OK, zvHttpClient::ParseHeader(text, &p, false, OnVersion, OnHeader, OnBody));
        EXPECT_EQ(1, p.m_Major);
        EXPECT_EQ(0, p.m_Minor);
        EXPECT_EQ(404, p.m_Status);
        EXPECT_EQ("Not Found Here", p.m_StatusText);
    }

    TEST(HttpClientResult, ToString)
    {
        EXPECT_STREQ("NOT_200_OK", zvHttpClient::ResultToString(zvHttpClient::RESULT_NOT_200_OK));
        EXPECT_STREQ("INVAL", zvHttpClient::ResultToString(zvHttpClient::RESULT_INVAL));
        EXPECT_STREQ("UNKNOWN", zvHttpClient::ResultToString(zvHttpClient::RESULT_UNKNOWN));
        LogCapture log;
        // A number outside the enum still gives a usable string, not null, and the number itself
        // goes to the log. The capture has to exist before this call in order to see that message.
        EXPECT_STREQ("RESULT_UNDEFINED", zvHttpClient::ResultToString((zvHttpClient::Result)7));
        EXPECT_TRUE(log.Contains("Unable to convert result 7 to string")) << Joined(log);
    }

    // --- Requests against servers -----------------------------------------------------------------

    TempDir*      g_Dir;    // the servers' directory
    // Owned by this suite, as are both nginx objects: made in SetUpTestSuite and deleted in
    // TearDownTestSuite. g_Dir differs, since it points into s_Servers and must not be deleted
    // here.
    TempDir*      g_TlsDir; // the TLS nginx's own
    Nginx*        g_Nginx;
    Nginx*        g_NginxTls;

    // Adds two nginx instances to the servers that ServerPairTest runs. They live for the whole
    // suite, so their logs grow from test to test and a test must compare with a position taken
    // before its own requests.
    class HttpClientTest : public ServerPairTest
    {
    protected:
        static void SetUpTestSuite()
        {
            // The base has to come first: g_Dir points into its s_Servers, and the TLS nginx reads
            // server.crt and server.key from that directory. The macro leaves this function if the
            // base setup failed fatally, before s_Servers is used.
            ASSERT_NO_FATAL_FAILURE(ServerPairTest::SetUpTestSuite());
            g_Dir = &s_Servers->m_Dir;

            mkdir((*g_Dir / "www").c_str(), 0755);
            // The body is 1003 bytes. The different ending makes a body that lost its tail visible
            // in the comparison.
            WriteFile(*g_Dir / "www/one.txt", std::string(1000, 'x') + "end");
            g_Nginx = new Nginx();
            ASSERT_TRUE(g_Nginx->Start(*g_Dir, *g_Dir / "www"));

            // The second instance gets a directory of its own but serves the same www, so the
            // plain and the TLS tests expect the same file content.
            g_TlsDir = new TempDir();
            g_NginxTls = new Nginx();
            g_NginxTls->SetListenFlags("ssl");
            ASSERT_TRUE(g_NginxTls->Start(*g_TlsDir, *g_Dir / "www",
                                          "    ssl_certificate " + *g_Dir / "server.crt" + ";\n"
                                          "    ssl_certificate_key " + *g_Dir / "server.key" + ";\n"));
        }

        static void TearDownTestSuite()
        {
            // The servers go before the directory that the TLS one was started in, and the base
            // goes last because g_Dir belongs to it.
            delete g_Nginx;
            delete g_NginxTls;
            delete g_TlsDir;
            ServerPairTest::TearDownTestSuite();
        }

        // GoogleTest runs this after a failed ASSERT too, so a test that stopped while the pool
        // was shut down does not leave it shut for the next one.
        void TearDown() override
        {
            // No idle connection of one test is reused by the next.
            zvHttpClient::ReopenConnectionPool();
        }
    };

    // What the callbacks saw.
    struct Received
    {
        std::string m_Body;
        int m_Starts = 0;          // calls with no data and size 0: a body (re)starts
        // Status given with the latest Content call. It stays 0 if Content was not called, and
        // keeps the value of an earlier request unless the test assigns a fresh Received.
        int m_Status = 0;
        uint32_t m_LargestPiece = 0;
        // Set by a call that has a data pointer but size 0. The start call, with null data,
        // returns before reaching this field and leaves it as it was.
        bool m_LastPieceEmpty = false;
        std::vector<std::string> m_Headers;
        // Request body to send and header lines to write.
        std::string m_Upload;
        std::vector<std::pair<std::string, std::string>> m_WriteHeaders;
        // Keeps the first refusal from WriteHeader, so a test can tell a header refused there from
        // a request that failed elsewhere with the same result.
        zvHttpClient::Result m_WriteHeaderResult = zvHttpClient::RESULT_OK;
    };

    // Collects the body piece by piece. The start call empties what was gathered so far, so when a
    // request is begun again the pieces of the first attempt do not end up in front of the second
    // body.
    void Content(zvHttpClient::HResponse, void* user_data, int status, const void* data, uint32_t size)
    {
        Received* r = (Received*)user_data;
        r->m_Status = status;
        // Both conditions are needed. Size 0 with a non-null pointer is an empty piece and not a
        // new start; taking it for one would wipe a body that has just been received.
        if (!data && size == 0)
        {
            r->m_Starts++;
            r->m_Body.clear();
            return;
        }
        r->m_Body.append((const char*)data, size);
        r->m_LargestPiece = size > r->m_LargestPiece ? size : r->m_LargestPiece;
        r->m_LastPieceEmpty = size == 0;
    }

    void Header(zvHttpClient::HResponse, void* user_data, int, const char* key, const char* value)
    {
        ((Received*)user_data)->m_Headers.push_back(std::string(key) + ": " + value);
    }

    // Length of the request body that WriteBody will supply. The two must agree, and do so because
    // both use m_Upload, which the tests set before the request and leave alone while it runs.
    uint32_t SendLength(zvHttpClient::HResponse, void* user_data)
    {
        return (uint32_t)((Received*)user_data)->m_Upload.size();
    }

    // The offset and length alone choose the bytes and no position is kept between calls. A body
    // can therefore go out in several slices, or once more from the beginning, without anything to
    // rewind.
    zvHttpClient::Result WriteBody(zvHttpClient::HResponse response, uint32_t offset, uint32_t length, void* user_data)
    {
        Received* r = (Received*)user_data;
        return zvHttpClient::Write(response, r->m_Upload.data() + offset, length);
    }

    // Stops at the first header that is refused and passes the result on, which becomes the result
    // of the whole request. Headers after the refused one are not tried.
    zvHttpClient::Result WriteHeaders(zvHttpClient::HResponse response, void* user_data)
    {
        Received* r = (Received*)user_data;
        for (auto& h : r->m_WriteHeaders)
        {
            zvHttpClient::Result result = zvHttpClient::WriteHeader(response, h.first.c_str(), h.second.c_str());
            if (result != zvHttpClient::RESULT_OK)
            {
                r->m_WriteHeaderResult = result;
                return result;
            }
        }
        return zvHttpClient::RESULT_OK;
    }

    // Hands out the bare pointer, so the Received must outlive the client made from these
    // parameters. The tests declare it before the Client, which means it is destroyed after it. A
    // cache of 0 means a client without a cache.
    zvHttpClient::NewParams Params(Received* received, zvHttpCache::HCache cache = 0)
    {
        zvHttpClient::NewParams params;
        params.m_Userdata = received;
        params.m_HttpContent = Content;
        params.m_HttpHeader = Header;
        params.m_HttpSendContentLength = SendLength;
        params.m_HttpWrite = WriteBody;
        params.m_HttpWriteHeaders = WriteHeaders;
        params.m_HttpCache = cache;
        return params;
    }

    // One client for a test; deleted with its scope.
    struct Client
    {
        // New may give a null handle. A constructor cannot use ASSERT, so the tests that care
        // check m_Client themselves, and the destructor allows for null.
        Client(Received* received, uint16_t port, const char* host = "127.0.0.1", bool secure = false,
               zvHttpCache::HCache cache = 0)
        {
            zvHttpClient::NewParams params = Params(received, cache);
            m_Client = zvHttpClient::New(&params, host, port, secure);
        }
        ~Client()
        {
            if (m_Client)
                zvHttpClient::Delete(m_Client);
        }
        // Lets a Client be passed straight to the zvHttpClient functions. The handle stays owned
        // by this object.
        operator zvHttpClient::HClient() const { return m_Client; }
        // Takes a new snapshot at each call, so it has to be called again after a request to see
        // the changed counters.
        zvHttpClient::Statistics Stats() const
        {
            zvHttpClient::Statistics s;
            zvHttpClient::GetStatistics(m_Client, &s);
            return s;
        }
        zvHttpClient::HClient m_Client;
    };

    // The logged requests of the python server from line `from` on.
    std::vector<std::string> LogLines(const PythonServer& server)
    {
        // Reads the log again from its beginning. Tests that need only their own requests note the
        // number of lines first and index from there, as in lines[before].
        std::vector<std::string> lines;
        std::stringstream s(server.Log());
        std::string line;
        while (std::getline(s, line))
            lines.push_back(line);
        return lines;
    }

    // Cuts the connection number out of a log line. The searched text is 8 characters long, so for
    // a line holding "conn": 12, the result starts at p + 8 and ends before the comma, giving 12.
    // The field must be present and followed by a comma.
    std::string ConnOf(const std::string& line)
    {
        size_t p = line.find("\"conn\": ");
        return line.substr(p + 8, line.find(',', p) - p - 8);
    }

    // Bytes that count up and start again after 255, so Pattern(3) is 0, 1, 2. Lost, doubled or
    // swapped pieces shift the count and show up in a comparison, unless the shift is a multiple
    // of 256. Zero bytes are included, so code that treats a body as a C string would fail.
    std::string Pattern(size_t n)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = (char)(i % 256);
        return s;
    }

    TEST_F(HttpClientTest, NginxKeepAliveUsesOneConnection)
    {
        size_t from = g_Nginx->AccessLog().size();
        Received received;
        Client client(&received, g_Nginx->Port());
        ASSERT_TRUE(client.m_Client);
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/one.txt"));
        EXPECT_EQ(std::string(1000, 'x') + "end", received.m_Body);
        EXPECT_EQ(200, received.m_Status);
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/one.txt"));
        // A 404 is a complete answer: the result tells that it was not a 200, but the connection
        // remains good for further use, as the request number 3 in the log below shows.
        EXPECT_EQ(zvHttpClient::RESULT_NOT_200_OK, zvHttpClient::Get(client, "/missing.txt"));
        EXPECT_EQ(404, received.m_Status);

        // nginx logs "<connection> <request number on it> ...": all three on one connection.
        std::vector<std::string> log = g_Nginx->AccessLogSince(from, 3);
        // An ASSERT because the next lines index the log; with fewer entries they would read past
        // its end.
        ASSERT_EQ(3u, log.size());
        std::string conn = log[0].substr(0, log[0].find(' '));
        EXPECT_EQ(conn + " 1 GET /one.txt 200", log[0]);
        EXPECT_EQ(conn + " 2 GET /one.txt 200", log[1]);
        EXPECT_EQ(conn + " 3 GET /missing.txt 404", log[2]);
        EXPECT_EQ(3u, client.Stats().m_Responses);
        EXPECT_EQ(0u, client.Stats().m_Reconnections);
    }

    TEST_F(HttpClientTest, NginxOverTlsWithPrivateCa)
    {
        size_t from = g_NginxTls->AccessLog().size();
        Received received;
        // The name must be "localhost", since that is the name in the certificate. The plain tests
        // use the address instead.
        Client client(&received, g_NginxTls->Port(), "localhost", true);
        ASSERT_TRUE(client.m_Client);
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/one.txt"));
        EXPECT_EQ(std::string(1000, 'x') + "end", received.m_Body);
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/one.txt"));
        std::vector<std::string> log = g_NginxTls->AccessLogSince(from, 2);
        ASSERT_EQ(2u, log.size());
        std::string conn = log[0].substr(0, log[0].find(' '));
        EXPECT_EQ(conn + " 2 GET /one.txt 200", log[1]) << "the TLS connection is kept alive";
    }

    // A TLS connection was verified for the name it was made for; another name on the same address
    // must not ride on it. The server's certificate names "localhost" only.
    TEST_F(HttpClientTest, TlsConnectionIsNotReusedForAnotherHostName)
    {
        size_t from = g_NginxTls->AccessLog().size();
        Received received;
        // This client goes first so that the pool holds an idle, verified connection to the same
        // port when the second client asks for one. Without it there would be nothing to reuse
        // wrongly.
        Client good(&received, g_NginxTls->Port(), "localhost", true);
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(good, "/one.txt"));

        LogCapture log;
        Client other(&received, g_NginxTls->Port(), "127.0.0.1", true);
        ASSERT_TRUE(other.m_Client);
        EXPECT_EQ(zvHttpClient::RESULT_SOCKET_ERROR, zvHttpClient::Get(other, "/one.txt"));
        EXPECT_TRUE(log.Contains("verif")) << Joined(log);

        // The verified connection is still there for its own name.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(good, "/one.txt"));
        std::vector<std::string> access = g_NginxTls->AccessLogSince(from, 2);
        ASSERT_EQ(2u, access.size());
        // Request number 2 on the same connection shows that the refused attempt neither used up
        // nor closed the connection of the first client.
        EXPECT_EQ(access[0].substr(0, access[0].find(' ')) + " 2 GET /one.txt 200", access[1]);
    }

    TEST_F(HttpClientTest, Http10ServerClosesEveryConnection)
    {
        // python3's own http.server answers with HTTP/1.0.
        mkdir((*g_Dir / "py").c_str(), 0755);
        WriteFile(*g_Dir / "py/file.txt", "from http.server");
        uint16_t port = zvNetTest::FreePort();
        zvNetTest::Child server;
        ASSERT_TRUE(server.Start({ "/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                   *g_Dir / "py", std::to_string(port) }));
        // The process has been started but may not listen yet, and without the wait the first Get
        // could be refused.
        ASSERT_TRUE(WaitForPort(port));
        Received received;
        Client client(&received, port);
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/file.txt"));
            EXPECT_EQ("from http.server", received.m_Body);
        }
        server.Stop();

        // The same on the test server, where connections are numbered.
        Client numbered(&received, s_Server->Port());
        size_t before = LogLines(*s_Server).size();
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(numbered, "/http10"));
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(numbered, "/http10"));
        std::vector<std::string> lines = LogLines(*s_Server);
        ASSERT_EQ(before + 2, lines.size());
        EXPECT_NE(ConnOf(lines[before]), ConnOf(lines[before + 1]));
        // Different connections and no reconnection together mean that the client knew from the
        // HTTP/1.0 answer not to keep the connection. Had it tried the old one and failed, the
        // second Get would have worked as well, but this counter would be 1.
        EXPECT_EQ(0u, numbered.Stats().m_Reconnections);
    }

    // A null body or a status of 0 switches that check off. An empty string as body is a real
    // expectation: nothing must have been handed out.
    struct ResponseCase
    {
        const char* m_Path;
        zvHttpClient::Result m_Expect;
        const char* m_Body; // null: not checked
        int m_Status;
    };

    // The callback gets body bytes before the fault is known, so /short, /extra and /trailer
    // deliver "hello" and still fail. A caller must wait for the result before relying on the
    // body. A 204 is well formed but counts as NOT_200_OK, since OK is kept for status 200.
    const ResponseCase kResponseCases[] = {
        { "/chunked", zvHttpClient::RESULT_OK, "hello", 200 },
        { "/chunked-ext", zvHttpClient::RESULT_OK, "hello", 200 },
        { "/trailer", zvHttpClient::RESULT_INVALID_RESPONSE, "hello", 200 },
        { "/204", zvHttpClient::RESULT_NOT_200_OK, "", 204 },
        { "/noreason", zvHttpClient::RESULT_HTTP_HEADERS_ERROR, 0, 0 },
        { "/badheader", zvHttpClient::RESULT_HTTP_HEADERS_ERROR, 0, 0 },
        { "/hugehead", zvHttpClient::RESULT_HTTP_HEADERS_ERROR, 0, 0 },
        { "/short", zvHttpClient::RESULT_PARTIAL_CONTENT, "hello", 200 },
        { "/extra", zvHttpClient::RESULT_INVALID_RESPONSE, "hello", 200 },
        { "/badlength", zvHttpClient::RESULT_INVALID_RESPONSE, 0, 0 },
        { "/not-modified", zvHttpClient::RESULT_NOT_200_OK, "", 0 },
        { "/plain/0", zvHttpClient::RESULT_OK, "", 200 },
    };

    TEST_F(HttpClientTest, ResponseShapes)
    {
        for (const ResponseCase& c : kResponseCases)
        {
            SCOPED_TRACE(c.m_Path);
            Received received;
            Client client(&received, s_Server->Port());
            EXPECT_EQ(c.m_Expect, zvHttpClient::Get(client, c.m_Path));
            if (c.m_Body)
            {
                EXPECT_EQ(c.m_Body, received.m_Body);
            }
            if (c.m_Status)
            {
                EXPECT_EQ(c.m_Status, received.m_Status);
            }
            // Drops the connections after each shape, so bytes or state left over from a malformed
            // answer cannot reach the next case.
            zvHttpClient::ReopenConnectionPool();
        }
    }

    TEST_F(HttpClientTest, LargeChunksAndBodyUntilClose)
    {
        Received received;
        Client client(&received, s_Server->Port());
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/chunked-big"));
        // Three chunks, 70004 bytes in all. The first is larger than the 65536 bytes that
        // LargeBodyStreamsWithConstantMemory allows for one piece, so it has to be handed out in
        // parts. The pattern starts at 0 again in each chunk, which also shows a misplaced chunk
        // border.
        EXPECT_EQ(Pattern(70000) + Pattern(1) + Pattern(3), received.m_Body);
        EXPECT_EQ(1, received.m_Starts);

        // A body without length or chunking ends with the connection, which is then not reused.
        size_t before = LogLines(*s_Server).size();
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/until-close"));
        EXPECT_EQ(Pattern(100000), received.m_Body);
        // The request after the closed one must open a new connection. The counter of 0 below
        // shows that the client did so at once and not after a failed attempt.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/plain/3"));
        std::vector<std::string> lines = LogLines(*s_Server);
        ASSERT_EQ(before + 2, lines.size());
        EXPECT_NE(ConnOf(lines[before]), ConnOf(lines[before + 1]));
        EXPECT_EQ(0u, client.Stats().m_Reconnections);
    }

    TEST_F(HttpClientTest, HostHeaderCarriesTheNonDefaultPort)
    {
        Received received;
        Client client(&received, s_Server->Port());
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/plain/1"));
        std::string last = LogLines(*s_Server).back();
        // The log holds the headers as JSON pairs, so the search text includes the brackets and
        // quotes. Matching up to the closing quote makes sure that nothing follows the port.
        EXPECT_NE(std::string::npos, last.find("[\"Host\", \"127.0.0.1:" + std::to_string(s_Server->Port()) + "\"]")) << last;
    }

    struct InjectionCase
    {
        const char* m_Method;
        const char* m_Path;
        const char* m_HeaderName;
        const char* m_HeaderValue;
    };

    // Covers the three places where request text comes from the caller, namely method, path and
    // extra header, and the forms CR LF, LF alone and CR alone. For the extra header both the name
    // and the value are tried.
    const InjectionCase kInjectionCases[] = {
        { "GET", "/plain/1\r\nX-Injected: 1", 0, 0 },
        { "GET", "/plain/1\nX-Injected: 1", 0, 0 },
        { "POST", "/echo\rX", 0, 0 },
        { "GET\r\nX-Injected: 1\r\n", "/plain/1", 0, 0 },
        { "DELETE", "/plain/1", "X-Value", "a\r\nX-Injected: 1" },
        { "GET", "/plain/1", "X-Value", "a\nb" },
        { "GET", "/plain/1", "X-Name\r\nX-Injected", "1" },
    };

    TEST_F(HttpClientTest, LineBreaksInRequestTextAreRefused)
    {
        for (const InjectionCase& c : kInjectionCases)
        {
            SCOPED_TRACE(std::string(c.m_Method) + " " + c.m_Path);
            Received received;
            if (c.m_HeaderName)
                received.m_WriteHeaders.push_back({ c.m_HeaderName, c.m_HeaderValue });
            Client client(&received, s_Server->Port());
            LogCapture log;
            EXPECT_EQ(zvHttpClient::RESULT_INVAL, zvHttpClient::Request(client, c.m_Method, c.m_Path));
            EXPECT_TRUE(log.Contains("line break")) << Joined(log);
            // The client still works afterwards.
            received.m_WriteHeaders.clear();
            // The same client is used on purpose, to show that a refused request leaves no
            // half-written head on a connection that is used next. The extra headers had to be
            // cleared first, or this Get would be refused too.
            ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/plain/2"));
        }
        // Looks through the whole server log, so it covers all the cases at once: the name must
        // not appear as a header or as part of a path.
        EXPECT_EQ(std::string::npos, s_Server->Log().find("X-Injected"));
    }

    TEST_F(HttpClientTest, OverlongHeaderLineIsRefusedNotCut)
    {
        Received received;
        // 9000 characters exceed the limit of 8096 named in the log message. X-Next follows so
        // that going on after a refusal would leave the later result in place of the refusal.
        received.m_WriteHeaders.push_back({ "X-Long", std::string(9000, 'v') });
        received.m_WriteHeaders.push_back({ "X-Next", "1" });
        Client client(&received, s_Server->Port());
        size_t before = LogLines(*s_Server).size();
        LogCapture log;
        EXPECT_EQ(zvHttpClient::RESULT_INVAL, zvHttpClient::Get(client, "/plain/1"));
        EXPECT_EQ(zvHttpClient::RESULT_INVAL, received.m_WriteHeaderResult);
        EXPECT_TRUE(log.Contains("Refusing HTTP request header X-Long since it was larger than 8096")) << Joined(log);
        EXPECT_EQ(0u, client.Stats().m_Reconnections);
        EXPECT_EQ(before, LogLines(*s_Server).size()) << "no request was completed";

        // A header that fits goes out as it is.
        received.m_WriteHeaders.clear();
        // With its name, separator and line end this line has 8010 bytes, still under 8096. The
        // search below looks for the whole value, so a shortened one would fail.
        received.m_WriteHeaders.push_back({ "X-Fits", std::string(8000, 'f') });
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/plain/1"));
        EXPECT_NE(std::string::npos, LogLines(*s_Server).back().find(std::string(8000, 'f')));
    }

    // The python server decodes the request body and logs its length and, for a chunked body, the chunk sizes.
    struct PostCase
    {
        bool m_Tls;
        size_t m_Length;
        const char* m_Framing; // expected in the log line
    };

    // The cases sit around 16384 bytes. Over TLS a body up to that size goes out with
    // Content-Length and one byte more makes it chunked, in pieces of at most 16384: 40000 becomes
    // 16384 + 16384 + 7232, then the closing chunk of 0. Without TLS, 16385 bytes still go out
    // under Content-Length.
    const PostCase kPostCases[] = {
        { true, 16384, "\"chunks\": []" },
        { true, 16385, "\"chunks\": [16384, 1, 0]" },
        { false, 16385, "\"chunks\": []" },
        { false, 0, "\"chunks\": []" },
        { true, 40000, "\"chunks\": [16384, 16384, 7232, 0]" },
    };

    TEST_F(HttpClientTest, PostBodies)
    {
        for (const PostCase& c : kPostCases)
        {
            SCOPED_TRACE(std::to_string(c.m_Length) + (c.m_Tls ? " tls" : " plain"));
            PythonServer* server = c.m_Tls ? s_TlsServer : s_Server;
            Received received;
            received.m_Upload = Pattern(c.m_Length);
            Client client(&received, server->Port(), c.m_Tls ? "localhost" : "127.0.0.1", c.m_Tls);
            ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Post(client, "/echo"));
            EXPECT_EQ(received.m_Upload, received.m_Body);
            std::string line = LogLines(*server).back();
            EXPECT_NE(std::string::npos, line.find(c.m_Framing)) << line;
            EXPECT_NE(std::string::npos, line.find("\"body_len\": " + std::to_string(c.m_Length))) << line;
            // An empty chunk list in the table stands for a body sent with Content-Length. The two
            // checks below then require exactly one of the two framing headers, also for the empty
            // body, which must carry a length of 0.
            bool chunked = std::string(c.m_Framing) != "\"chunks\": []";
            EXPECT_EQ(chunked, line.find("Transfer-Encoding") != std::string::npos) << line;
            EXPECT_EQ(!chunked, line.find("[\"Content-Length\", \"" + std::to_string(c.m_Length) + "\"]") != std::string::npos) << line;
        }
    }

    TEST_F(HttpClientTest, StaleKeepAliveIsRetriedQuietly)
    {
        Received received;
        Client client(&received, s_Server->Port());
        // The server closes this connection after answering, without saying so.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/close-after"));
        // Gives the close time to arrive. The next Get should find a connection that looked usable
        // but is already dead, not one that is still open.
        usleep(50 * 1000);
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/plain/5"));
        EXPECT_EQ(Pattern(5), received.m_Body);
        EXPECT_EQ(1u, client.Stats().m_Reconnections);
        // Two Gets but three responses: the attempt on the dead connection is counted too, next to
        // the one reconnection.
        EXPECT_EQ(3u, client.Stats().m_Responses);
    }

    TEST_F(HttpClientTest, ResetConnectionsAndGetRetries)
    {
        Received received;
        Client client(&received, s_Server->Port());
        // The option gives the number of attempts in all, so 0 would mean not trying at all and is
        // refused. The next line does the same for an option number that has no name.
        EXPECT_EQ(zvHttpClient::RESULT_INVAL_ERROR, zvHttpClient::SetOptionInt(client, zvHttpClient::OPTION_MAX_GET_RETRIES, 0));
        EXPECT_EQ(zvHttpClient::RESULT_INVAL_ERROR, zvHttpClient::SetOptionInt(client, (zvHttpClient::Option)5, 1));

        // With the default single attempt a reset is the answer.
        EXPECT_EQ(zvHttpClient::RESULT_SOCKET_ERROR, zvHttpClient::Get(client, "/reset"));
        EXPECT_EQ(zvSocket::RESULT_CONNRESET, zvHttpClient::GetLastSocketResult(client));

        // Three attempts leave two reconnections, which is why the log counts (1/2) and (2/2) and
        // must not reach a third.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::SetOptionInt(client, zvHttpClient::OPTION_MAX_GET_RETRIES, 3));
        LogCapture log;
        EXPECT_EQ(zvHttpClient::RESULT_SOCKET_ERROR, zvHttpClient::Get(client, "/reset"));
        EXPECT_TRUE(log.Contains("HTTPCLIENT: Connection lost, reconnecting. (1/2)")) << Joined(log);
        EXPECT_TRUE(log.Contains("HTTPCLIENT: Connection lost, reconnecting. (2/2)")) << Joined(log);
        EXPECT_FALSE(log.Contains("(3/2)")) << Joined(log);

        // A server that resets once and then answers: the retry succeeds.
        std::string key = "/reset-once/" + std::to_string(getpid()) + "-" + std::to_string(zvTime::GetTime());
        // Process id and time make the key new to the server, so its one reset is still to come.
        // The client still has the three attempts set above, and the first reconnection is enough.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, key.c_str()));
        EXPECT_EQ("after reset", received.m_Body);
    }

    TEST_F(HttpClientTest, RequestTimeout)
    {
        Received received;
        Client client(&received, s_Server->Port());
        // The value is in microseconds, so the request may take 0.3 s. The checks below allow from
        // 0.29 s, leaving a little for clock differences, up to 2 s.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::SetOptionInt(client, zvHttpClient::OPTION_REQUEST_TIMEOUT, 300000));
        uint64_t start = zvNetTest::NowMicros();
        EXPECT_EQ(zvHttpClient::RESULT_SOCKET_ERROR, zvHttpClient::Get(client, "/slow/3000"));
        uint64_t spent = zvNetTest::NowMicros() - start;
        // A time-out shows up as a socket that would still block, not as a result of its own.
        // Callers that need to tell it from a lost connection have to ask for the last socket
        // result.
        EXPECT_EQ(zvSocket::RESULT_WOULDBLOCK, zvHttpClient::GetLastSocketResult(client));
        EXPECT_LT(spent, 2000000u);
        EXPECT_GE(spent, 290000u);
    }

    // A refused connect with a time-out finishes with the socket writable; it must not count as a
    // connection.
    TEST_F(HttpClientTest, RefusedConnectFails)
    {
        uint16_t port = zvNetTest::FreePort();
        Received received;
        Client client(&received, port, "::1");
        ASSERT_TRUE(client.m_Client);
        // The time-out is there to get the connect that waits for the socket to become writable.
        // It is longer than the 1 s checked below, so a time-out cannot pass for the refusal.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::SetOptionInt(client, zvHttpClient::OPTION_REQUEST_TIMEOUT, 2000000));
        uint64_t start = zvNetTest::NowMicros();
        EXPECT_EQ(zvHttpClient::RESULT_SOCKET_ERROR, zvHttpClient::Get(client, "/"));
        EXPECT_EQ(zvSocket::RESULT_CONNREFUSED, zvHttpClient::GetLastSocketResult(client));
        EXPECT_LT(zvNetTest::NowMicros() - start, 1000000u);
        EXPECT_EQ(0, received.m_Starts);
    }

    TEST_F(HttpClientTest, ShutdownPoolEndsBlockedRequest)
    {
        Received received;
        Client client(&received, s_Server->Port());
        // Atomic because the worker thread stores it while this thread goes on. It is read only
        // after join, when the request has ended.
        std::atomic<int> result{ 99 };
        std::thread worker([&] { result = zvHttpClient::Get(client, "/slow/5000"); });
        // Wait until the request is on the wire.
        for (int i = 0; i < 500 && s_Server->Log().find("/slow/5000") == std::string::npos; ++i)
            usleep(10 * 1000);
        // The wait above gives up after 500 rounds of 10 ms, about 5 s. The clock starts after it,
        // so the measured time covers just the shutdown and the end of the worker.
        uint64_t start = zvNetTest::NowMicros();
        // One connection is counted, the one the worker is blocked on. This relies on TearDown
        // having dropped the idle connections of the tests before.
        EXPECT_EQ(1u, zvHttpClient::ShutdownConnectionPool());
        worker.join();
        EXPECT_LT(zvNetTest::NowMicros() - start, 2000000u);
        EXPECT_NE(zvHttpClient::RESULT_OK, result.load());

        Received other;
        Client later(&other, s_Server->Port());
        // A pool that has been shut down refuses new requests too, not just those that were
        // running. The same client works again after the reopen, so nothing of the refusal sticks
        // to it.
        EXPECT_EQ(zvHttpClient::RESULT_SOCKET_ERROR, zvHttpClient::Get(later, "/plain/1"));
        zvHttpClient::ReopenConnectionPool();
        EXPECT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(later, "/plain/1"));
    }

    // Hundreds of MiB pass through the client's fixed buffer: memory stays flat.
    TEST_F(HttpClientTest, LargeBodyStreamsWithConstantMemory)
    {
        struct Sink
        {
            uint64_t m_Bytes = 0;
            uint64_t m_Mismatch = 0;
            uint32_t m_Largest = 0;
        } sink;
        // Set up by hand because Content would keep the whole body in memory and spoil the
        // measurement. The sink keeps three numbers and lets the data go.
        zvHttpClient::NewParams params;
        params.m_Userdata = &sink;
        params.m_HttpContent = [](zvHttpClient::HResponse, void* user_data, int, const void* data, uint32_t size) {
            Sink* s = (Sink*)user_data;
            const uint8_t* bytes = (const uint8_t*)data;
            // The body is bytes 0..255 repeated; check the first byte of each piece.
            if (size > 0 && bytes[0] != (uint8_t)(s->m_Bytes % 256))
                s->m_Mismatch++;
            // Added after the check, since until then m_Bytes is the position of this piece's
            // first byte. After 1000 bytes, for example, the next piece must begin with 1000 % 256
            // = 232.
            s->m_Bytes += size;
            s->m_Largest = size > s->m_Largest ? size : s->m_Largest;
        };
        zvHttpClient::HClient client = zvHttpClient::New(&params, "127.0.0.1", s_Server->Port());
        ASSERT_TRUE(client);
        // A first body of 1 MiB lets the connection and the buffers come into being before memory
        // is measured, so that they do not count as growth.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/big/1048576"));
        uint64_t before = ResidentBytes();
        const uint64_t size = 300ull * 1024 * 1024;
        // Assigned in place, because the client still holds the address of this object. The counts
        // of the first request must not add to those of the second.
        sink = Sink();
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, ("/big/" + std::to_string(size)).c_str()));
        uint64_t after = ResidentBytes();
        zvHttpClient::Delete(client);
        EXPECT_EQ(size, sink.m_Bytes);
        EXPECT_EQ(0u, sink.m_Mismatch);
        EXPECT_LE(sink.m_Largest, 65536u);
        // The values are unsigned, so the comparison comes first: if memory had shrunk, the
        // difference would wrap to a huge number. The limit of 16 MiB is far below the 300 MiB
        // received, so keeping the body would be noticed.
        EXPECT_LT(after > before ? after - before : 0, 16ull * 1024 * 1024) << "resident memory grew";
    }

    // --- With the disc cache ----------------------------------------------------------------------

    struct Cache
    {
        explicit Cache(const std::string& path)
        {
            zvHttpCache::NewParams params;
            params.m_Path = path.c_str();
            // EXPECT and not ASSERT, which GoogleTest does not allow in a constructor. A failed
            // open is still reported, and the destructor closes only a handle that is not 0.
            EXPECT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Open(&params, &m_Cache));
        }
        ~Cache()
        {
            if (m_Cache)
                zvHttpCache::Close(m_Cache);
        }
        operator zvHttpCache::HCache() const { return m_Cache; }
        zvHttpCache::HCache m_Cache = 0;
    };

    std::string Key(uint16_t port, const char* path)
    {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
    }

    TEST_F(HttpClientTest, ETagThenIfNoneMatchThen304FromCache)
    {
        TempDir dir;
        // The order of these declarations matters, since they are destroyed in reverse: first the
        // client, then the cache it uses, then the directory the cache lies in.
        Cache cache(dir / "cache");
        Received received;
        Client client(&received, s_Server->Port(), "127.0.0.1", false, cache);
        std::string name = "/etag/e" + std::to_string(zvTime::GetTime());

        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, name.c_str()));
        std::string body = received.m_Body;
        EXPECT_NE(std::string::npos, body.find("body of"));
        EXPECT_EQ(std::string::npos, LogLines(*s_Server).back().find("If-None-Match"));

        char etag[64] = "";
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetETag(cache, Key(s_Server->Port(), name.c_str()).c_str(), etag, sizeof(etag)));

        // Emptied before the second request, so the body compared below can only have come from
        // this one. The client keeps pointing at the same object.
        received = Received();
        // NOT_200_OK is the normal result for content that comes from the cache. A caller has to
        // look at the status, here 304, to tell it from a failure.
        EXPECT_EQ(zvHttpClient::RESULT_NOT_200_OK, zvHttpClient::Get(client, name.c_str()));
        std::string line = LogLines(*s_Server).back();
        // JSON escapes the quotes of the tag.
        std::string tag(etag + 1, strlen(etag) - 2);
        // tag is the ETag without its quotes: for one of 5 characters, quotes included, the 3 from
        // index 1 on. They are put back here in the escaped form that the log uses.
        EXPECT_NE(std::string::npos, line.find("[\"If-None-Match\", \"\\\"" + tag + "\\\"\"]")) << line;
        EXPECT_EQ(body, received.m_Body) << "the 304 is answered from the cache";
        EXPECT_EQ(304, received.m_Status);
        EXPECT_TRUE(received.m_LastPieceEmpty);
        EXPECT_EQ(1u, client.Stats().m_CachedResponses);
        zvHttpCache::EntryInfo info;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(cache, Key(s_Server->Port(), name.c_str()).c_str(), &info));
        EXPECT_TRUE(info.m_Verified);

        // Under the verify policy a verified entry still asks the server.
        size_t before = LogLines(*s_Server).size();
        EXPECT_EQ(zvHttpClient::RESULT_NOT_200_OK, zvHttpClient::Get(client, name.c_str()));
        EXPECT_EQ(before + 1, LogLines(*s_Server).size());

        // Under trust-cache it does not.
        zvHttpCache::SetConsistencyPolicy(cache, zvHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
        received = Received();
        EXPECT_EQ(zvHttpClient::RESULT_NOT_200_OK, zvHttpClient::Get(client, name.c_str()));
        EXPECT_EQ(before + 1, LogLines(*s_Server).size());
        EXPECT_EQ(body, received.m_Body);
        // Counted apart from m_CachedResponses, which covers bodies released by a 304. Here the
        // server was not asked at all, as the unchanged number of log lines shows.
        EXPECT_EQ(1u, client.Stats().m_DirectFromCache);

        // A changed resource: the server answers 200 with the new tag, which replaces the entry.
        zvHttpCache::SetConsistencyPolicy(cache, zvHttpCache::CONSISTENCY_POLICY_VERIFY);
        Client plain(&received, s_Server->Port());
        // substr(6) drops "/etag/", so "/etag/e17" becomes "/__bump__/e17". The client without a
        // cache is used so that this answer is not stored along with the entry under test.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(plain, ("/__bump__/" + name.substr(6)).c_str()));
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, name.c_str()));
        EXPECT_NE(body, received.m_Body);
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetETag(cache, Key(s_Server->Port(), name.c_str()).c_str(), etag, sizeof(etag)));
        EXPECT_NE(std::string::npos, std::string(etag).find("-v2"));
    }

    TEST_F(HttpClientTest, NotModifiedFaults)
    {
        TempDir dir;
        Cache cache(dir / "cache");
        Received received;
        Client client(&received, s_Server->Port(), "127.0.0.1", false, cache);

        std::string swap = "/etagswap/s" + std::to_string(zvTime::GetTime());
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, swap.c_str()));
        LogCapture log;
        // The first Get stored an entry, so this one is conditional, and the 304 comes back with
        // another tag than the one asked about. The stored body cannot be taken as confirmed, and
        // the request fails.
        EXPECT_EQ(zvHttpClient::RESULT_IO_ERROR, zvHttpClient::Get(client, swap.c_str()));
        EXPECT_TRUE(log.Contains("ETag mismatch (")) << Joined(log);

        std::string len = "/etag304len/l" + std::to_string(zvTime::GetTime());
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, len.c_str()));
        // A 304 has no body, so one that announces 5 bytes is refused even though the entry itself
        // exists.
        EXPECT_EQ(zvHttpClient::RESULT_INVALID_RESPONSE, zvHttpClient::Get(client, len.c_str()));
        EXPECT_TRUE(log.Contains("Unexpected Content-Length: 5 for NOT MODIFIED response (304)")) << Joined(log);

        // A 304 with no cache at all: no body.
        Received bare;
        Client uncached(&bare, s_Server->Port());
        EXPECT_EQ(zvHttpClient::RESULT_NOT_200_OK, zvHttpClient::Get(uncached, "/not-modified"));
        EXPECT_TRUE(log.Contains("Got HTTP response NOT MODIFIED (304) but no cache present")) << Joined(log);
        EXPECT_EQ("", bare.m_Body);
    }

    TEST_F(HttpClientTest, MaxAgeEntries)
    {
        TempDir dir;
        Cache cache(dir / "cache");
        Received received;
        Client client(&received, s_Server->Port(), "127.0.0.1", false, cache);

        uint64_t now = zvTime::GetTime();
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/maxage/99999999"));
        zvHttpCache::EntryInfo info;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(cache, Key(s_Server->Port(), "/maxage/99999999").c_str(), &info));
        // The requested 99999999 seconds are cut to 2592000, which is 30 days; the factor turns
        // seconds into microseconds. The time is taken before and after the request, and the
        // expiry has to lie between the two, each plus 30 days.
        EXPECT_GE(info.m_Expires, now + 2592000ull * 1000000);
        EXPECT_LE(info.m_Expires, zvTime::GetTime() + 2592000ull * 1000000);
        EXPECT_STREQ("", info.m_ETag);
        EXPECT_TRUE(info.m_Valid);

        // Still within its max-age: served from disc without asking.
        size_t before = LogLines(*s_Server).size();
        received = Received();
        EXPECT_EQ(zvHttpClient::RESULT_NOT_200_OK, zvHttpClient::Get(client, "/maxage/99999999"));
        EXPECT_EQ("max-age body", received.m_Body);
        EXPECT_EQ(before, LogLines(*s_Server).size());

        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, "/maxage/-5"));
        // The answer to a negative max-age is delivered as usual but not stored, so the lookup has
        // to find nothing.
        EXPECT_EQ(zvHttpCache::RESULT_NO_ENTRY, zvHttpCache::GetInfo(cache, Key(s_Server->Port(), "/maxage/-5").c_str(), &info));
    }

    TEST_F(HttpClientTest, FailedTransferNeverEntersTheCache)
    {
        TempDir dir;
        Cache cache(dir / "cache");
        Received received;
        Client client(&received, s_Server->Port(), "127.0.0.1", false, cache);
        // A body shorter than its length is not stored, though it carried an ETag.
        EXPECT_EQ(zvHttpClient::RESULT_PARTIAL_CONTENT, zvHttpClient::Get(client, "/etag-short"));
        // The bytes that did arrive reach the callback all the same. Delivery and storing are
        // separate, and the cache takes the body only when the transfer has succeeded.
        EXPECT_EQ("hello", received.m_Body);
        EXPECT_EQ(0u, zvHttpCache::GetEntryCount(cache));
        EXPECT_NE(0, access((dir / "cache/temp0000").c_str(), F_OK)) << "the temporary file is removed";
    }

    // --- What the cache may hand out --------------------------------------------------------------

    // The path of the content file of the entry for a key.
    std::string ContentFile(const std::string& cache_dir, zvHttpCache::HCache cache, const std::string& key)
    {
        zvHttpCache::EntryInfo info;
        if (zvHttpCache::GetInfo(cache, key.c_str(), &info) != zvHttpCache::RESULT_OK)
            return "";
        // Room for 16 hex digits and the closing zero.
        char hex[17];
        snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)info.m_IdentifierHash);
        // The first two digits name the folder and the other 14 the file, so a hash printed as
        // 00ab12cd34ef5678 gives 00/ab12cd34ef5678. The leading zeros from %016llx are needed, or
        // short hashes would be split in the wrong place.
        return cache_dir + "/" + std::string(hex, 2) + "/" + (hex + 2);
    }

    // One case: a fresh cache and client against the shared server; the case runs its requests and checks.
    struct CacheWorld
    {
        // All handles and pointers here are borrowed. The loop at the end of the test owns the
        // objects and keeps them until m_Run has returned.
        std::string m_Dir;
        zvHttpCache::HCache m_Cache;
        Received* m_Received;
        zvHttpClient::HClient m_Client;
        const PythonServer* m_Server;
        uint16_t m_Port;
        size_t Requests() const { return LogLines(*m_Server).size(); }
        // The leading :: is required: inside the struct the plain name finds this member and not
        // the free function.
        std::string Key(const std::string& path) const { return ::Key(m_Port, path.c_str()); }
    };

    struct CacheCase
    {
        const char* m_Name;
        // The case is a function of its own, so a failed ASSERT ends just that case and the loop
        // goes on to the next.
        std::function<void(CacheWorld&)> m_Run;
    };

    // A changed byte in a stored body, seen three ways: trusted (verified), by max-age, and after a 304.
    void TamperedBodyIsFetchedAgain(CacheWorld& w, const std::string& path, bool trust)
    {
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(w.m_Client, path.c_str()));
        std::string body = w.m_Received->m_Body;
        std::string file = ContentFile(w.m_Dir, w.m_Cache, w.Key(path));
        ASSERT_FALSE(file.empty());
        std::string stored = ReadFile(file);
        ASSERT_EQ(body, stored);
        // Flips a single bit and keeps the length, so a check of the size alone would not notice.
        // The comparison before it makes sure that the file holds the plain body and that the
        // change hits the content.
        stored[0] ^= 0x20;
        ASSERT_TRUE(WriteFile(file, stored));
        // Marks the entry verified under the trusting policy, in which case it would be handed out
        // without asking the server. Without trust the request takes the path that fits the entry:
        // a conditional one for an ETag, or the max-age one.
        if (trust)
        {
            zvHttpCache::SetVerified(w.m_Cache, w.Key(path).c_str(), true);
            zvHttpCache::SetConsistencyPolicy(w.m_Cache, zvHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
        }
        size_t before = w.Requests();
        *w.m_Received = Received();
        LogCapture log;
        zvHttpClient::Result r = zvHttpClient::Get(w.m_Client, path.c_str());
        // RESULT_OK and not NOT_200_OK tells that the body came with a full 200 answer instead of
        // from the cache.
        EXPECT_EQ(zvHttpClient::RESULT_OK, r);
        EXPECT_EQ(body, w.m_Received->m_Body) << "the damaged copy is never handed out";
        // Greater than, not an exact number, because the paths differ: where a 304 comes first,
        // getting the body takes a further request.
        EXPECT_GT(w.Requests(), before) << "the server is asked for the body";
        EXPECT_TRUE(log.Contains("does not match its checksum")) << Joined(log);
        // The fresh copy replaced the damaged one.
        EXPECT_EQ(body, ReadFile(ContentFile(w.m_Dir, w.m_Cache, w.Key(path))));
    }

    TEST_F(HttpClientTest, CacheHandsOutOnlyTheResponsesItWasGiven)
    {
        const std::string stamp = std::to_string(zvTime::GetTime());
        const std::string long_name = std::string(2200, 'a');
        // The cases capture stamp and long_name by reference, which works because they run in this
        // same function.
        const CacheCase cases[] = {
            // Two addresses that differ only past what a cache key holds are two resources.
            { "long paths", [&](CacheWorld& w) {
                 // The two paths agree in more than 2200 characters and differ in the last one. If
                 // the key were cut to fit, both would share an entry and the second Get would
                 // receive the body of the first.
                 std::string one = "/named/" + long_name + "1", two = "/named/" + long_name + "2";
                 ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(w.m_Client, one.c_str()));
                 size_t before = w.Requests();
                 *w.m_Received = Received();
                 EXPECT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(w.m_Client, two.c_str()));
                 EXPECT_EQ(before + 1, w.Requests());
                 EXPECT_EQ("GET answer for " + two, w.m_Received->m_Body);
                 EXPECT_EQ(0u, zvHttpCache::GetEntryCount(w.m_Cache)) << "a key that does not fit is not stored";
             } },
            // A response judged invalid leaves nothing behind to be confirmed by a later 304.
            { "body longer than its length", [&](CacheWorld& w) {
                 EXPECT_EQ(zvHttpClient::RESULT_INVALID_RESPONSE, zvHttpClient::Get(w.m_Client, "/etag-extra"));
                 EXPECT_EQ(0u, zvHttpCache::GetEntryCount(w.m_Cache));
                 // Asked a second time because the damage would show only now: a kept entry would
                 // send its tag and could be confirmed by a 304. The missing If-None-Match proves
                 // that there was none.
                 EXPECT_EQ(zvHttpClient::RESULT_INVALID_RESPONSE, zvHttpClient::Get(w.m_Client, "/etag-extra"));
                 EXPECT_EQ(std::string::npos, LogLines(*s_Server).back().find("If-None-Match"));
             } },
            { "chunked body with a trailer", [&](CacheWorld& w) {
                 EXPECT_EQ(zvHttpClient::RESULT_INVALID_RESPONSE, zvHttpClient::Get(w.m_Client, "/etag-trailer"));
                 EXPECT_EQ(0u, zvHttpCache::GetEntryCount(w.m_Cache));
                 EXPECT_EQ(zvHttpClient::RESULT_INVALID_RESPONSE, zvHttpClient::Get(w.m_Client, "/etag-trailer"));
                 EXPECT_EQ(std::string::npos, LogLines(*s_Server).back().find("If-None-Match"));
             } },
            // The answer to a POST or PUT is not the resource a GET asks for.
            { "answers to other methods", [&](CacheWorld& w) {
                 const char* methods[] = { "POST", "PUT" };
                 for (const char* method : methods)
                 {
                     std::string path = "/named/api/score/" + std::string(method) + stamp;
                     w.m_Received->m_Upload = "score=10";
                     ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Request(w.m_Client, method, path.c_str()));
                     EXPECT_EQ(std::string(method) + " answer for " + path, w.m_Received->m_Body);
                     // Taken after the POST or PUT, so the one further request expected is the
                     // GET. Had the earlier answer been stored, the GET would not have reached the
                     // server or would have brought back the wrong text.
                     size_t before = w.Requests();
                     *w.m_Received = Received();
                     EXPECT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(w.m_Client, path.c_str()));
                     EXPECT_EQ(before + 1, w.Requests()) << method;
                     EXPECT_EQ("GET answer for " + path, w.m_Received->m_Body);
                 }
                 EXPECT_EQ(2u, zvHttpCache::GetEntryCount(w.m_Cache)) << "only the GETs' answers";
             } },
            { "damaged body, trusted", [&](CacheWorld& w) { TamperedBodyIsFetchedAgain(w, "/etag/t" + stamp, true); } },
            { "damaged body, after a 304", [&](CacheWorld& w) { TamperedBodyIsFetchedAgain(w, "/etag/n" + stamp, false); } },
            { "damaged body, by max-age", [&](CacheWorld& w) { TamperedBodyIsFetchedAgain(w, "/named/m" + stamp, false); } },
            // Verification marks an entry only by its own whole address: a longer confirmed line whose
            // first 512 characters name another entry marks nothing.
            { "verification of a longer address", [&](CacheWorld& w) {
                 std::string base = w.Key("/etag/");
                 // Fills the address up to exactly 512 characters. The entry is then written
                 // straight into the cache with Begin, Add and End, so no server has to know this
                 // path.
                 std::string uri = base + std::string(512 - base.size(), 'v');
                 ASSERT_EQ(512u, uri.size());
                 zvHttpCache::HCacheCreator creator = 0;
                 ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Begin(w.m_Cache, uri.c_str(), "\"v\"", &creator));
                 zvHttpCache::Add(w.m_Cache, creator, "body", 4);
                 ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::End(w.m_Cache, creator));
                 TempDir dir;
                 // The confirmed line has 512 + 88 = 600 characters. Cut at 512 it would equal the
                 // stored address, which is the mix-up this case rules out.
                 ASSERT_TRUE(WriteFile(dir / "reply", uri + std::string(88, 'w') + "\n"));
                 PythonServer server;
                 ASSERT_TRUE(server.Start(dir, { "--verify-reply", dir / "reply" }));
                 zvURI::Parts parts;
                 zvURI::Parse(("http://127.0.0.1:" + std::to_string(server.Port())).c_str(), &parts);
                 // The exchange itself must succeed. Otherwise the entry would stay unmarked for
                 // the wrong reason and the last check would prove nothing.
                 EXPECT_EQ(zvHttpCacheVerify::RESULT_OK, zvHttpCacheVerify::VerifyCache(w.m_Cache, &parts, 0, 432000));
                 zvHttpCache::EntryInfo info;
                 ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(w.m_Cache, uri.c_str(), &info));
                 EXPECT_FALSE(info.m_Verified);
             } },
        };
        for (const CacheCase& c : cases)
        {
            SCOPED_TRACE(c.m_Name);
            // A new directory, cache and client for each case, which is what lets the cases expect
            // exact entry counts such as 0 and 2. The server and its log are shared, so requests
            // are counted as differences.
            TempDir dir;
            Cache cache(dir / "cache");
            Received received;
            Client client(&received, s_Server->Port(), "127.0.0.1", false, cache);
            CacheWorld world = { dir / "cache", cache, &received, client, s_Server, s_Server->Port() };
            c.m_Run(world);
            zvHttpClient::ReopenConnectionPool();
        }
    }
}
