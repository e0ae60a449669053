// The log server, followed by real clients on loopback: `nc` (an outside client) and plain sockets.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "net_test_util.h"
#include "test_util.h"
#include "zvlib/log_server.h"
#include "zvlib/socket.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "TEST"

using zvTest::ReadFile;

static const char OK_LINE[] = "0 OK\n";
static const char TOO_MANY_LINE[] = "1 Too many log connections opened\n";

class LogServerTest : public ::testing::Test
{
protected:
    void SetUp() override { unsetenv("ZV_LOG_PORT"); }
    void TearDown() override
    {
        zvLogFinalize();
        zvLib::SetDebugMode(true);
        unsetenv("ZV_LOG_PORT");
    }

    uint16_t Start(bool all_interfaces = false)
    {
        zvLogParams params;
        params.m_ListenAllInterfaces = all_interfaces;
        zvLogInitialize(&params);
        return zvLogGetPort();
    }
};

// The lines of this test's own domain: the server's own lines (its start, a refused client) reach
// the clients too, depending on when they connected.
static std::string TestLines(const std::string& text)
{
    std::string kept;
    size_t begin = 0;
    while (begin < text.size())
    {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(begin, end - begin);
        if (line.find(":TEST: ") != std::string::npos)
            kept += line;
        begin = end;
    }
    return kept;
}

// Reads until the text holds `needle` (null: until the server closes), or the time runs out.
static std::string ReadUntil(zvSocket::Socket s, const char* needle, int timeout_ms = 3000)
{
    std::string text;
    zvSocket::SetReceiveTimeout(s, 20000);
    for (int waited = 0; waited < timeout_ms; waited += 20)
    {
        if (needle && text.find(needle) != std::string::npos)
            break;
        char buffer[4096];
        int received = 0;
        zvSocket::Result r = zvSocket::Receive(s, buffer, sizeof(buffer), &received);
        if (r == zvSocket::RESULT_OK && received == 0)
            break; // closed by the server
        if (r == zvSocket::RESULT_OK)
            text.append(buffer, received);
        else if (r != zvSocket::RESULT_WOULDBLOCK)
            break;
    }
    return text;
}

// A client that has read the server's greeting.
static zvSocket::Socket Client(uint16_t port)
{
    zvSocket::Socket s = zvNetTest::ConnectTo(zvNetTest::Loopback4(), port);
    EXPECT_GE(s, 0);
    std::string text = ReadUntil(s, OK_LINE);
    EXPECT_EQ(0u, text.find(OK_LINE)) << text;
    return s;
}

// An empty file of its own for a client's output.
static std::string TempFile()
{
    char path[] = "/tmp/zvlognc_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "";
    close(fd);
    return path;
}

// Waits (bounded) until the file holds at least `length` bytes.
static std::string WaitForFile(const std::string& path, size_t length)
{
    std::string text;
    for (int i = 0; i < 250 && text.size() < length; ++i)
    {
        usleep(20000);
        text = ReadFile(path);
    }
    return text;
}

TEST_F(LogServerTest, NcReadsGreetingThenLines)
{
    uint16_t port = Start();
    ASSERT_NE(0, port);
    const std::string path = TempFile();
    ASSERT_FALSE(path.empty());

    zvNetTest::Child nc;
    ASSERT_TRUE(nc.Start({ "nc", "127.0.0.1", std::to_string(port) }, path.c_str()));
    ASSERT_EQ(0u, WaitForFile(path, strlen(OK_LINE)).find(OK_LINE));

    ZV_LOG_WARNING("first line");
    ZV_LOG_ERROR("second line %d", 2);
    const std::string expect = "WARNING:TEST: first line\nERROR:TEST: second line 2\n";
    for (int i = 0; i < 250 && TestLines(ReadFile(path)) != expect; ++i)
        usleep(20000);

    zvLogFinalize(); // closes the client: nc ends by itself
    int status = 0;
    for (int i = 0; i < 250 && waitpid(nc.Pid(), &status, WNOHANG) == 0; ++i)
        usleep(20000);
    std::string text = ReadFile(path);
    EXPECT_EQ(0u, text.find(OK_LINE)) << text;
    EXPECT_EQ(expect, TestLines(text));
    unlink(path.c_str());
}

