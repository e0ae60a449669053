// The connection pool on loopback: plain listeners made by the test, and the python3 test server over
// TLS with a CA made at test time.
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http_client_test_util.h"
#include "log_capture.h"
#include "net_test_util.h"
#include "zvlib/connection_pool.h"
#include "zvlib/sslsocket.h"
#include "zvsdk/zvlib/time.h"

using namespace zvHttpClientTest;
using zvNetTest::Joined;

namespace
{
    class ConnectionPoolTest : public ServerPairTest
    {
    protected:
        void SetUp() override
        {
            m_Listener = zvNetTest::Listen(zvNetTest::Loopback4(), &m_Port);
            ASSERT_GE(m_Listener, 0);
            m_Listener2 = zvNetTest::Listen(zvNetTest::Loopback4(), &m_Port2);
            ASSERT_GE(m_Listener2, 0);
            zvConnectionPool::Params params;
            params.m_MaxConnections = 4;
            ASSERT_EQ(zvConnectionPool::RESULT_OK, zvConnectionPool::New(&params, &m_Pool));
        }

        void TearDown() override
        {
            if (m_Pool)
                zvConnectionPool::Delete(m_Pool);
            zvSocket::Delete(m_Listener);
            zvSocket::Delete(m_Listener2);
        }

        zvConnectionPool::Result Dial(const char* host, uint16_t port, bool ssl, zvConnectionPool::HConnection* c,
                                      int timeout = 0)
        {
            m_SockRes = zvSocket::RESULT_OK;
            return zvConnectionPool::Dial(m_Pool, host, port, 0, ssl, timeout, c, &m_SockRes);
        }

        zvConnectionPool::Stats Stats()
        {
            zvConnectionPool::Stats s;
            zvConnectionPool::GetStats(m_Pool, &s);
            return s;
        }

        zvConnectionPool::HPool m_Pool = 0;
        zvSocket::Socket m_Listener = -1, m_Listener2 = -1;
        uint16_t m_Port = 0, m_Port2 = 0;
        zvSocket::Result m_SockRes = zvSocket::RESULT_OK;
    };

