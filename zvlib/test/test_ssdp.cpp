// SSDP against python3 peers (ssdp_oracle.py) and curl. Every test that opens sockets runs in a network
// namespace of its own (netns_test_util.h), so nothing reaches a real network.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_server_test_util.h"
#include "log_capture.h"
#include "net_test_util.h"
#include "netns_test_util.h"
#include "zvlib/ssdp.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

using namespace zvHttpServerTest;

static const char ORACLE[] = "/usr/bin/python3 " ZV_TEST_SOURCE_DIR "/ssdp_oracle.py ";

// One output block of the oracle: "<KIND> key=value ...", text, "END".
struct Block
{
    std::string                        m_Kind;
    std::map<std::string, std::string> m_Fields;
    std::string                        m_Text;
};

static std::vector<Block> ParseBlocks(const std::string& output)
{
    std::vector<Block> blocks;
    size_t pos = 0;
    while (pos < output.size())
    {
        size_t head_end = output.find('\n', pos);
        if (head_end == std::string::npos)
            break;
        std::string head = output.substr(pos, head_end - pos);
        size_t end = output.find("\nEND\n", head_end);
        if (head == "READY" || end == std::string::npos)
        {
            pos = head_end + 1;
            continue;
        }
        Block block;
        size_t space = head.find(' ');
        block.m_Kind = head.substr(0, space);
        while (space != std::string::npos)
        {
            size_t next = head.find(' ', space + 1);
            std::string field = head.substr(space + 1, next == std::string::npos ? std::string::npos : next - space - 1);
            size_t eq = field.find('=');
            if (eq != std::string::npos)
                block.m_Fields[field.substr(0, eq)] = field.substr(eq + 1);
            space = next;
        }
        block.m_Text = output.substr(head_end + 1, end - head_end - 1);
        blocks.push_back(block);
        pos = end + 5;
    }
    return blocks;
}

static std::vector<Block> Oracle(const std::string& args)
{
    return ParseBlocks(Capture(ORACLE + args));
}

static std::string HeaderOf(const std::string& text, const char* name)
{
    std::string key = std::string("\r\n") + name + ": ";
    size_t at = text.find(key);
    if (at == std::string::npos)
        return "";
    size_t begin = at + key.size();
    return text.substr(begin, text.find("\r\n", begin) - begin);
}

static const char DESCRIPTION[] = "<root><host>${HTTP-HOST}</host><id>engine</id></root>";

static zvSSDP::DeviceDesc MakeDevice(const char* id, const char* type)
{
    zvSSDP::DeviceDesc desc;
    memset(&desc, 0, sizeof(desc));
    desc.m_Id = id;
    desc.m_DeviceType = type;
    desc.m_DeviceDescription = DESCRIPTION;
    snprintf(desc.m_UDN, sizeof(desc.m_UDN), "uuid:%s-0123", id);
    return desc;
}

// An instance with the engine's settings, polled on a thread while outside peers talk to it.
struct Instance
{
    explicit Instance(bool announce = false, zvSocket::Address bind = zvSSDP::NewParams().m_BindAddress)
    {
        zvSSDP::NewParams params;
        params.m_MaxAge = 60;
        params.m_AnnounceInterval = 30;
        params.m_Announce = announce;
        params.m_BindAddress = bind;
        m_SSDP = 0;
        EXPECT_EQ(zvSSDP::RESULT_OK, zvSSDP::New(&params, &m_SSDP));
    }

    ~Instance()
    {
        m_Poller.Stop();
        if (m_SSDP)
            zvSSDP::Delete(m_SSDP);
    }

    void StartPolling()
    {
        m_Poller.Start([this] { zvSSDP::Update(m_SSDP, false); });
    }

    void StopPolling() { m_Poller.Stop(); }

    // Polls from this thread for a while (datagrams wait in the sockets meanwhile).
    void Pump(int milliseconds)
    {
        uint64_t end = zvNetTest::NowMicros() + (uint64_t)milliseconds * 1000;
        while (zvNetTest::NowMicros() < end)
        {
            zvSSDP::Update(m_SSDP, false);
            usleep(500);
        }
    }

    zvSSDP::HSSDP m_SSDP;
    Poller        m_Poller;
};

