// Helpers of the HTTP server, web server and SSDP tests: a thread that polls a server, outside commands
// (curl, wrk, python3) with their output captured, and a raw loopback client driven from the polling
// test thread itself.
#ifndef ZVLIB_TEST_HTTP_SERVER_TEST_UTIL_H
#define ZVLIB_TEST_HTTP_SERVER_TEST_UTIL_H

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "net_test_util.h"
#include "test_util.h"
#include "zvlib/socket.h"

namespace zvHttpServerTest
{
    // Calls update every half millisecond on a thread of its own until Stop (or destruction). Every
    // callback of the polled server runs on that thread.
    class Poller
    {
    public:
        Poller() : m_Run(false) {}
        ~Poller() { Stop(); }

        void Start(std::function<void()> update)
        {
            m_Run = true;
            m_Thread = std::thread([this, update] {
                while (m_Run)
                {
                    update();
                    usleep(500);
                }
            });
        }

        void Stop()
        {
            m_Run = false;
            if (m_Thread.joinable())
                m_Thread.join();
        }

    private:
        std::atomic<bool> m_Run;
        std::thread       m_Thread;
    };

    // Runs a shell command and returns its standard output and error together.
    inline std::string Capture(const std::string& command, int* exit_code = 0)
    {
        std::string text;
        int status = zvTest::RunCommand(command + " 2>&1", &text);
        if (exit_code)
            *exit_code = status;
        return text;
    }

    // curl without proxies or rc files, bounded in time, against 127.0.0.1.
    inline std::string Curl(const std::string& args, int* exit_code = 0)
    {
        return Capture("curl -q --noproxy '*' --max-time 10 -s " + args, exit_code);
    }

    inline std::string Url(uint16_t port, const char* path)
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // A raw client whose reads never wait, so the test thread can poll the server between them.
    inline zvSocket::Socket RawConnect(uint16_t port)
    {
        zvSocket::Socket s = zvNetTest::ConnectTo(zvNetTest::Loopback4(), port);
        if (s >= 0)
            zvSocket::SetBlocking(s, false);
        return s;
    }

    inline void RawSend(zvSocket::Socket s, const std::string& text)
    {
        size_t offset = 0;
        while (offset < text.size())
        {
            int sent = 0;
            zvSocket::Result r = zvSocket::Send(s, text.data() + offset, (int)(text.size() - offset), &sent);
            if (r == zvSocket::RESULT_OK)
                offset += (size_t)sent;
            else if (r == zvSocket::RESULT_WOULDBLOCK)
                usleep(100);
            else
                return; // the server closed
        }
    }

    // Appends what has arrived; false once the peer has closed.
    inline bool RawReceive(zvSocket::Socket s, std::string* text)
    {
        for (;;)
        {
            char buffer[65536];
            int received = 0;
            zvSocket::Result r = zvSocket::Receive(s, buffer, sizeof(buffer), &received);
            if (r == zvSocket::RESULT_OK && received == 0)
                return false;
            if (r != zvSocket::RESULT_OK)
                return r == zvSocket::RESULT_WOULDBLOCK;
            text->append(buffer, (size_t)received);
        }
    }

    // Polls `update` and reads the client until `done(text, open)` holds or timeout_ms passed.
    inline std::string PumpUntil(const std::function<void()>& update, zvSocket::Socket s,
                                 const std::function<bool(const std::string&, bool)>& done, int timeout_ms = 3000)
    {
        std::string text;
        bool open = true;
        uint64_t end = zvNetTest::NowMicros() + (uint64_t)timeout_ms * 1000;
        while (zvNetTest::NowMicros() < end)
        {
            update();
            if (open)
                open = RawReceive(s, &text);
            if (done(text, open))
                break;
            usleep(200);
        }
        return text;
    }

    // Until the terminating chunk arrived or the server closed.
    inline bool ResponseDone(const std::string& text, bool open)
    {
        return !open || text.find("0\r\n\r\n") != std::string::npos;
    }

    inline bool Closed(const std::string&, bool open) { return !open; }
}

#endif
