// TLS client sockets against `openssl s_server` on 127.0.0.1, with a private CA made at test time.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net_test_util.h"
#include "test_util.h"
#include "zvlib/socket.h"
#include "zvlib/sslsocket.h"

using zvNetTest::Joined;

// The test's own PKI: a CA with a server certificate for "localhost", and a second CA that signed
// nothing the server shows.
static zvTest::TempDir* g_Dir = 0;

static std::string Path(const char* name)
{
    return *g_Dir / name;
}

static bool MakePki()
{
    g_Dir = new zvTest::TempDir("zvssl");
    const std::string d = g_Dir->Path();
    if (d.empty())
        return false;
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const std::string ca_ext = " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign ";
    const char* commands[] = {
        "openssl req -x509 %s -keyout %s/ca.key -out %s/ca.crt -subj /CN=Test-CA -days 2 %s",
        "openssl req -x509 %s -keyout %s/other.key -out %s/other.crt -subj /CN=Other-CA -days 2 %s",
    };
    for (const char* format : commands)
    {
        char command[1024];
        snprintf(command, sizeof(command), format, ec.c_str(), d.c_str(), d.c_str(), ca_ext.c_str());
        if (zvNetTest::RunCommand(std::string(command) + " >/dev/null 2>&1") != 0)
            return false;
    }
    if (!zvTest::WriteFile(d + "/server.ext",
                           "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"))
        return false;
    std::string server = "openssl req" + ec + "-keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=localhost"
                         " >/dev/null 2>&1 && openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
                         "/ca.key -CAcreateserial -out " + d + "/server.crt -days 2 -extfile " + d + "/server.ext >/dev/null 2>&1";
    return zvNetTest::RunCommand(server) == 0;
}

// The server's interactive mode: what the test writes to its stdin (a fifo) goes to the client, and
// the end of its stdin ends the connection without a close-notify.
struct InteractiveServer
{
    explicit InteractiveServer(const std::string& fifo) : m_Fifo(fifo) { mkfifo(fifo.c_str(), 0600); }
    ~InteractiveServer()
    {
        Close();
        unlink(m_Fifo.c_str());
    }
    void Open() { m_Writer = open(m_Fifo.c_str(), O_WRONLY); }
    void Write(const char* text)
    {
        ssize_t ignored = write(m_Writer, text, strlen(text));
        (void)ignored;
    }
    void Close()
    {
        if (m_Writer >= 0)
            close(m_Writer);
        m_Writer = -1;
    }
    std::string m_Fifo;
    int m_Writer = -1;
};

class SSLSocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        signal(SIGPIPE, SIG_DFL); // a SIGPIPE from a send must end the test, not go unnoticed
        ASSERT_TRUE(MakePki()) << "openssl could not make the test certificates";
    }
    static void TearDownTestSuite()
    {
        delete g_Dir;
        g_Dir = 0;
    }

    void TearDown() override
    {
        if (m_Initialized)
            zvSSLSocket::Finalize();
    }

    void Init(const std::string& ca_path)
    {
        zvSSLSocket::InitializeParams params;
        params.m_CACertificatesPath = ca_path.c_str();
        ASSERT_EQ(zvSSLSocket::RESULT_OK, zvSSLSocket::Initialize(params));
        m_Initialized = true;
    }

    // s_server on a free loopback port; extra arguments choose its mode.
    void StartServer(const std::vector<std::string>& extra, const char* stdin_path = "/dev/null")
    {
        m_Port = zvNetTest::FreePort();
        std::vector<std::string> args = { "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_Port),
                                          "-cert", Path("server.crt"), "-key", Path("server.key"), "-naccept", "1" };
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(m_Server.Start(args, "/dev/null", stdin_path));
    }

    zvSocket::Socket Connect()
    {
        return zvNetTest::ConnectWithRetry(m_Port, 5000);
    }

    // A TLS connection to a server in interactive mode, trusted through the test's CA; null on failure.
    zvSSLSocket::Socket OpenInteractive(InteractiveServer* stdin_fifo);

    bool m_Initialized = false;
    uint16_t m_Port = 0;
    zvNetTest::Child m_Server;
};