struct Discovered
{
    std::map<zvhash_t, uint64_t> m_Expires;
    static void Collect(void* context, const zvhash_t* id, zvSSDP::Device* device)
    {
        ((Discovered*)context)->m_Expires[*id] = device->m_Expires;
    }
};

static Discovered ListDiscovered(zvSSDP::HSSDP ssdp)
{
    Discovered d;
    zvSSDP::IterateDevicesInternal(ssdp, Discovered::Collect, &d);
    return d;
}

static int CountLines(LogCapture& log, const std::string& text)
{
    int n = 0;
    for (const std::string& line : log.Lines())
        n += line.find(text) != std::string::npos;
    return n;
}

TEST(SSDP, AnnounceIntervalAboveMaxAgeFails)
{
    LogCapture log;
    zvSSDP::NewParams params;
    EXPECT_EQ(1800u, params.m_MaxAge);
    EXPECT_EQ(900u, params.m_AnnounceInterval);
    EXPECT_EQ(1u, params.m_Announce);
    params.m_MaxAge = 60;
    params.m_AnnounceInterval = 61;
    zvSSDP::HSSDP ssdp = (zvSSDP::HSSDP)1;
    EXPECT_EQ(zvSSDP::RESULT_NETWORK_ERROR, zvSSDP::New(&params, &ssdp));
    EXPECT_EQ(nullptr, ssdp);
    EXPECT_TRUE(log.Contains("ERROR:ZVLIB: SSDP announceinterval must be less than maxage"));
}

TEST(SSDP, IntervalEqualToMaxAgeAndRegistrationLimits)
{
    NETNS_TEST([] {
        zvSSDP::NewParams params;
        params.m_MaxAge = 60;
        params.m_AnnounceInterval = 60;
        zvSSDP::HSSDP ssdp = 0;
        ASSERT_EQ(zvSSDP::RESULT_OK, zvSSDP::New(&params, &ssdp));

        std::vector<std::string> ids;
        for (int i = 0; i < 33; ++i)
            ids.push_back("device" + std::to_string(i));
        std::vector<zvSSDP::DeviceDesc> descs;
        for (const std::string& id : ids)
            descs.push_back(MakeDevice(id.c_str(), "urn:test:device:1"));
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(zvSSDP::RESULT_OK, zvSSDP::RegisterDevice(ssdp, &descs[i]));
        EXPECT_EQ(zvSSDP::RESULT_OUT_OF_RESOURCES, zvSSDP::RegisterDevice(ssdp, &descs[32]));
        EXPECT_EQ(zvSSDP::RESULT_ALREADY_REGISTERED, zvSSDP::RegisterDevice(ssdp, &descs[0]));
        EXPECT_EQ(zvSSDP::RESULT_NOT_REGISTERED, zvSSDP::DeregisterDevice(ssdp, "missing"));
        EXPECT_EQ(zvSSDP::RESULT_OK, zvSSDP::DeregisterDevice(ssdp, "device0"));
        EXPECT_EQ(zvSSDP::RESULT_NOT_REGISTERED, zvSSDP::DeregisterDevice(ssdp, "device0"));
        zvSSDP::Delete(ssdp); // frees the 31 still registered
    });
}

TEST(SSDP, SearchAnswerPointsAtDescription)
{
    NETNS_TEST([] {
        Instance instance;
        zvSSDP::DeviceDesc desc = MakeDevice("engine", "upnp:rootdevice");
        ASSERT_EQ(zvSSDP::RESULT_OK, zvSSDP::RegisterDevice(instance.m_SSDP, &desc));
        instance.StartPolling();
        std::vector<Block> blocks = Oracle("search --st upnp:rootdevice --mx 1 --fetch");
        instance.StopPolling();

        ASSERT_EQ(2u, blocks.size());
        const std::string& answer = blocks[0].m_Text;
        EXPECT_EQ("ANSWER", blocks[0].m_Kind);
        EXPECT_EQ("127.0.0.1", blocks[0].m_Fields["from"]);
        EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\n")) << answer;
        EXPECT_EQ("max-age=60", HeaderOf(answer, "CACHE-CONTROL")) << answer;
        EXPECT_EQ("upnp:rootdevice", HeaderOf(answer, "ST")) << answer;
        EXPECT_EQ("uuid:engine-0123::upnp:rootdevice", HeaderOf(answer, "USN")) << answer;
        EXPECT_NE(std::string::npos, answer.find("\r\nEXT:\r\n")) << answer;
        std::string location = HeaderOf(answer, "LOCATION");
        EXPECT_EQ(0u, location.find("http://127.0.0.1:")) << location;
        EXPECT_EQ("/engine", location.substr(location.rfind('/'))) << location;

        EXPECT_EQ("FETCH", blocks[1].m_Kind);
        EXPECT_EQ("200", blocks[1].m_Fields["status"]);
        EXPECT_EQ("<root><host>127.0.0.1</host><id>engine</id></root>", blocks[1].m_Text);
    });
}

