// The LuaSocket core as every context's `socket` module, against a loopback server of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "script/test/lua_runner.h"
#include "script/test/script_test_util.h"

namespace
{
    // Accepts one connection on 127.0.0.1, reads one line and answers "pong <line>\n". Every wait is
    // bounded, so a client that never comes cannot hang the test.
    struct LineServer
    {
        LineServer()
        {
            // The socket listens before the constructor returns, so a client may connect before
            // Serve reaches accept; the connection waits in the queue.
            m_Listen = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Port 0 lets the kernel choose a free port, which getsockname reads back, so parallel
            // runs do not collide.
            address.sin_port = 0;
            EXPECT_EQ(0, bind(m_Listen, (sockaddr*)&address, sizeof(address)));
            EXPECT_EQ(0, listen(m_Listen, 1));
            socklen_t length = sizeof(address);
            getsockname(m_Listen, (sockaddr*)&address, &length);
            m_Port = ntohs(address.sin_port);
            // The thread starts last because Serve uses m_Listen.
            m_Thread = std::thread(&LineServer::Serve, this);
        }

        ~LineServer()
        {
            // Joining comes before the close, since Serve may still be waiting on the socket.
            // Without a client this takes up to ten seconds.
            m_Thread.join();
            close(m_Listen);
        }

        void Serve()
        {
            pollfd listen_poll = { m_Listen, POLLIN, 0 };
            if (poll(&listen_poll, 1, 10000) != 1)
                return;
            int client = accept(m_Listen, 0, 0);
            if (client < 0)
                return;
            std::string line;
            char c;
            pollfd client_poll = { client, POLLIN, 0 };
            // Reading stops at the newline, at 256 characters, after five seconds without data or
            // at the end of the stream.
            while (line.size() < 256 && poll(&client_poll, 1, 5000) == 1 && read(client, &c, 1) == 1 && c != '\n')
                line += c;
            std::string answer = "pong " + line + "\n";
            ssize_t written = write(client, answer.data(), answer.size());
            (void)written;
            close(client);
        }

        int         m_Listen;
        int         m_Port;
        std::thread m_Thread;
    };
}

TEST_F(ScriptTest, SocketModuleTalksToALoopbackServer)
{
    LineServer server;
    // The script learns the port from this global, so it must be set before the file runs.
    lua_pushinteger(L, server.m_Port);
    lua_setglobal(L, "SERVER_PORT");
    LuaTestReport report = RunLuaTestFile(m_Context, ZV_TEST_SOURCE_DIR "/lua/socket/client.lua");
    // The count catches a script that ran none of its tests, which would also report no failures.
    EXPECT_EQ(3u, report.m_TestCount);
    EXPECT_TRUE(report.m_Failures.empty()) << FormatLuaTestFailures(report);
}