static bool IsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Sends all of text, retrying when asked to.
static zvSocket::Result SendAll(zvSSLSocket::Socket s, const char* text)
{
    int length = (int)strlen(text);
    while (length > 0)
    {
        int sent = 0;
        zvSocket::Result r = zvSSLSocket::Send(s, text, length, &sent);
        if (r == zvSocket::RESULT_TRY_AGAIN)
            continue;
        if (r != zvSocket::RESULT_OK)
            return r;
        text += sent;
        length -= sent;
    }
    return zvSocket::RESULT_OK;
}

// Reads until the connection ends; returns the text and the result that ended it.
static std::string ReceiveAll(zvSSLSocket::Socket s, zvSocket::Result* end)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
    {
        char buffer[100];
        int received = 0;
        zvSocket::Result r = zvSSLSocket::Receive(s, buffer, sizeof(buffer), &received);
        if (r != zvSocket::RESULT_OK)
        {
            *end = r;
            return text;
        }
        EXPECT_LE(received, 99);
        EXPECT_EQ(0, buffer[received]);
        text.append(buffer, received);
    }
    *end = zvSocket::RESULT_OK;
    return text;
}

// Opens a TLS connection to the running server; asserts success.
static zvSSLSocket::Socket OpenTls(zvSocket::Socket plain, uint64_t timeout = 5000000)
{
    zvSSLSocket::Socket tls = 0;
    LogCapture log;
    EXPECT_EQ(zvSSLSocket::RESULT_OK, zvSSLSocket::New(plain, "localhost", timeout, &tls)) << Joined(log);
    return tls;
}

zvSSLSocket::Socket SSLSocketTest::OpenInteractive(InteractiveServer* stdin_fifo)
{
    Init(Path("ca.crt"));
    StartServer({}, stdin_fifo->m_Fifo.c_str());
    stdin_fifo->Open();
    zvSocket::Socket plain = Connect();
    return plain >= 0 ? OpenTls(plain) : 0;
}

TEST_F(SSLSocketTest, TrustedServerAnswersAndCloseNotifyResets)
{
    Init(Path("ca.crt"));
    StartServer({ "-www" }); // answers one GET, then closes with a close-notify alert
    zvSocket::Socket plain = Connect();
    ASSERT_GE(plain, 0);
    zvSSLSocket::Socket tls = OpenTls(plain);
    ASSERT_NE(nullptr, tls);
    ASSERT_EQ(zvSocket::RESULT_OK, SendAll(tls, "GET / HTTP/1.0\r\n\r\n"));
    zvSocket::Result end = zvSocket::RESULT_OK;
    std::string page = ReceiveAll(tls, &end);
    EXPECT_NE(std::string::npos, page.find("HTTP/1.0 200 ok")) << page;
    EXPECT_EQ(zvSocket::RESULT_CONNRESET, end);
    EXPECT_EQ(zvSSLSocket::RESULT_OK, zvSSLSocket::Delete(tls));
    EXPECT_FALSE(IsOpen(plain)); // the connection owned the plain socket
}

TEST_F(SSLSocketTest, WorksOnDescriptorsAbove1024)
{
    Init(Path("ca.crt"));
    StartServer({ "-www" });
    zvSocket::Socket plain = Connect();
    ASSERT_GE(plain, 0);
    const int high = 1400;
    struct rlimit limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    if (limit.rlim_cur <= (rlim_t)high)
    {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2048);
        if (limit.rlim_cur <= (rlim_t)high || setrlimit(RLIMIT_NOFILE, &limit) != 0)
            GTEST_SKIP() << "cannot raise RLIMIT_NOFILE";
    }
    ASSERT_EQ(high, dup2(plain, high));
    zvSocket::Delete(plain);
    zvSSLSocket::Socket tls = OpenTls(high);
    ASSERT_NE(nullptr, tls);
    ASSERT_EQ(zvSocket::RESULT_OK, SendAll(tls, "GET / HTTP/1.0\r\n\r\n"));
    zvSocket::Result end = zvSocket::RESULT_OK;
    EXPECT_NE(std::string::npos, ReceiveAll(tls, &end).find("HTTP/1.0 200 ok"));
    zvSSLSocket::Delete(tls);
}