// Which search targets are answered; the all-devices target matches only a device of that very type.
struct TargetCase
{
    const char* m_Args;
    int         m_Answers;
    const char* m_Log;
};

TEST(SSDP, SearchTargets)
{
    NETNS_TEST([] {
        static const TargetCase kCases[] = {
            { "--st urn:test:a", 2, 0 }, // both devices of that type, one answer each
            { "--st urn:test:b", 1, 0 },
            { "--st ssdp:all", 0, 0 },
            { "--st urn:test:none", 0, 0 },
            { "", 0, "Malformed search package. Missing ST header" },
        };
        Instance instance;
        zvSSDP::DeviceDesc a1 = MakeDevice("a1", "urn:test:a");
        zvSSDP::DeviceDesc a2 = MakeDevice("a2", "urn:test:a");
        zvSSDP::DeviceDesc b = MakeDevice("b", "urn:test:b");
        zvSSDP::RegisterDevice(instance.m_SSDP, &a1);
        zvSSDP::RegisterDevice(instance.m_SSDP, &a2);
        zvSSDP::RegisterDevice(instance.m_SSDP, &b);
        for (const TargetCase& c : kCases)
        {
            LogCapture log;
            instance.StartPolling();
            std::vector<Block> blocks =
                Oracle(std::string("search --timeout ") + (c.m_Answers ? "2" : "0.5") + " --expect 2 " + c.m_Args);
            instance.StopPolling();
            EXPECT_EQ((size_t)c.m_Answers, blocks.size()) << c.m_Args;
            if (c.m_Log)
            {
                EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Args;
            }
        }
    });
}

TEST(SSDP, AnswersAreSpreadOverMX)
{
    NETNS_TEST([] {
        Instance instance;
        zvSSDP::DeviceDesc desc = MakeDevice("engine", "upnp:rootdevice");
        zvSSDP::RegisterDevice(instance.m_SSDP, &desc);
        instance.StartPolling();
        std::vector<Block> spread = Oracle("search --st upnp:rootdevice --mx 1 --count 8 --timeout 3");
        std::vector<Block> at_once = Oracle("search --st upnp:rootdevice --mx none --count 4 --timeout 3");
        instance.StopPolling();

        ASSERT_EQ(8u, spread.size());
        double latest = 0;
        for (const Block& b : spread)
        {
            double delay = atof(b.m_Fields.at("delay").c_str());
            EXPECT_LT(delay, 1.3);
            latest = delay > latest ? delay : latest;
        }
        EXPECT_GT(latest, 0.1) << "eight answers all within 100 ms: MX is not honoured";
        ASSERT_EQ(4u, at_once.size());
        for (const Block& b : at_once)
            EXPECT_LT(atof(b.m_Fields.at("delay").c_str()), 0.3);
    });
}

// Senders off our subnets are not answered; the same search from this machine is.
TEST(SSDP, OnlySendersOnOurSubnetsAreAnswered)
{
    NETNS_TEST([] {
        Instance instance;
        zvSSDP::DeviceDesc desc = MakeDevice("engine", "upnp:rootdevice");
        zvSSDP::RegisterDevice(instance.m_SSDP, &desc);
        instance.Pump(20);
        struct
        {
            const char* m_Source;
            bool        m_Answered;
        } kCases[] = { { "127.0.0.5", true }, { "203.0.113.9", false } };
        for (const auto& c : kCases)
        {
            LogCapture log;
            Capture(std::string(ORACLE) + "spoof --st upnp:rootdevice --src " + c.m_Source);
            instance.Pump(200);
            EXPECT_TRUE(log.Contains(std::string("Multicast SSDP message from ") + c.m_Source)) << zvNetTest::Joined(log);
            EXPECT_EQ(c.m_Answered, log.Contains("Sending search response: uuid:engine-0123")) << c.m_Source;
            EXPECT_EQ(!c.m_Answered, log.Contains("is not from one of our subnets; not answered")) << c.m_Source;
        }
    });
}

