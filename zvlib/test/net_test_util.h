// Helpers shared by the networking tests: loopback listeners, child processes
// (servers the tests start themselves and stop by pid).
#ifndef ZVLIB_TEST_NET_TEST_UTIL_H
#define ZVLIB_TEST_NET_TEST_UTIL_H

#include <arpa/inet.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "test_util.h"
#include "zvlib/socket.h"
#include "zvsdk/zvlib/log.h"

namespace zvNetTest
{
    // Every captured line in one text, for failure messages.
    inline std::string Joined(LogCapture& log)
    {
        std::string all;
        // Lines() returns a copy made under the capture's lock, so other threads can go on logging
        // during the loop.
        for (const std::string& line : log.Lines())
            all += line;
        return all;
    }

    inline zvSocket::Address Loopback4()
    {
        zvSocket::Address a;
        a.m_family = zvSocket::DOMAIN_IPV4;
        // The IPv4 address sits in the last of the 32-bit words, in network byte order: 0x7f000001
        // is 127.0.0.1.
        a.m_address[3] = htonl(0x7f000001);
        return a;
    }

    inline zvSocket::Address Loopback6()
    {
        // Only the last byte is set below; the address is ::1 because the other fifteen are zero
        // from the start.
        zvSocket::Address a;
        a.m_family = zvSocket::DOMAIN_IPV6;
        ((uint8_t*)a.m_address)[15] = 1;
        return a;
    }

    // A TCP listener on the loopback address of the given family, on a port the system chooses.
    inline zvSocket::Socket Listen(zvSocket::Address address, uint16_t* port)
    {
        zvSocket::Socket s = -1;
        zvSocket::Domain domain = address.m_family;
        if (zvSocket::New(domain, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &s) != zvSocket::RESULT_OK)
            return -1;
        zvSocket::Address bound;
        // Binding to port 0 lets the system choose, so GetName has to come after Bind to learn the
        // number.
        if (zvSocket::Bind(s, address, 0) != zvSocket::RESULT_OK || zvSocket::Listen(s, 32) != zvSocket::RESULT_OK ||
            zvSocket::GetName(s, &bound, port) != zvSocket::RESULT_OK)
        {
            zvSocket::Delete(s);
            return -1;
        }
        return s;
    }

    // A free loopback TCP port: bound once, then released.
    inline uint16_t FreePort()
    {
        uint16_t port = 0;
        // Nothing holds the port once the socket is deleted, so the number should be used soon.
        zvSocket::Socket s = Listen(Loopback4(), &port);
        zvSocket::Delete(s);
        return port;
    }

    inline zvSocket::Socket ConnectTo(zvSocket::Address address, uint16_t port)
    {
        zvSocket::Socket s = -1;
        if (zvSocket::New(address.m_family, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &s) != zvSocket::RESULT_OK)
            return -1;
        if (zvSocket::Connect(s, address, port) != zvSocket::RESULT_OK)
        {
            zvSocket::Delete(s);
            return -1;
        }
        return s;
    }

    // Connects to 127.0.0.1:port, retrying for up to `wait_ms` while a just-started server comes up.
    inline zvSocket::Socket ConnectWithRetry(uint16_t port, int wait_ms)
    {
        // Counts only the sleeps, not the time spent connecting. A wait of 100 gives six tries, at
        // 0, 20, 40, 60, 80 and 100; a wait of 0 still gives one.
        for (int waited = 0; waited <= wait_ms; waited += 20)
        {
            zvSocket::Socket s = ConnectTo(Loopback4(), port);
            if (s >= 0)
                return s;
            usleep(20 * 1000);
        }
        return -1;
    }

    // Reads until `expect` bytes arrived, the peer closed, or `timeout_ms` passed.
    inline std::string ReceiveText(zvSocket::Socket s, size_t expect, int timeout_ms)
    {
        std::string text;
        zvSocket::SetReceiveTimeout(s, 20000);
        // Each pass is charged 20 ms, even when data came at once, so a limit of 200 allows at
        // most ten reads. The result can be longer than `expect`, because one read takes whatever
        // fits in the buffer.
        for (int waited = 0; text.size() < expect && waited < timeout_ms; waited += 20)
        {
            char buffer[4096];
            int received = 0;
            zvSocket::Result r = zvSocket::Receive(s, buffer, sizeof(buffer), &received);
            // Success with zero bytes means that the peer closed; a mere timeout shows up as
            // RESULT_WOULDBLOCK and keeps the loop going.
            if (r == zvSocket::RESULT_OK && received == 0)
                break;
            if (r == zvSocket::RESULT_OK)
                text.append(buffer, received);
            else if (r != zvSocket::RESULT_WOULDBLOCK)
                break;
        }
        return text;
    }

    // A child process started with execvp; stopped by its pid.
    class Child
    {
    public:
        Child() : m_Pid(-1) {}
        ~Child() { Stop(); }

        bool Start(const std::vector<std::string>& args, const char* stdout_path = "/dev/null",
                   const char* stdin_path = "/dev/null")
        {
            // The pointers refer to the strings in args, which outlive the execvp call; the null
            // at the end marks the end of the list for it.
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back((char*)a.c_str());
            argv.push_back(0);
            m_Pid = fork();
            if (m_Pid == 0)
            {
                // Runs in the child only, so the test's own streams stay as they are.
                if (!freopen(stdin_path, "r", stdin) || !freopen(stdout_path, "w", stdout) ||
                    !freopen("/dev/null", "w", stderr))
                    _exit(126);
                execvp(argv[0], argv.data());
                // Reached only if execvp failed. _exit skips the exit handlers and buffered output
                // copied from the test process.
                _exit(127);
            }
            // True means only that the fork worked: a program that cannot be run still gives true,
            // and its child ends with 127.
            return m_Pid > 0;
        }

        void Stop()
        {
            // The check matters because kill with -1 would signal every process it may reach. It
            // also makes a second Stop, such as the destructor's, do nothing.
            if (m_Pid > 0)
            {
                kill(m_Pid, SIGTERM);
                int status = 0;
                // Waits until the child has ended and reaps it, so no zombie is left behind.
                waitpid(m_Pid, &status, 0);
                m_Pid = -1;
            }
        }

        pid_t Pid() const { return m_Pid; }

    private:
        pid_t m_Pid;
    };

    using zvTest::RunCommand;

    inline uint64_t NowMicros()
    {
        // The monotonic clock is not moved by changes to the system time, so only differences
        // between readings mean anything. 2 s and 500000 ns give 2000500.
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
    }
}

#endif