TEST_F(SSLSocketTest, UnverifiedServersAreRefused)
{
    struct Case
    {
        const char* m_CA;   // file in the test directory, or an absolute path; null: the system set
        const char* m_Host;
    };
    static const Case kCases[] = {
        { "other.crt", "localhost" },            // chain from a CA we do not trust
        { "ca.crt", "wrong.example" },           // trusted chain, other host name
        { 0, "localhost" },                      // the system set knows nothing of the private CA
        { "/nonexistent/ca.pem", "localhost" },  // nothing loaded: nothing verifies
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.m_CA ? c.m_CA : "(system)") + " " + c.m_Host);
        std::string ca = !c.m_CA ? zvSSLSocket::DEFAULT_CA_CERTIFICATES_PATH : (c.m_CA[0] == '/' ? c.m_CA : Path(c.m_CA));
        {
            LogCapture init_log;
            Init(ca);
        }
        StartServer({ "-www" });
        zvSocket::Socket plain = Connect();
        ASSERT_GE(plain, 0);
        zvSSLSocket::Socket tls = (zvSSLSocket::Socket)0x1;
        LogCapture log;
        EXPECT_EQ(zvSSLSocket::RESULT_CONNREFUSED, zvSSLSocket::New(plain, c.m_Host, 5000000, &tls));
        EXPECT_TRUE(log.Contains("Unable to verify the server's certificate.")) << Joined(log);
        EXPECT_TRUE(log.Contains("MBEDTLS_ERR_X509_CERT_VERIFY_FAILED - -9984 (-0x2700)")) << Joined(log);
        EXPECT_EQ((zvSSLSocket::Socket)0x1, tls);
        EXPECT_TRUE(IsOpen(plain)); // still the caller's
        zvSocket::Delete(plain);
        m_Server.Stop();
        zvSSLSocket::Finalize();
        m_Initialized = false;
    }
}

// The CA set is read by the first connection, not at start-up; a set that cannot be read is reported
// then, once.
TEST_F(SSLSocketTest, LoadingTheCASet)
{
    struct Case
    {
        const char* m_Path; // null: the system set
        bool        m_Fails;
    };
    static const Case cases[] = { { 0, false }, { "/nonexistent/ca.pem", true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Path ? c.m_Path : "system set");
        LogCapture log;
        zvSSLSocket::InitializeParams params;
        if (c.m_Path)
            params.m_CACertificatesPath = c.m_Path;
        ASSERT_EQ(zvSSLSocket::RESULT_OK, zvSSLSocket::Initialize(params));
        EXPECT_FALSE(log.Contains("Unable to load trusted CA certificates")) << Joined(log);
        // Two handshakes with a listener that never answers: each times out after the set was read.
        uint16_t port = 0;
        zvSocket::Socket listener = zvNetTest::Listen(zvNetTest::Loopback4(), &port);
        ASSERT_GE(listener, 0);
        for (int i = 0; i < 2; ++i)
        {
            zvSocket::Socket plain = zvNetTest::ConnectTo(zvNetTest::Loopback4(), port);
            ASSERT_GE(plain, 0);
            zvSSLSocket::Socket tls = 0;
            EXPECT_NE(zvSSLSocket::RESULT_OK, zvSSLSocket::New(plain, "localhost", 50000, &tls));
            zvSocket::Delete(plain);
        }
        zvSocket::Delete(listener);
        int reports = 0;
        for (const std::string& line : log.Lines())
            reports += line.find("Unable to load trusted CA certificates from '/nonexistent/ca.pem'") != std::string::npos;
        EXPECT_EQ(c.m_Fails ? 1 : 0, reports) << Joined(log);
        zvSSLSocket::Finalize();
    }
}

