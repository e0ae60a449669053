// Batch verification of an HTTP cache against the python3 test server's "/__verify_etags__", over
// plain HTTP and over TLS (with a CA made at test time), and the trust-cache policy that follows it.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_client_test_util.h"
#include "log_capture.h"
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
    class HttpCacheVerifyTest : public ServerPairTest
    {
    protected:
        void SetUp() override
        {
            zvHttpCache::NewParams params;
            params.m_Path = m_Path.c_str();
            ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Open(&params, &m_Cache));
        }

        void TearDown() override
        {
            zvHttpCache::Close(m_Cache);
            zvHttpClient::ReopenConnectionPool();
        }

        void Store(const std::string& uri, const char* etag, uint32_t max_age = 0)
        {
            zvHttpCache::HCacheCreator creator = 0;
            ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Begin(m_Cache, uri.c_str(), etag, max_age, &creator));
            zvHttpCache::Add(m_Cache, creator, "body", 4);
            ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::End(m_Cache, creator));
        }

        bool Verified(const std::string& uri)
        {
            zvHttpCache::EntryInfo info;
            return zvHttpCache::GetInfo(m_Cache, uri.c_str(), &info) == zvHttpCache::RESULT_OK && info.m_Verified;
        }

        zvHttpCacheVerify::Result Verify(const std::string& url, uint64_t max_age = 432000)
        {
            zvURI::Parts parts;
            zvURI::Parse(url.c_str(), &parts);
            return zvHttpCacheVerify::VerifyCache(m_Cache, &parts, 0, max_age);
        }

        TempDir m_Dir;
        std::string m_Path = m_Dir / "cache";
        zvHttpCache::HCache m_Cache = 0;
    };

    std::string Url(const PythonServer& server, bool tls = false)
    {
        return std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(server.Port());
    }

    std::string Last(const PythonServer& server)
    {
        std::string log = server.Log();
        size_t end = log.rfind('\n');
        size_t start = log.rfind('\n', end - 1);
        return log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
    }

    TEST_F(HttpCacheVerifyTest, BodyListsEntriesAndAnswerMarksThem)
    {
        std::string a = Url(*s_Server) + "//etag/a";
        std::string b = Url(*s_Server) + "//maxage/60";
        Store(a, "\"a-v1\"");
        Store(b, "", 60);
        ASSERT_EQ(zvHttpCacheVerify::RESULT_OK, Verify(Url(*s_Server)));
        std::string line = Last(*s_Server);
        EXPECT_NE(std::string::npos, line.find("\"method\": \"POST\", \"path\": \"/__verify_etags__\"")) << line;
        // Two lines in the table's order; the server logs the body as JSON.
        std::string expect_a = a + " \\\"a-v1\\\"\\n";
        std::string expect_b = b + " \\n";
        bool ab = line.find("\"body\": \"" + expect_a + expect_b + "\"") != std::string::npos;
        bool ba = line.find("\"body\": \"" + expect_b + expect_a + "\"") != std::string::npos;
        EXPECT_TRUE(ab || ba) << line;
        size_t length = a.size() + 1 + 6 + 1 + b.size() + 1 + 1;
        EXPECT_NE(std::string::npos, line.find("[\"Content-Length\", \"" + std::to_string(length) + "\"]")) << line;
        EXPECT_TRUE(Verified(a));
        EXPECT_FALSE(Verified(b)) << "the server confirms only ETag entries";
    }

    TEST_F(HttpCacheVerifyTest, EmptyCacheSendsEmptyBody)
    {
        ASSERT_EQ(zvHttpCacheVerify::RESULT_OK, Verify(Url(*s_Server)));
        std::string line = Last(*s_Server);
        EXPECT_NE(std::string::npos, line.find("[\"Content-Length\", \"0\"]")) << line;
    }

    TEST_F(HttpCacheVerifyTest, OldEntriesAreNotListed)
    {
        std::string a = Url(*s_Server) + "//etag/old";
        Store(a, "\"old-v1\"");
        usleep(1100 * 1000);
        ASSERT_EQ(zvHttpCacheVerify::RESULT_OK, Verify(Url(*s_Server), 1));
        EXPECT_NE(std::string::npos, Last(*s_Server).find("\"body_len\": 0"));
        EXPECT_FALSE(Verified(a));
    }

    TEST_F(HttpCacheVerifyTest, ServerWithoutTheService)
    {
        TempDir dir;
        PythonServer server;
        ASSERT_TRUE(server.Start(dir, { "--no-verify" }));
        Store(Url(server) + "//etag/a", "\"a-v1\"");
        EXPECT_EQ(zvHttpCacheVerify::RESULT_UNSUPPORTED, Verify(Url(server)));
        EXPECT_FALSE(Verified(Url(server) + "//etag/a"));

        // Nothing listens: a network error.
        uint16_t port = server.Port();
        server.Stop();
        zvHttpClient::ReopenConnectionPool();
        EXPECT_EQ(zvHttpCacheVerify::RESULT_NETWORK_ERROR, Verify("http://127.0.0.1:" + std::to_string(port)));
    }

    struct ReplyCase
    {
        const char* m_Name;
        std::string m_Reply;  // "%U" stands for the entry's URI
        bool m_Marked;
        int m_Errors;         // "Http cache verification uri entry too long" lines
    };

    TEST_F(HttpCacheVerifyTest, AnswerLines)
    {
        const std::string uri = Url(*s_Server) + "//etag/r";
        const ReplyCase cases[] = {
            { "plain", "%U\n", true, 0 },
            { "crlf", "%U\r\n", false, 0 },
            { "no newline", "%U", false, 0 },
            { "unknown then known", "http://elsewhere/x\n%U\n", true, 0 },
            { "600 characters", std::string(600, 'z') + "\n", false, 88 },
        };
        for (const ReplyCase& c : cases)
        {
            SCOPED_TRACE(c.m_Name);
            TempDir dir;
            std::string reply = c.m_Reply;
            size_t at = reply.find("%U");
            if (at != std::string::npos)
                reply.replace(at, 2, uri);
            ASSERT_TRUE(WriteFile(dir / "reply", reply));
            PythonServer server;
            ASSERT_TRUE(server.Start(dir, { "--verify-reply", dir / "reply" }));
            zvHttpCache::SetVerified(m_Cache, uri.c_str(), false);
            if (zvHttpCache::GetEntryCount(m_Cache) == 0)
                Store(uri, "\"r-v1\"");
            LogCapture log;
            ASSERT_EQ(zvHttpCacheVerify::RESULT_OK, Verify(Url(server)));
            EXPECT_EQ(c.m_Marked, Verified(uri));
            int errors = 0;
            for (const std::string& line : log.Lines())
                errors += line.find("Http cache verification uri entry too long") != std::string::npos;
            EXPECT_EQ(c.m_Errors, errors);
            zvHttpClient::ReopenConnectionPool();
        }
    }

    // A host reached over https is verified over https: the list of cached URIs and tags never goes
    // out in the clear, and a plain-HTTP listener on that port would not be asked.
    TEST_F(HttpCacheVerifyTest, HttpsStaysHttps)
    {
        std::string a = Url(*s_TlsServer, true) + "//etag/t";
        Store(a, "\"t-v1\"");
        size_t before = (size_t)s_TlsServer->Requests();
        ASSERT_EQ(zvHttpCacheVerify::RESULT_OK, Verify(Url(*s_TlsServer, true)));
        EXPECT_EQ(before + 1, (size_t)s_TlsServer->Requests());
        EXPECT_NE(std::string::npos, Last(*s_TlsServer).find("/__verify_etags__"));
        EXPECT_TRUE(Verified(a));

        // Plain HTTP to the TLS port is not what happens: that would fail as a network error.
        zvURI::Parts parts;
        zvURI::Parse(("http://localhost:" + std::to_string(s_TlsServer->Port())).c_str(), &parts);
        EXPECT_EQ(zvHttpCacheVerify::RESULT_NETWORK_ERROR, zvHttpCacheVerify::VerifyCache(m_Cache, &parts, 0, 432000));
    }

    // Over TLS a body past 16 KiB goes in chunks, one write call per chunk: hundreds of entries must
    // still reach the server once each, byte for byte, and the current ones come back verified.
    TEST_F(HttpCacheVerifyTest, HundredsOfEntriesOverHttps)
    {
        const int count = 800;
        const std::string host = Url(*s_TlsServer, true);
        size_t length = 0;
        for (int i = 0; i < count; ++i)
        {
            std::string name = "many" + std::to_string(i);
            // Every third entry holds a tag the server no longer has.
            std::string etag = "\"" + name + (i % 3 == 0 ? "-v0\"" : "-v1\"");
            Store(host + "//etag/" + name, etag.c_str());
            length += host.size() + 7 + name.size() + 1 + etag.size() + 1;
        }
        ASSERT_GT(length, 16384u * 2);
        ASSERT_EQ(zvHttpCacheVerify::RESULT_OK, Verify(host));
        std::string line = Last(*s_TlsServer);
        EXPECT_NE(std::string::npos, line.find("\"body_len\": " + std::to_string(length) + ",")) << line.substr(0, 300);
        EXPECT_NE(std::string::npos, line.find("\"chunks\": [16384, 16384, ")) << line.substr(0, 300);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(i % 3 != 0, Verified(host + "//etag/many" + std::to_string(i))) << i;
    }

    struct Body
    {
        std::string m_Text;
    };

    void CollectBody(zvHttpClient::HResponse, void* user_data, int, const void* data, uint32_t size)
    {
        Body* b = (Body*)user_data;
        if (!data && size == 0)
            b->m_Text.clear();
        else
            b->m_Text.append((const char*)data, size);
    }

    // The resource loader's road: download into the cache, then in a later run verify the whole cache
    // once and trust it: verified entries come from disc and nothing reaches the server.
    TEST_F(HttpCacheVerifyTest, TrustCacheAfterOneBatchVerification)
    {
        std::string stamp = std::to_string(zvTime::GetTime());
        std::vector<std::string> paths = { "/etag/x" + stamp, "/etag/y" + stamp, "/etag/z" + stamp };
        Body body;
        zvHttpClient::NewParams params;
        params.m_Userdata = &body;
        params.m_HttpContent = CollectBody;
        params.m_HttpCache = m_Cache;
        zvHttpClient::HClient client = zvHttpClient::New(&params, "127.0.0.1", s_Server->Port());
        ASSERT_TRUE(client);
        std::vector<std::string> bodies;
        for (const std::string& p : paths)
        {
            ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, p.c_str()));
            bodies.push_back(body.m_Text);
        }
        zvHttpClient::Delete(client);

        // A new run: the cache is read back from disc; z has changed on the server since.
        zvHttpCache::Close(m_Cache);
        zvHttpCache::NewParams cache_params;
        cache_params.m_Path = m_Path.c_str();
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Open(&cache_params, &m_Cache));
        params.m_HttpCache = m_Cache;
        client = zvHttpClient::New(&params, "127.0.0.1", s_Server->Port());
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, ("/__bump__/z" + stamp).c_str()));

        ASSERT_EQ(zvHttpCacheVerify::RESULT_OK, Verify(Url(*s_Server)));
        zvHttpCache::SetConsistencyPolicy(m_Cache, zvHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);

        size_t before = (size_t)s_Server->Requests();
        for (int i = 0; i < 2; ++i)
        {
            body.m_Text.clear();
            EXPECT_EQ(zvHttpClient::RESULT_NOT_200_OK, zvHttpClient::Get(client, paths[i].c_str()));
            EXPECT_EQ(bodies[i], body.m_Text);
        }
        EXPECT_EQ(before, (size_t)s_Server->Requests()) << "no request reached the server";
        zvHttpClient::Statistics stats;
        zvHttpClient::GetStatistics(client, &stats);
        EXPECT_EQ(2u, stats.m_DirectFromCache);

        // The changed one was not confirmed: it is fetched, with its old tag as the condition.
        ASSERT_EQ(zvHttpClient::RESULT_OK, zvHttpClient::Get(client, paths[2].c_str()));
        EXPECT_EQ(before + 1, (size_t)s_Server->Requests());
        EXPECT_NE(std::string::npos, Last(*s_Server).find("If-None-Match"));
        EXPECT_NE(bodies[2], body.m_Text);
        zvHttpClient::Delete(client);
    }
}
