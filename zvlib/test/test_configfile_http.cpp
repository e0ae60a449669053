// Project files loaded from "http" and "https" addresses on the python3 test server (127.0.0.1), the
// TLS one with a CA made at test time.
#include <string>

#include <gtest/gtest.h>

#include "http_client_test_util.h"
#include "log_capture.h"
#include "zvlib/dns.h"
#include "zvlib/http_client.h"
#include "zvlib/sslsocket.h"
#include "zvsdk/zvlib/configfile.h"

using namespace zvHttpClientTest;
using zvNetTest::Joined;

namespace
{
    class ConfigFileHttpTest : public ServerPairTest
    {
    protected:
        static void SetUpTestSuite()
        {
            ASSERT_NO_FATAL_FAILURE(ServerPairTest::SetUpTestSuite());
            // The download makes a channel of its own; address literals never reach a name server.
            ASSERT_EQ(zvDNS::RESULT_OK, zvDNS::Initialize());
        }

        static void TearDownTestSuite()
        {
            zvDNS::Finalize();
            ServerPairTest::TearDownTestSuite();
        }

        void TearDown() override
        {
            zvConfigFile::Delete(m_Config);
            zvHttpClient::ReopenConnectionPool();
        }

        zvConfigFile::Result Load(const std::string& url, int argc = 0, const char* const* argv = 0)
        {
            zvConfigFile::Delete(m_Config);
            m_Config = 0;
            return zvConfigFile::Load(url.c_str(), argc, argv, &m_Config);
        }

        static std::string Url(const char* path)
        {
            return "http://127.0.0.1:" + std::to_string(s_Server->Port()) + path;
        }

        zvConfigFile::HConfig m_Config = 0;
    };

    TEST_F(ConfigFileHttpTest, LoadsOverHttp)
    {
        const char* argv[] = { "engine", "--config=display.height=480" };
        ASSERT_EQ(zvConfigFile::RESULT_OK, Load(Url("/game.projectc"), 2, argv));
        EXPECT_STREQ("Over HTTP", zvConfigFile::GetString(m_Config, "project.title", 0));
        EXPECT_EQ(640, zvConfigFile::GetInt(m_Config, "display.width", 0));
        EXPECT_EQ(480, zvConfigFile::GetInt(m_Config, "display.height", 0));
        EXPECT_NE(std::string::npos, s_Server->Log().find("\"path\": \"/game.projectc\""));
    }

    TEST_F(ConfigFileHttpTest, LoadsOverHttps)
    {
        ASSERT_EQ(zvConfigFile::RESULT_OK, Load("https://localhost:" + std::to_string(s_TlsServer->Port()) + "/game.projectc"));
        EXPECT_STREQ("Over HTTP", zvConfigFile::GetString(m_Config, "project.title", 0));
    }

    TEST_F(ConfigFileHttpTest, EmptyBodyIsAnEmptyConfiguration)
    {
        ASSERT_EQ(zvConfigFile::RESULT_OK, Load(Url("/empty.projectc")));
        EXPECT_STREQ("none", zvConfigFile::GetString(m_Config, "project.title", "none"));
    }

    TEST_F(ConfigFileHttpTest, FailuresAreFileNotFound)
    {
        EXPECT_EQ(zvConfigFile::RESULT_FILE_NOT_FOUND, Load(Url("/missing.projectc")));
        EXPECT_EQ(nullptr, m_Config);
        EXPECT_EQ(zvConfigFile::RESULT_FILE_NOT_FOUND, Load(Url("/short")));
        uint16_t closed = zvNetTest::FreePort();
        EXPECT_EQ(zvConfigFile::RESULT_FILE_NOT_FOUND, Load("http://127.0.0.1:" + std::to_string(closed) + "/game.projectc"));
        EXPECT_EQ(nullptr, m_Config);
    }

    // Addresses whose parts do not fit are refused before any request: cut, each would load the
    // project from another address (the port wrapped, the host with its port read from a cut location,
    // the path cut short).
    TEST_F(ConfigFileHttpTest, AddressesThatDoNotFitAreRefused)
    {
        const std::string port = std::to_string(s_Server->Port());
        const std::string cases[] = {
            "http://127.0.0.1:" + std::to_string(65536 + s_Server->Port()) + "/game.projectc",
            "http://127.0.0.1:" + port + std::string(60, 'x') + "/game.projectc",
            Url(("/game.projectc/" + std::string(2100, 'p')).c_str()),
        };
        for (const std::string& url : cases)
        {
            SCOPED_TRACE(url.substr(0, 80));
            int before = s_Server->Requests();
            LogCapture log;
            EXPECT_EQ(zvConfigFile::RESULT_INVALID_URI, Load(url));
            EXPECT_EQ(nullptr, m_Config);
            EXPECT_EQ(before, s_Server->Requests()) << "no request goes out";
            EXPECT_TRUE(log.Contains("the address does not fit")) << Joined(log);
        }
        // An ordinary address still loads.
        EXPECT_EQ(zvConfigFile::RESULT_OK, Load(Url("/game.projectc")));
    }

    TEST_F(ConfigFileHttpTest, ParseErrorNamesTheAddress)
    {
        LogCapture log;
        EXPECT_EQ(zvConfigFile::RESULT_SYNTAX_ERROR, Load(Url("/plain/40")));
        EXPECT_TRUE(log.Contains(Url("/plain/40"))) << Joined(log);
        EXPECT_EQ(nullptr, m_Config);
    }

    // The second request on a connection gets half the file and the connection closes; the client
    // tries again on a new connection and starts the body over, so only the whole second copy counts.
    TEST_F(ConfigFileHttpTest, RestartedBodyKeepsOnlyTheNewCopy)
    {
        ASSERT_EQ(zvConfigFile::RESULT_OK, Load(Url("/game.projectc")));
        ASSERT_EQ(zvConfigFile::RESULT_OK, Load(Url("/flaky.projectc")));
        EXPECT_STREQ("Over HTTP", zvConfigFile::GetString(m_Config, "project.title", 0));
        EXPECT_EQ(640, zvConfigFile::GetInt(m_Config, "display.width", 0));
        std::string log = s_Server->Log();
        size_t first = log.find("/flaky.projectc");
        ASSERT_NE(std::string::npos, first);
        EXPECT_NE(std::string::npos, log.find("/flaky.projectc", first + 1)) << "asked twice";
    }
}