    TEST_F(ConnectionPoolTest, ReturnedConnectionIsReused)
    {
        zvConnectionPool::HConnection a = 0, b = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &a));
        EXPECT_NE(0u, a);
        EXPECT_EQ(0u, zvConnectionPool::GetReuseCount(m_Pool, a));
        EXPECT_EQ(nullptr, zvConnectionPool::GetSSLSocket(m_Pool, a));
        zvSocket::Socket socket = zvConnectionPool::GetSocket(m_Pool, a);
        zvConnectionPool::Return(m_Pool, a);
        EXPECT_EQ(1u, Stats().m_Connected);

        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &b));
        EXPECT_EQ(a & 0xffff, b & 0xffff) << "same slot";
        EXPECT_NE(a >> 16, b >> 16) << "new version";
        EXPECT_EQ(1u, zvConnectionPool::GetReuseCount(m_Pool, b));
        EXPECT_EQ(socket, zvConnectionPool::GetSocket(m_Pool, b));
        zvConnectionPool::Stats s = Stats();
        EXPECT_EQ(1u, s.m_InUse);
        EXPECT_EQ(3u, s.m_Free);
        zvConnectionPool::Close(m_Pool, b);
        EXPECT_EQ(4u, Stats().m_Free);
    }

    TEST_F(ConnectionPoolTest, OtherPortOrSchemeNeverShares)
    {
        zvConnectionPool::HConnection a = 0, b = 0, t = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &a));
        zvConnectionPool::Return(m_Pool, a);
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port2, false, &b));
        EXPECT_EQ(0u, zvConnectionPool::GetReuseCount(m_Pool, b));
        EXPECT_NE(a & 0xffff, b & 0xffff);
        zvConnectionPool::Return(m_Pool, b);

        // TLS and plain to the same port.
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("localhost", s_TlsServer->Port(), true, &t));
        EXPECT_NE(nullptr, zvConnectionPool::GetSSLSocket(m_Pool, t));
        zvConnectionPool::Return(m_Pool, t);
        zvConnectionPool::HConnection p = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("localhost", s_TlsServer->Port(), false, &p));
        EXPECT_EQ(0u, zvConnectionPool::GetReuseCount(m_Pool, p));
        EXPECT_EQ(nullptr, zvConnectionPool::GetSSLSocket(m_Pool, p));
        zvConnectionPool::Close(m_Pool, p);
        EXPECT_EQ(3u, Stats().m_Connected);
    }

    // A TLS connection is verified for the name it was made with. Another name on the same address and
    // port gets a connection (and a verification) of its own: here it fails, the certificate naming
    // "localhost" only.
    TEST_F(ConnectionPoolTest, TlsConnectionIsKeptToItsHostName)
    {
        zvConnectionPool::HConnection t = 0, u = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("localhost", s_TlsServer->Port(), true, &t));
        zvConnectionPool::Return(m_Pool, t);
        // The IPv4 handshake fails; the IPv6 attempt that follows finds no IPv6 form of the literal.
        LogCapture log;
        EXPECT_EQ(zvConnectionPool::RESULT_SOCKET_ERROR, Dial("127.0.0.1", s_TlsServer->Port(), true, &u));
        EXPECT_EQ(zvSocket::RESULT_HOST_NOT_FOUND, m_SockRes);
        EXPECT_TRUE(log.Contains("verif")) << Joined(log);
        EXPECT_EQ(1u, Stats().m_Connected) << "the failed dial freed its slot";
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("localhost", s_TlsServer->Port(), true, &u));
        EXPECT_EQ(1u, zvConnectionPool::GetReuseCount(m_Pool, u));
        zvConnectionPool::Close(m_Pool, u);
    }

    struct RefusedCase
    {
        const char* m_Host;
        int m_Timeout;
        zvSocket::Result m_SockRes;
    };

    // A refused connect is a failure with or without a time-out. With a time-out the connect runs
    // non-blocking and the socket turns writable when it is refused; its pending error tells. The
    // IPv4 literal has no IPv6 form, so its second attempt reports the name as not found.
    const RefusedCase kRefusedCases[] = {
        { "::1", 0, zvSocket::RESULT_CONNREFUSED },
        { "::1", 1000000, zvSocket::RESULT_CONNREFUSED },
        { "127.0.0.1", 1000000, zvSocket::RESULT_HOST_NOT_FOUND },
        { "127.0.0.1", 0, zvSocket::RESULT_HOST_NOT_FOUND },
    };

    TEST_F(ConnectionPoolTest, RefusedConnectIsNotAConnection)
    {
        uint16_t closed = zvNetTest::FreePort();
        for (const RefusedCase& c : kRefusedCases)
        {
            SCOPED_TRACE(std::string(c.m_Host) + " timeout " + std::to_string(c.m_Timeout));
            zvConnectionPool::HConnection h = 0;
            EXPECT_EQ(zvConnectionPool::RESULT_SOCKET_ERROR, Dial(c.m_Host, closed, false, &h, c.m_Timeout));
            EXPECT_EQ(c.m_SockRes, m_SockRes);
            EXPECT_EQ(0u, h);
            EXPECT_EQ(4u, Stats().m_Free);
        }
    }

    TEST_F(ConnectionPoolTest, ConnectionsExpireFromWhenTheyWereMade)
    {
        zvConnectionPool::SetMaxKeepAlive(m_Pool, 0);
        zvConnectionPool::HConnection a = 0, b = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &a));
        zvConnectionPool::Return(m_Pool, a);
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &b));
        EXPECT_EQ(0u, zvConnectionPool::GetReuseCount(m_Pool, b)) << "the expired one was closed, not reused";
        EXPECT_EQ(3u, Stats().m_Free);
        zvConnectionPool::Close(m_Pool, b);
    }

    TEST_F(ConnectionPoolTest, FullPoolRefusesAtOnce)
    {
        zvConnectionPool::HConnection h[4];
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &h[i]));
        zvConnectionPool::HConnection extra = 0;
        EXPECT_EQ(zvConnectionPool::RESULT_OUT_OF_RESOURCES, Dial("127.0.0.1", m_Port, false, &extra));
        EXPECT_EQ(zvSocket::RESULT_OK, m_SockRes) << "no second attempt over IPv6";
        for (int i = 0; i < 4; ++i)
            zvConnectionPool::Close(m_Pool, h[i]);
    }

    TEST_F(ConnectionPoolTest, ShutdownAndReopen)
    {
        zvConnectionPool::HConnection used = 0, idle = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &idle));
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &used));
        zvConnectionPool::Return(m_Pool, idle);

        EXPECT_EQ(1u, zvConnectionPool::Shutdown(m_Pool, zvSocket::SHUTDOWNTYPE_READWRITE));
        EXPECT_EQ(1u, zvConnectionPool::Shutdown(m_Pool, zvSocket::SHUTDOWNTYPE_READWRITE));
        zvConnectionPool::HConnection h = 0;
        EXPECT_EQ(zvConnectionPool::RESULT_SHUT_DOWN, Dial("127.0.0.1", m_Port, false, &h));

        // The user of the shut-down socket sees the connection closed.
        char byte;
        int received = -1;
        EXPECT_EQ(zvSocket::RESULT_OK, zvSocket::Receive(zvConnectionPool::GetSocket(m_Pool, used), &byte, 1, &received));
        EXPECT_EQ(0, received);
        EXPECT_EQ(1u, Stats().m_Connected);
        zvConnectionPool::Close(m_Pool, used);

        zvConnectionPool::Reopen(m_Pool);
        EXPECT_EQ(4u, Stats().m_Free) << "idle connections are gone";
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &h));
        EXPECT_EQ(0u, zvConnectionPool::GetReuseCount(m_Pool, h));
        zvConnectionPool::Close(m_Pool, h);
    }

    // Closing an idle TLS connection whose peer has stopped reading waits in its close-notify up to the
    // send time-out. Another thread's use of the pool must not wait for that.
    TEST_F(ConnectionPoolTest, ClosingDoesNotHoldTheLock)
    {
        const int send_timeout = 1200000;
        zvConnectionPool::HConnection h = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("localhost", s_TlsServer->Port(), true, &h, send_timeout));
        zvSSLSocket::Socket tls = zvConnectionPool::GetSSLSocket(m_Pool, h);
        // The server sleeps before it answers and reads nothing meanwhile: fill the way until a send
        // gives up after its time-out.
        std::string request = "GET /slow/8000 HTTP/1.1\r\nHost: localhost\r\n\r\n";
        int sent = 0;
        ASSERT_EQ(zvSocket::RESULT_OK, zvSSLSocket::Send(tls, request.data(), (int)request.size(), &sent));
        // The fill gives up sooner than the close will.
        zvSocket::Socket plain = zvConnectionPool::GetSocket(m_Pool, h);
        zvSocket::SetSendTimeout(plain, 100000);
        std::string junk(16384, 'j');
        bool blocked = false;
        for (int i = 0; i < 4096 && !blocked; ++i)
            blocked = zvSSLSocket::Send(tls, junk.data(), (int)junk.size(), &sent) != zvSocket::RESULT_OK;
        ASSERT_TRUE(blocked) << "the connection never filled up";
        zvSocket::SetSendTimeout(plain, send_timeout);
        zvConnectionPool::Return(m_Pool, h);

        std::atomic<bool> closing{ false };
        std::thread closer([&] {
            closing = true;
            zvConnectionPool::Reopen(m_Pool);
        });
        while (!closing)
            usleep(100);
        usleep(100 * 1000);
        uint64_t before = zvTime::GetTime();
        zvConnectionPool::Stats stats = Stats();
        uint64_t waited = zvTime::GetTime() - before;
        closer.join();
        EXPECT_LT(waited, 600000u) << "the lock was held across the close";
        EXPECT_EQ(0u, stats.m_Connected) << "the connection leaves its slot before it is closed";
        EXPECT_EQ(4u, Stats().m_Free);
    }

    TEST_F(ConnectionPoolTest, HandleVersionsWrapToOne)
    {
        zvConnectionPool::HConnection h = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &h));
        uint32_t first = h >> 16;
        bool wrapped = false;
        // Reuse hands out a new handle each time without connecting again.
        for (uint32_t i = 0; i < 65535; ++i)
        {
            zvConnectionPool::Return(m_Pool, h);
            uint32_t before = h >> 16;
            ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &h));
            ASSERT_NE(0u, h >> 16);
            if (before == 65535)
            {
                EXPECT_EQ(1u, h >> 16);
                wrapped = true;
            }
        }
        EXPECT_TRUE(wrapped);
        EXPECT_EQ(first, h >> 16) << "65535 versions, then the same again";
        zvConnectionPool::Close(m_Pool, h);
    }

    TEST_F(ConnectionPoolTest, DeleteWithConnectionInUseLogsTheLeak)
    {
        zvConnectionPool::HConnection h = 0;
        ASSERT_EQ(zvConnectionPool::RESULT_OK, Dial("127.0.0.1", m_Port, false, &h));
        zvSocket::Socket socket = zvConnectionPool::GetSocket(m_Pool, h);
        LogCapture log;
        zvConnectionPool::Delete(m_Pool);
        m_Pool = 0;
        EXPECT_TRUE(log.Contains("Leaking 1 connections from connection pool")) << Joined(log);
        zvSocket::Delete(socket);
    }
}