// NOTIFY messages from a peer add, renew and remove discovered devices.
struct NotifyCase
{
    const char* m_Args;
    const char* m_USN;
    bool        m_Known;     // afterwards
    uint32_t    m_ExpiresIn; // seconds, when known
};

TEST(SSDP, NotifyAddsAndRemovesDiscoveredDevices)
{
    NETNS_TEST([] {
        static const NotifyCase kCases[] = {
            { "--nts alive --max-age 120", "uuid:peer-1::upnp:rootdevice", true, 120 },
            { "--nts alive", "uuid:peer-2::upnp:rootdevice", true, 1800 },
            { "--nts alive --max-age 500", "uuid:peer-1::upnp:rootdevice", true, 500 }, // renewed
            { "--nts byebye", "uuid:peer-1::upnp:rootdevice", false, 0 },
            { "--nts byebye", "uuid:never-seen", false, 0 },
        };
        Instance instance;
        instance.Pump(20);
        for (const NotifyCase& c : kCases)
        {
            Capture(std::string(ORACLE) + "notify " + c.m_Args + " --usn " + c.m_USN);
            instance.Pump(100);
            Discovered d = ListDiscovered(instance.m_SSDP);
            zvhash_t id = zvHashString64(c.m_USN);
            ASSERT_EQ(c.m_Known, d.m_Expires.count(id) == 1) << c.m_Args << " " << c.m_USN;
            if (c.m_Known)
            {
                int64_t left = (int64_t)(d.m_Expires[id] - zvTime::GetTime());
                EXPECT_GT(left, (int64_t)(c.m_ExpiresIn - 2) * 1000000) << c.m_Args;
                EXPECT_LE(left, (int64_t)c.m_ExpiresIn * 1000000) << c.m_Args;
            }
        }
        EXPECT_EQ(1u, ListDiscovered(instance.m_SSDP).m_Expires.size());
        zvSSDP::ClearDiscovered(instance.m_SSDP);
        EXPECT_EQ(0u, ListDiscovered(instance.m_SSDP).m_Expires.size());
    });
}

TEST(SSDP, MalformedNotifies)
{
    NETNS_TEST([] {
        Instance instance;
        instance.Pump(20);
        LogCapture log;
        // 70 header names before the USN: only the first 64 names are kept, so the USN is lost.
        Capture(std::string(ORACLE) + "notify --usn uuid:late --extra 70");
        Capture(std::string(ORACLE) + "notify --usn uuid:early --extra 70 --usn-first");
        Capture(std::string(ORACLE) + "notify --usn uuid:none --no-usn");
        instance.Pump(150);
        Discovered d = ListDiscovered(instance.m_SSDP);
        EXPECT_EQ(1u, d.m_Expires.size());
        EXPECT_EQ(1u, d.m_Expires.count(zvHashString64("uuid:early")));
        EXPECT_EQ(2, CountLines(log, "Missing USN header.")) << zvNetTest::Joined(log);

        // A datagram that is no request at all.
        zvSocket::Socket s = -1;
        zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_DGRAM, zvSocket::PROTOCOL_UDP, &s);
        zvSocket::SetMulticastIf(s, zvNetTest::Loopback4());
        int sent = 0;
        zvSocket::SendTo(s, "garbage", 7, &sent, zvSocket::AddressFromIPString("239.255.255.250"), 1900);
        zvSocket::Delete(s);
        instance.Pump(100);
        EXPECT_TRUE(log.Contains("WARNING:ZVLIB: Malformed message from 127.0.0.1:")) << zvNetTest::Joined(log);
    });
}