TEST_F(SSLSocketTest, SilentServerTimesOut)
{
    Init(Path("ca.crt"));
    // The kernel completes the TCP handshake for the backlog; nobody ever answers the TLS one.
    uint16_t port = 0;
    zvSocket::Socket listener = zvNetTest::Listen(zvNetTest::Loopback4(), &port);
    ASSERT_GE(listener, 0);
    zvSocket::Socket plain = zvNetTest::ConnectTo(zvNetTest::Loopback4(), port);
    ASSERT_GE(plain, 0);

    zvSSLSocket::Socket tls = 0;
    LogCapture log;
    uint64_t start = zvNetTest::NowMicros();
    EXPECT_EQ(zvSSLSocket::RESULT_WOULDBLOCK, zvSSLSocket::New(plain, "localhost", 200000, &tls));
    uint64_t elapsed = zvNetTest::NowMicros() - start;
    EXPECT_GE(elapsed, 150000u);
    EXPECT_LT(elapsed, 5000000u);
    EXPECT_TRUE(log.Contains("SSL handshake timeout")) << Joined(log);
    EXPECT_EQ(nullptr, tls);
    EXPECT_TRUE(IsOpen(plain));
    zvSocket::Delete(plain);
    zvSocket::Delete(listener);
}

TEST_F(SSLSocketTest, CloseWithoutNotifyIsUnknown)
{
    InteractiveServer stdin_fifo(Path("stdin-eof"));
    zvSSLSocket::Socket tls = OpenInteractive(&stdin_fifo);
    ASSERT_NE(nullptr, tls);
    stdin_fifo.Write("hello\n");
    char buffer[64];
    int received = 0;
    ASSERT_EQ(zvSocket::RESULT_OK, zvSSLSocket::Receive(tls, buffer, sizeof(buffer), &received));
    EXPECT_STREQ("hello\n", buffer);

    stdin_fifo.Close();
    LogCapture log;
    EXPECT_EQ(zvSocket::RESULT_UNKNOWN, zvSSLSocket::Receive(tls, buffer, sizeof(buffer), &received));
    EXPECT_TRUE(log.Contains("WARNING:ZVLIB: Unhandled ssl status code: Unknown error - 0 ( 0x0000)")) << Joined(log);
    zvSSLSocket::Delete(tls);
}

TEST_F(SSLSocketTest, ReceiveTimeouts)
{
    InteractiveServer stdin_fifo(Path("stdin-timeouts"));
    zvSSLSocket::Socket tls = OpenInteractive(&stdin_fifo);
    ASSERT_NE(nullptr, tls);
    char buffer[64];
    int received = 0;

    // 50 ms with nothing sent: the receive gives up.
    EXPECT_EQ(zvSSLSocket::RESULT_OK, zvSSLSocket::SetReceiveTimeout(tls, 50000));
    EXPECT_EQ(zvSocket::RESULT_WOULDBLOCK, zvSSLSocket::Receive(tls, buffer, sizeof(buffer), &received));

    // Under one millisecond counts as no limit: the receive waits for the late line.
    EXPECT_EQ(zvSSLSocket::RESULT_OK, zvSSLSocket::SetReceiveTimeout(tls, 500));
    std::thread late([&] {
        usleep(150000);
        stdin_fifo.Write("late\n");
    });
    EXPECT_EQ(zvSocket::RESULT_OK, zvSSLSocket::Receive(tls, buffer, sizeof(buffer), &received));
    late.join();
    EXPECT_STREQ("late\n", buffer);
    zvSSLSocket::Delete(tls);
}

TEST_F(SSLSocketTest, SendToAGoneServerRaisesNoSignal)
{
    InteractiveServer stdin_fifo(Path("stdin-gone"));
    zvSSLSocket::Socket tls = OpenInteractive(&stdin_fifo);
    ASSERT_NE(nullptr, tls);
    kill(m_Server.Pid(), SIGKILL);
    m_Server.Stop();

    // SIGPIPE is at its default here, so a plain write() to the dead peer would end the process.
    LogCapture log;
    zvSocket::Result r = zvSocket::RESULT_OK;
    for (int i = 0; i < 50 && r == zvSocket::RESULT_OK; ++i)
    {
        r = SendAll(tls, "data that nobody reads\n");
        usleep(10000);
    }
    EXPECT_EQ(zvSocket::RESULT_CONNRESET, r) << zvSocket::ResultToString(r);
    zvSSLSocket::Delete(tls);
}

TEST_F(SSLSocketTest, DeleteOfNullIsOk)
{
    EXPECT_EQ(zvSSLSocket::RESULT_OK, zvSSLSocket::Delete(0));
}