TEST_F(LogServerTest, SeventeenthClientIsRefused)
{
    uint16_t port = Start();
    ASSERT_NE(0, port);
    std::vector<zvSocket::Socket> clients;
    for (int i = 0; i < 16; ++i)
        clients.push_back(Client(port));

    // The 17th, with an outside client: the refusal line, then the server closes.
    const std::string path = TempFile();
    ASSERT_FALSE(path.empty());
    {
        zvNetTest::Child nc;
        ASSERT_TRUE(nc.Start({ "nc", "127.0.0.1", std::to_string(port) }, path.c_str()));
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 250 && !ended; ++i)
        {
            ended = waitpid(nc.Pid(), &status, WNOHANG) != 0;
            usleep(20000);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(TOO_MANY_LINE, ReadFile(path));
    }
    unlink(path.c_str());

    // The 16 others keep receiving lines.
    ZV_LOG_WARNING("still there");
    for (zvSocket::Socket s : clients)
        EXPECT_NE(std::string::npos, ReadUntil(s, "WARNING:TEST: still there\n").find("still there"));

    // Drop one client with a reset; once a send to it has failed, there is room for a new one.
    struct linger lg = { 1, 0 };
    setsockopt(clients[3], SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    zvSocket::Delete(clients[3]);
    clients.erase(clients.begin() + 3);
    std::string greeting;
    for (int attempt = 0; attempt < 20 && greeting != OK_LINE; ++attempt)
    {
        ZV_LOG_WARNING("probe %d", attempt);
        usleep(50000);
        zvSocket::Socket s = zvNetTest::ConnectTo(zvNetTest::Loopback4(), port);
        greeting = ReadUntil(s, "\n", 1000).substr(0, strlen(OK_LINE));
        if (greeting == OK_LINE)
            clients.push_back(s);
        else
            zvSocket::Delete(s);
    }
    EXPECT_EQ(OK_LINE, greeting);
    for (zvSocket::Socket s : clients)
        zvSocket::Delete(s);
}

TEST_F(LogServerTest, LinesBeforeFinalizeAreAllDelivered)
{
    uint16_t port = Start();
    ASSERT_NE(0, port);
    zvSocket::Socket s = Client(port);
    std::string expect;
    for (int i = 0; i < 300; ++i)
    {
        ZV_LOG_INFO("line %03d", i);
        char line[64];
        snprintf(line, sizeof(line), "INFO:TEST: line %03d\n", i);
        expect += line;
    }
    zvLogFinalize();
    EXPECT_EQ(0, zvLogGetPort());
    // Everything up to the server's close.
    EXPECT_EQ(expect, TestLines(ReadUntil(s, 0, 5000)));
    zvSocket::Delete(s);
}

TEST_F(LogServerTest, ListensOnLoopbackOnlyUnlessOpened)
{
    zvSocket::Address other_loopback = zvNetTest::Loopback4();
    ((uint8_t*)&other_loopback.m_address[3])[3] = 2; // 127.0.0.2: not the address the server binds by default

    uint16_t port = Start();
    ASSERT_NE(0, port);
    zvSocket::Socket s = -1;
    ASSERT_EQ(zvSocket::RESULT_OK, zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &s));
    EXPECT_EQ(zvSocket::RESULT_CONNREFUSED, zvSocket::Connect(s, other_loopback, port));
    zvSocket::Delete(s);
    zvLogFinalize();

    port = Start(true);
    ASSERT_NE(0, port);
    s = zvNetTest::ConnectTo(other_loopback, port);
    ASSERT_GE(s, 0);
    EXPECT_EQ(0u, ReadUntil(s, OK_LINE).find(OK_LINE));
    zvSocket::Delete(s);
}