TEST(SSDP, DiscoveredTableHolds1024)
{
    NETNS_TEST([] {
        Instance instance;
        instance.Pump(20);
        LogCapture log;
        instance.StartPolling();
        Capture(std::string(ORACLE) + "notify --usn uuid:many --count 1030 --max-age 100 --pace 0.005");
        usleep(200000);
        instance.StopPolling();
        Discovered d = ListDiscovered(instance.m_SSDP);
        EXPECT_EQ(1024u, d.m_Expires.size());
        EXPECT_EQ(6, CountLines(log, "Out of SSDP entries. Ignoring message"));

        // Known devices are still renewed.
        Capture(std::string(ORACLE) + "notify --usn uuid:many-0 --max-age 900");
        instance.Pump(100);
        d = ListDiscovered(instance.m_SSDP);
        int64_t left = (int64_t)(d.m_Expires[zvHashString64("uuid:many-0")] - zvTime::GetTime());
        EXPECT_GT(left, 800 * 1000000ll);
    });
}

// A peer that listens on the group sees our announcements and the byebye of a deregistered device.
TEST(SSDP, AnnounceAndDeregisterByebye)
{
    NETNS_TEST([] {
        for (bool announce : { true, false })
        {
            char path[] = "/tmp/zv_ssdp_listen_XXXXXX";
            int fd = mkstemp(path);
            close(fd);
            zvNetTest::Child listener;
            ASSERT_TRUE(listener.Start({ "/usr/bin/python3", ZV_TEST_SOURCE_DIR "/ssdp_oracle.py", "listen", "--timeout",
                                         "8", "--until", "ssdp:byebye" },
                                       path));
            for (int i = 0; i < 300 && Capture(std::string("cat ") + path).find("READY") == std::string::npos; ++i)
                usleep(10000);

            Instance instance(announce);
            zvSSDP::DeviceDesc desc = MakeDevice("engine", "upnp:rootdevice");
            zvSSDP::RegisterDevice(instance.m_SSDP, &desc);
            instance.Pump(300);
            EXPECT_EQ(zvSSDP::RESULT_OK, zvSSDP::DeregisterDevice(instance.m_SSDP, "engine"));
            int status = 0;
            for (int i = 0; i < 300 && waitpid(listener.Pid(), &status, WNOHANG) == 0; ++i)
                usleep(10000);

            std::vector<Block> blocks = ParseBlocks(Capture(std::string("cat ") + path));
            unlink(path);
            std::vector<std::string> kinds;
            for (const Block& b : blocks)
            {
                EXPECT_EQ("uuid:engine-0123::upnp:rootdevice", HeaderOf(b.m_Text, "USN"));
                EXPECT_EQ("upnp:rootdevice", HeaderOf(b.m_Text, "NT"));
                kinds.push_back(HeaderOf(b.m_Text, "NTS"));
                if (kinds.back() == "ssdp:alive")
                {
                    EXPECT_EQ("max-age=60", HeaderOf(b.m_Text, "CACHE-CONTROL"));
                    EXPECT_EQ(0u, HeaderOf(b.m_Text, "LOCATION").find("http://127.0.0.1:"));
                }
            }
            std::vector<std::string> expect;
            if (announce)
                expect.push_back("ssdp:alive"); // once: the next one is due after the interval
            expect.push_back("ssdp:byebye");
            EXPECT_EQ(expect, kinds) << "announce " << announce;
        }
    });
}

// The description server's port, as a search answer's LOCATION gives it.
static std::string DescriptionPort(Instance* instance)
{
    instance->StartPolling();
    std::vector<Block> blocks = Oracle("search --st upnp:rootdevice");
    instance->StopPolling();
    if (blocks.empty())
        return "";
    std::string location = HeaderOf(blocks[0].m_Text, "LOCATION");
    size_t colon = location.rfind(':');
    return location.substr(colon + 1, location.rfind('/') - colon - 1);
}

