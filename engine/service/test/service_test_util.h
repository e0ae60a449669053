// What the service tests share: a fixture that runs a service on dynamic loopback ports, polled on a
// thread of its own as the frame loop would, and curl calls that give the status, headers and body.
#ifndef ENGINE_SERVICE_TEST_SERVICE_TEST_UTIL_H
#define ENGINE_SERVICE_TEST_SERVICE_TEST_UTIL_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "engine/service/engine_service.h"
#include "rsf/rsf.h"
#include "zvlib/test/http_server_test_util.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"

namespace zvServiceTest
{
    using namespace zvHttpServerTest;

    // One answer: the status, the header block as curl dumps it, and the body.
    struct Answer
    {
        int         m_Status;
        std::string m_Headers;
        std::string m_Body;
        int         m_CurlExit;
    };

    // The value of a response header (blanks after the colon dropped), or "" when absent.
    inline std::string HeaderValue(const std::string& head, const std::string& name)
    {
        size_t at = head.find("\r\n" + name + ":");
        if (at == std::string::npos)
            return "";
        size_t begin = head.find_first_not_of(' ', at + name.size() + 3);
        return head.substr(begin, head.find("\r\n", begin) - begin);
    }

    inline std::string ShellQuote(const std::string& text)
    {
        std::string quoted = "'";
        for (char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    class ServiceFixture : public ::testing::Test
    {
    public:
        void SetUp() override
        {
            zvLib::SetDebugMode(true);
            zvHashEnableReverseHash(true);
            zvRSF::RegisterAllTypes();
            zvSocket::Initialize();
        }

        void TearDown() override
        {
            StopService();
            zvSocket::Finalize();
        }

        // A service on dynamic ports with SSDP off unless asked, polled every half millisecond. The
        // poll takes the lock, so a test may change what the service reads between polls.
        void StartService(bool open = false, bool ssdp = false)
        {
            zvEngineService::NewParams params;
            params.m_Port = 0;
            params.m_RedirectPort = 0;
            params.m_Open = open;
            params.m_UseSSDP = ssdp;
            params.m_Version = "1.2.3";
            params.m_VersionSHA1 = "0123456789abcdef0123456789abcdef01234567";
            m_Service = zvEngineService::New(params);
            ASSERT_NE(nullptr, m_Service);
            m_Port = zvEngineService::GetPort(m_Service);
            m_Poller.Start([this] {
                std::lock_guard<std::mutex> lock(m_Lock);
                if (m_BeforeUpdate)
                    m_BeforeUpdate();
                zvEngineService::Update(m_Service, m_Profile);
                if (m_AfterUpdate)
                    m_AfterUpdate();
            });
        }

        void StopService()
        {
            m_Poller.Stop();
            zvEngineService::Delete(m_Service);
            m_Service = 0;
        }

        std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const
        {
            return "http://" + host + ":" + std::to_string(m_Port) + path;
        }

        // curl with the given arguments against url; the headers and the body land in the scratch dir.
        Answer Fetch(const std::string& args, const std::string& url)
        {
            std::string headers = m_Dir / "headers", body = m_Dir / "body";
            remove(headers.c_str());
            remove(body.c_str());
            Answer answer;
            std::string status = Curl("-D " + headers + " -o " + body + " -w '%{http_code}' " + args + " " +
                                          ShellQuote(url),
                                      &answer.m_CurlExit);
            answer.m_Status = atoi(status.c_str());
            zvTest::ReadFile(headers, &answer.m_Headers);
            zvTest::ReadFile(body, &answer.m_Body);
            return answer;
        }

        Answer Get(const std::string& path, const std::string& args = "") { return Fetch(args, Url(path)); }

        zvEngineService::HEngineService m_Service = 0;
        uint16_t                        m_Port = 0;
        zvProfile::HProfile             m_Profile = 0;
        std::function<void()>           m_BeforeUpdate;
        std::function<void()>           m_AfterUpdate;
        std::mutex                      m_Lock;
        Poller                          m_Poller;
        zvTest::TempDir                 m_Dir{ "service" };
    };
}

#endif