TEST_F(LogServerTest, PortFromTheEnvironment)
{
    uint16_t free_port = zvNetTest::FreePort();
    setenv("ZV_LOG_PORT", std::to_string(free_port).c_str(), 1);
    EXPECT_EQ(free_port, Start());
    zvLogFinalize();

    // Anything but a number from 1 to 65534 lets the system choose.
    for (const char* text : { "0", "65535", "-5", "abc", "" })
    {
        setenv("ZV_LOG_PORT", text, 1);
        uint16_t port = Start();
        EXPECT_NE(0, port) << text;
        EXPECT_NE(65535, port) << text;
        zvLogFinalize();
    }

    // 65534 is still a port of its own, when nobody else holds it.
    zvSocket::Socket probe = -1;
    zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &probe);
    bool free_65534 = zvSocket::Bind(probe, zvNetTest::Loopback4(), 65534) == zvSocket::RESULT_OK;
    zvSocket::Delete(probe);
    if (free_65534)
    {
        setenv("ZV_LOG_PORT", "65534", 1);
        EXPECT_EQ(65534, Start());
    }
}

TEST_F(LogServerTest, NoServerWithDebugModeOff)
{
    zvLib::SetDebugMode(false);
    EXPECT_EQ(0, Start());
}

TEST_F(LogServerTest, StartFailuresGoToStderr)
{
    uint16_t taken = 0;
    zvSocket::Socket holder = zvNetTest::Listen(zvNetTest::Loopback4(), &taken);
    ASSERT_GE(holder, 0);
    setenv("ZV_LOG_PORT", std::to_string(taken).c_str(), 1);
    {
        StderrCapture err;
        EXPECT_EQ(0, Start());
        EXPECT_EQ("ERROR:ZVLIB: Unable to bind to log socket (-30): ADDRINUSE\n", err.Text());
    }
    zvSocket::Delete(holder);
    unsetenv("ZV_LOG_PORT");

    ASSERT_NE(0, Start());
    StderrCapture err;
    Start();
    EXPECT_EQ("ERROR:ZVLIB: zvLog already initialized\n", err.Text());
}

// A client that stops reading must not hold up the log thread: once its send buffer stays full past
// the send limit it is dropped, other clients are served and the server still shuts down.
TEST_F(LogServerTest, ClientThatStopsReadingIsDropped)
{
    uint16_t port = Start();
    ASSERT_NE(0, port);
    zvSocket::Socket stalled = Client(port);
    int small = 4096;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));

    // Every line also goes to stderr: keep the flood out of the test's output.
    int saved_stderr = dup(STDERR_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    std::string filler(1000, 'x');
    for (int i = 0; i < 20000; ++i)
        ZV_LOG_INFO("%s", filler.c_str());
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    close(devnull);

    zvSocket::Socket fresh = zvNetTest::ConnectTo(zvNetTest::Loopback4(), port);
    ASSERT_GE(fresh, 0);
    EXPECT_NE(std::string::npos, ReadUntil(fresh, OK_LINE, 15000).find(OK_LINE));
    ZV_LOG_WARNING("after the stall");
    // The fresh client may get part of the flood first: read it all, by wall time.
    std::string text;
    zvSocket::SetReceiveTimeout(fresh, 100000);
    std::vector<char> buffer(1 << 16);
    for (time_t end = time(0) + 30; text.find("after the stall\n") == std::string::npos && time(0) < end;)
    {
        int received = 0;
        zvSocket::Result r = zvSocket::Receive(fresh, buffer.data(), (int)buffer.size(), &received);
        if (r == zvSocket::RESULT_OK && received == 0)
            break;
        if (r == zvSocket::RESULT_OK)
            text.append(buffer.data(), received);
        if (text.size() > (1u << 20))
            text.erase(0, text.size() - 4096);
    }
    EXPECT_NE(std::string::npos, text.find("WARNING:TEST: after the stall\n"));

    zvLogFinalize();
    EXPECT_EQ(0, zvLogGetPort());
    zvSocket::Delete(fresh);
    zvSocket::Delete(stalled);
}