TEST(SSDP, DescriptionServer)
{
    NETNS_TEST([] {
        Instance instance;
        zvSSDP::DeviceDesc desc = MakeDevice("engine", "upnp:rootdevice");
        zvSSDP::RegisterDevice(instance.m_SSDP, &desc);
        std::string port = DescriptionPort(&instance);
        ASSERT_FALSE(port.empty());
        std::string base = "http://127.0.0.1:" + port;

        instance.StartPolling();
        std::string body = Curl("-H 'Host: editor.example:4000' " + base + "/engine");
        std::string hostile = Curl("-H 'Host: a</host><x>' " + base + "/engine");
        std::string missing = Curl("-i " + base + "/other");
        instance.StopPolling();
        EXPECT_EQ("<root><host>editor.example</host><id>engine</id></root>", body);
        EXPECT_EQ("<root><host></host><id>engine</id></root>", hostile);
        EXPECT_NE(std::string::npos, missing.find("HTTP/1.1 404 Not Found")) << missing;
        EXPECT_NE(std::string::npos, missing.find("Device not found")) << missing;

        // A resource without any "/".
        zvSocket::Socket s = RawConnect((uint16_t)atoi(port.c_str()));
        RawSend(s, "GET engine HTTP/1.1\r\n\r\n");
        std::string text = PumpUntil([&] { zvSSDP::Update(instance.m_SSDP, false); }, s, ResponseDone);
        zvSocket::Delete(s);
        EXPECT_EQ(0u, text.find("HTTP/1.1 400 Bad Request\r\n")) << text;
        EXPECT_NE(std::string::npos, text.find("7\r\nBad URL\r\n")) << text;
    });
}

TEST(SSDP, InterfacesComeAndGo)
{
    NETNS_TEST([] {
        LogCapture log;
        Instance instance(true);
        zvSSDP::DeviceDesc desc = MakeDevice("engine", "upnp:rootdevice");
        zvSSDP::RegisterDevice(instance.m_SSDP, &desc);
        instance.Pump(20);
        EXPECT_TRUE(log.Contains("INFO:ZVLIB: SSDP: Started on address 127.0.0.1")) << zvNetTest::Joined(log);
        EXPECT_EQ(1, CountLines(log, "SSDP Announcing 'engine' on interface lo"));

        ASSERT_EQ(0, system("ip addr add 127.0.0.2/8 dev lo"));
        for (int i = 0; i < 50 && !log.Contains("SSDP: Started on address 127.0.0.2"); ++i)
            instance.Pump(100);
        EXPECT_TRUE(log.Contains("SSDP: Started on address 127.0.0.2"));
        instance.Pump(20);
        EXPECT_EQ(2, CountLines(log, "SSDP Announcing 'engine' on interface lo")); // at once on the new one

        ASSERT_EQ(0, system("ip addr del 127.0.0.2/8 dev lo"));
        for (int i = 0; i < 50 && !log.Contains("SSDP: Done on address 127.0.0.2"); ++i)
            instance.Pump(100);
        EXPECT_TRUE(log.Contains("INFO:ZVLIB: SSDP: Done on address 127.0.0.2"));
        EXPECT_FALSE(log.Contains("SSDP: Done on address 127.0.0.1"));
    });
}

TEST(SSDP, BindAddressRestrictsInterfaces)
{
    NETNS_TEST([] {
        ASSERT_EQ(0, system("ip addr add 127.0.0.2/8 dev lo"));
        LogCapture log;
        Instance instance(true, zvSocket::AddressFromIPString("127.0.0.2"));
        zvSSDP::DeviceDesc desc = MakeDevice("engine", "upnp:rootdevice");
        zvSSDP::RegisterDevice(instance.m_SSDP, &desc);
        instance.Pump(20);
        EXPECT_TRUE(log.Contains("SSDP: Started on address 127.0.0.2")) << zvNetTest::Joined(log);
        EXPECT_FALSE(log.Contains("SSDP: Started on address 127.0.0.1")) << zvNetTest::Joined(log);

        // The description server listens on that address alone.
        instance.StartPolling();
        std::vector<Block> blocks = Oracle("search --st upnp:rootdevice");
        instance.StopPolling();
        ASSERT_EQ(1u, blocks.size());
        std::string location = HeaderOf(blocks[0].m_Text, "LOCATION");
        EXPECT_EQ(0u, location.find("http://127.0.0.2:")) << location;
        std::string port = location.substr(17, location.rfind('/') - 17);
        instance.StartPolling();
        int on_other = -1;
        Curl("http://127.0.0.1:" + port + "/engine", &on_other);
        std::string body = Curl(location);
        instance.StopPolling();
        EXPECT_NE(0, on_other);
        EXPECT_EQ("<root><host>127.0.0.2</host><id>engine</id></root>", body);
    });
}
