// DNS resolution against resolvers the test runs itself on loopback addresses: dnsmasq with fixed
// answers on 127.0.0.2, and a UDP socket that never answers. The channels read the test's own resolver
// configuration, never the machine's.
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net_test_util.h"
#include "test_util.h"
#include "zvlib/dns.h"
#include "zvlib/socket.h"

// Shared by the whole suite: created in SetUpTestSuite and deleted in TearDownTestSuite. g_Dnsmasq
// stays null when the program is not installed, and that is what the tests check before relying on
// it.
static zvTest::TempDir* g_Dir = 0;
static uint16_t g_DnsmasqPort = 0;
static zvNetTest::Child* g_Dnsmasq = 0;

static zvSocket::Address Address4(const char* text)
{
    zvSocket::Address a;
    a.m_family = zvSocket::DOMAIN_IPV4;
    // An IPv4 address occupies element 3 of m_address, while an IPv6 address fills the array from
    // its start. inet_pton writes network byte order in both cases.
    inet_pton(AF_INET, text, &a.m_address[3]);
    return a;
}

static zvSocket::Address Address6(const char* text)
{
    zvSocket::Address a;
    a.m_family = zvSocket::DOMAIN_IPV6;
    inet_pton(AF_INET6, text, a.m_address);
    return a;
}

// A UDP socket bound on a loopback address that reads nothing and answers nothing.
struct SilentResolver
{
    // Port 0 lets the kernel choose a free port, which GetName then reads back. The socket has to
    // stay bound: a query to a closed port can be refused at once, whereas here it is simply
    // queued and the resolver is left waiting.
    SilentResolver()
    {
        zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_DGRAM, zvSocket::PROTOCOL_UDP, &m_Socket);
        zvSocket::Bind(m_Socket, Address4("127.0.0.3"), 0);
        zvSocket::Address bound;
        zvSocket::GetName(m_Socket, &bound, &m_Port);
    }
    ~SilentResolver() { zvSocket::Delete(m_Socket); }
    // Gives the "address:port" form that Open expects for its fallback list.
    std::string Servers() const { return "127.0.0.3:" + std::to_string(m_Port); }
    zvSocket::Socket m_Socket = -1;
    uint16_t m_Port = 0;
};

// Binds to port 0, notes what the kernel picked and closes the socket again. It must be closed
// before returning, or dnsmasq could not bind the same port.
static uint16_t FreeUdpPort(const char* address)
{
    zvSocket::Socket s = -1;
    zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_DGRAM, zvSocket::PROTOCOL_UDP, &s);
    zvSocket::Bind(s, Address4(address), 0);
    zvSocket::Address bound;
    uint16_t port = 0;
    zvSocket::GetName(s, &bound, &port);
    zvSocket::Delete(s);
    return port;
}

// Finds out by trying to bind the port itself. Only RESULT_ADDRINUSE counts as taken; any other
// outcome, a different error included, reads as not taken. The probe is deleted at once so that it
// does not hold the port against dnsmasq.
static bool UdpPortTaken(const char* address, uint16_t port)
{
    zvSocket::Socket s = -1;
    zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_DGRAM, zvSocket::PROTOCOL_UDP, &s);
    bool taken = zvSocket::Bind(s, Address4(address), port) == zvSocket::RESULT_ADDRINUSE;
    zvSocket::Delete(s);
    return taken;
}

class DNSTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_Dir = new zvTest::TempDir("zvdns");
        ASSERT_FALSE(g_Dir->Path().empty());
        // Only a local stub on the default port: every channel uses the fallback list instead.
        g_Dir->Write("resolv-stub.conf", "nameserver 127.0.0.1\n");
        g_Dir->Write("resolv-empty.conf", "");
        // The options ask for a single try of one second, so a look-up against this unused address
        // can end by itself within the 1.5 s limit that the fallback test gives it.
        g_Dir->Write("resolv-other.conf", "nameserver 127.0.0.9\noptions timeout:1 attempts:1\n");
        // Sends one hand-built A query and prints the addresses in reply order. The reply repeats
        // the question, so its records start at the length of the query: for "two.example" that is
        // 12 header bytes, 13 for the name and 4 for type and class, hence offset 29. A record
        // name ends in a zero byte or a two-byte compression pointer, marked by its two top bits.
        // With a pointer, an A record takes 2 + 10 + 4 = 16 bytes and the next one starts at 45.
        g_Dir->Write("ask_a.py",
                     "import socket, struct, sys\n"
                     "name, port = sys.argv[1], int(sys.argv[2])\n"
                     "labels = b''.join(bytes([len(p)]) + p.encode() for p in name.split('.'))\n"
                     "query = struct.pack('>HHHHHH', 0x1234, 0x0100, 1, 0, 0, 0) + labels + b'\\0' + struct.pack('>HH', 1, 1)\n"
                     "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                     "s.settimeout(2)\n"
                     "s.sendto(query, ('127.0.0.2', port))\n"
                     "reply = s.recv(4096)\n"
                     "count = struct.unpack('>H', reply[6:8])[0]\n"
                     "i = len(query)\n"
                     "for _ in range(count):\n"
                     "    while reply[i] and reply[i] & 0xc0 != 0xc0:\n"
                     "        i += reply[i] + 1\n"
                     "    i += 2 if reply[i] else 1\n"
                     "    rtype, rclass, ttl, length = struct.unpack('>HHIH', reply[i:i + 10])\n"
                     "    i += 10\n"
                     "    if rtype == 1:\n"
                     "        print(socket.inet_ntoa(reply[i:i + 4]))\n"
                     "    i += length\n");

        // Leaves g_Dnsmasq null but is no failure: tests that use only literals or the silent
        // resolver can still run.
        if (access("/usr/sbin/dnsmasq", X_OK) != 0)
            return;
        // A port picked by the kernel needs no root rights and does not collide with a name server
        // on port 53.
        g_DnsmasqPort = FreeUdpPort("127.0.0.2");
        // -k keeps dnsmasq in the foreground, so the started child is the server itself.
        // --no-resolv and --no-hosts limit it to the records listed here. The two --address
        // entries give two.example two A records, and --local makes names under "invalid" end in
        // NXDOMAIN; other unknown names have no upstream server and are refused.
        std::vector<std::string> args = {
                           "/usr/sbin/dnsmasq", "-k", "--no-resolv", "--no-hosts", "--bind-interfaces",
                           "--listen-address=127.0.0.2", "--port=" + std::to_string(g_DnsmasqPort),
                           "--pid-file=" + *g_Dir / "dnsmasq.pid", "--log-facility=" + *g_Dir / "dnsmasq.log",
                           "--host-record=test.example,127.0.0.5",
                           "--address=/two.example/127.0.0.7", "--address=/two.example/127.0.0.8",
                           "--host-record=both.test.example,127.0.0.6,fd00::6",
                           "--host-record=six.test.example,fd00::7",
                           "--local=/invalid/" };
        if (geteuid() == 0)
        {
            // Stay root rather than drop to "nobody", who could not write into the test's directory.
            args.push_back("-u");
            args.push_back("root");
        }
        g_Dnsmasq = new zvNetTest::Child;
        // The server may need a moment to bind its port. The loop below looks every 20 ms for
        // about 5 s at most and does not report running out; OpenDnsmasq then fails when no answer
        // comes.
        g_Dnsmasq->Start(args);
        // Ready once its UDP port is taken.
        for (int i = 0; i < 250 && !UdpPortTaken("127.0.0.2", g_DnsmasqPort); ++i)
            usleep(20000);
    }

    static void TearDownTestSuite()
    {
        // The server goes before the directory because its pid and log files are in there.
        delete g_Dnsmasq;
        g_Dnsmasq = 0;
        delete g_Dir;
        g_Dir = 0;
    }

    // Also runs after a test that stopped half-way. The channel goes before Finalize, and
    // m_Initialized keeps Finalize from being called without a successful Initialize.
    void TearDown() override
    {
        zvDNS::DeleteChannel(m_Channel);
        if (m_Initialized)
            zvDNS::Finalize();
    }

    // Initialises the process settings with the given resolver configuration and fallback servers and
    // opens a channel.
    void Open(const char* resolv_conf, const std::string& fallback)
    {
        zvDNS::InitializeParams params;
        // Kept in a named string because params holds only a pointer to its characters, which must
        // stay valid through Initialize.
        std::string conf = *g_Dir / resolv_conf;
        params.m_ResolvConfPath = conf.c_str();
        params.m_FallbackServers = fallback.c_str();
        ASSERT_EQ(zvDNS::RESULT_OK, zvDNS::Initialize(params));
        // Set before the channel is opened, so that TearDown still finalizes when NewChannel
        // fails.
        m_Initialized = true;
        ASSERT_EQ(zvDNS::RESULT_OK, zvDNS::NewChannel(&m_Channel));
        ASSERT_NE(nullptr, m_Channel);
    }

    // Opens a channel on the test's dnsmasq and waits until it answers.
    void OpenDnsmasq(const char* resolv_conf = "resolv-stub.conf")
    {
        if (!g_Dnsmasq)
            GTEST_SKIP() << "dnsmasq is not installed";
        Open(resolv_conf, "127.0.0.2:" + std::to_string(g_DnsmasqPort));
        zvSocket::Address a;
        // A taken port does not yet prove that the server answers, so a real look-up is repeated.
        // Time limits are in microseconds: 100 tries of at most 0.2 s with 20 ms between them give
        // up after about 22 s.
        for (int i = 0; i < 100; ++i)
        {
            if (zvDNS::GetHostByName("test.example", &a, m_Channel, 200000, true, false) == zvDNS::RESULT_OK)
                return;
            usleep(20000);
        }
        FAIL() << "dnsmasq on 127.0.0.2:" << g_DnsmasqPort << " does not answer";
    }

    bool m_Initialized = false;
    zvDNS::HChannel m_Channel = 0;
};

// One look-up and its outcome. The two flags are the address families the caller accepts. m_Answer
// may be null only when m_Expect is not RESULT_OK, because ExpectCases searches it for a colon.
struct NameCase
{
    const char* m_Name;
    bool m_Ipv4, m_Ipv6;
    zvDNS::Result m_Expect;
    const char* m_Answer; // text of the expected address when found
};

static void ExpectCases(zvDNS::HChannel channel, const NameCase* cases, size_t count, int timeout)
{
    for (size_t i = 0; i < count; ++i)
    {
        const NameCase& c = cases[i];
        SCOPED_TRACE(std::string(c.m_Name) + (c.m_Ipv4 ? " v4" : "") + (c.m_Ipv6 ? " v6" : ""));
        zvSocket::Address a;
        // A known starting value, so that a failed look-up that wrote to the address can be
        // noticed.
        a.m_family = zvSocket::DOMAIN_UNKNOWN;
        EXPECT_EQ(c.m_Expect, zvDNS::GetHostByName(c.m_Name, &a, channel, timeout, c.m_Ipv4, c.m_Ipv6));
        if (c.m_Expect != zvDNS::RESULT_OK)
        {
            EXPECT_EQ(zvSocket::DOMAIN_UNKNOWN, a.m_family); // untouched on failure
            // Must leave here: failure rows have no answer text to parse.
            continue;
        }
        // A colon occurs in IPv6 text but not in dotted IPv4 text, so it decides which parser to
        // use.
        zvSocket::Address expect = strchr(c.m_Answer, ':') ? Address6(c.m_Answer) : Address4(c.m_Answer);
        EXPECT_EQ(expect.m_family, a.m_family);
        // The string belongs to the caller and is freed below. It serves the failure message only;
        // the check itself compares the addresses.
        char* text = zvSocket::AddressToIPString(a);
        EXPECT_TRUE(expect == a) << (text ? text : "(null)");
        free(text);
    }
}

TEST_F(DNSTest, LiteralsAndLocalhostNeedNoServer)
{
    // The only server never answers: a look-up that waited for any server would time out.
    SilentResolver silent;
    Open("resolv-stub.conf", silent.Servers());
    // A literal of a family that was not asked for is reported as not found, and that too must
    // happen without asking the server.
    static const NameCase kCases[] = {
        { "127.0.0.1", true, false, zvDNS::RESULT_OK, "127.0.0.1" },
        { "192.0.2.77", true, true, zvDNS::RESULT_OK, "192.0.2.77" },
        { "::1", false, true, zvDNS::RESULT_OK, "::1" },
        { "fd00::1234", true, true, zvDNS::RESULT_OK, "fd00::1234" },
        { "127.0.0.1", false, true, zvDNS::RESULT_HOST_NOT_FOUND, 0 },
        { "::1", true, false, zvDNS::RESULT_HOST_NOT_FOUND, 0 },
        { "localhost", true, false, zvDNS::RESULT_OK, "127.0.0.1" }, // from the hosts file
        { "localhost", true, true, zvDNS::RESULT_OK, "127.0.0.1" },
    };
    uint64_t start = zvNetTest::NowMicros();
    ExpectCases(m_Channel, kCases, sizeof(kCases) / sizeof(kCases[0]), 2000000);
    // The bound covers the whole table. One look-up that waited out its 2 s limit on the silent
    // server would already break it.
    EXPECT_LT(zvNetTest::NowMicros() - start, 1000000u);
}

TEST_F(DNSTest, NamesFromTheServer)
{
    OpenDnsmasq();
    // A name that exists without a record of the requested family, such as six.test.example for
    // IPv4, gives the same result as a name that does not exist.
    static const NameCase kCases[] = {
        { "test.example", true, true, zvDNS::RESULT_OK, "127.0.0.5" },
        { "both.test.example", true, true, zvDNS::RESULT_OK, "127.0.0.6" }, // IPv4 wins over IPv6
        { "both.test.example", false, true, zvDNS::RESULT_OK, "fd00::6" },
        { "both.test.example", true, false, zvDNS::RESULT_OK, "127.0.0.6" },
        { "six.test.example", false, true, zvDNS::RESULT_OK, "fd00::7" },
        { "six.test.example", true, false, zvDNS::RESULT_HOST_NOT_FOUND, 0 },
        { "nothing.invalid", true, true, zvDNS::RESULT_HOST_NOT_FOUND, 0 },  // NXDOMAIN
        { "unknown.example", true, true, zvDNS::RESULT_HOST_NOT_FOUND, 0 },  // REFUSED
    };
    ExpectCases(m_Channel, kCases, sizeof(kCases) / sizeof(kCases[0]), 5000000);
}

// The A records the test's dnsmasq gives for `name`, in the order of its answer, asked with a query of
// python3's own making.
static std::vector<std::string> AskDnsmasqForA(const char* name)
{
    std::vector<std::string> answers;
    std::string command = "/usr/bin/python3 " + *g_Dir / "ask_a.py" + " " + name + " " + std::to_string(g_DnsmasqPort);
    FILE* f = popen(command.c_str(), "r");
    // popen runs the command through a shell, so a missing python3 does not end up here but as an
    // empty list, which the caller's count check catches.
    if (!f)
        return answers;
    char line[64];
    while (fgets(line, sizeof(line), f))
    {
        // strcspn gives the index of the newline, or of the terminator if there is none, so a last
        // line without a newline stays whole.
        line[strcspn(line, "\n")] = 0;
        answers.push_back(line);
    }
    pclose(f);
    return answers;
}

TEST_F(DNSTest, OneFamilyTakesTheLastIPv4Answer)
{
    OpenDnsmasq();
    // The order is asked for rather than assumed. The comparison depends on dnsmasq giving both
    // addresses in the same order to this query and to the look-up below.
    std::vector<std::string> answers = AskDnsmasqForA("two.example");
    ASSERT_EQ(2u, answers.size());
    zvSocket::Address a;
    ASSERT_EQ(zvDNS::RESULT_OK, zvDNS::GetHostByName("two.example", &a, m_Channel, 5000000, true, false));
    char* text = zvSocket::AddressToIPString(a);
    EXPECT_EQ(answers.back(), text);
    free(text);
}

TEST_F(DNSTest, FallbackServersReplaceALocalStubOrAnEmptyList)
{
    struct Case
    {
        const char* m_Conf;
        zvDNS::Result m_Expect;
    };
    static const Case kCases[] = {
        { "resolv-stub.conf", zvDNS::RESULT_OK },              // only 127.0.0.1: the fallback is used
        { "resolv-empty.conf", zvDNS::RESULT_OK },             // no server: the fallback is used
        { "resolv-other.conf", zvDNS::RESULT_HOST_NOT_FOUND }, // a real list stays (nobody on 127.0.0.9)
    };
    if (!g_Dnsmasq)
        GTEST_SKIP() << "dnsmasq is not installed";
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.m_Conf);
        Open(c.m_Conf, "127.0.0.2:" + std::to_string(g_DnsmasqPort));
        zvSocket::Address a;
        // The limit leaves room for the one-second try that resolv-other.conf asks for. A result
        // of RESULT_OK in that row would mean the fallback had replaced a configured server.
        EXPECT_EQ(c.m_Expect, zvDNS::GetHostByName("test.example", &a, m_Channel, 1500000, true, false));
        // The configuration path is handed over in Initialize, so each row needs a full shutdown
        // and a new start. Both members are reset so that neither the next Open nor TearDown works
        // with a channel already deleted.
        zvDNS::DeleteChannel(m_Channel);
        m_Channel = 0;
        zvDNS::Finalize();
        m_Initialized = false;
    }
}

TEST_F(DNSTest, SilentServerRunsIntoTheTimeLimit)
{
    SilentResolver silent;
    Open("resolv-stub.conf", silent.Servers());
    zvSocket::Address a;
    uint64_t start = zvNetTest::NowMicros();
    // Running out of time has no result code of its own; it is reported like an unknown name.
    EXPECT_EQ(zvDNS::RESULT_HOST_NOT_FOUND, zvDNS::GetHostByName("test.example", &a, m_Channel, 300000, true, true));
    uint64_t elapsed = zvNetTest::NowMicros() - start;
    // The lower bound sits 50 ms under the 300 ms limit to allow for timer differences; the upper
    // one is wide enough for a loaded machine.
    EXPECT_GE(elapsed, 250000u);
    EXPECT_LT(elapsed, 5000000u);

    // The channel stays usable for the next look-up.
    EXPECT_EQ(zvDNS::RESULT_OK, zvDNS::GetHostByName("127.0.0.1", &a, m_Channel, 300000, true, true));
}

TEST_F(DNSTest, StopFromAnotherThreadCancels)
{
    SilentResolver silent;
    Open("resolv-stub.conf", silent.Servers());
    zvSocket::Address a;
    // A stop is seen within one poll interval (50 ms), so the look-up ends within 100 ms of it. A loaded
    // machine may stall a thread now and then: the best of a few tries must make it.
    uint64_t best = UINT64_MAX;
    // Ends with the first try under 100 ms, so a quick machine goes through the loop once.
    for (int attempt = 0; attempt < 3 && best >= 100000; ++attempt)
    {
        // A stop lasts for the life of the channel, so each try needs a new one.
        zvDNS::HChannel channel = 0;
        ASSERT_EQ(zvDNS::RESULT_OK, zvDNS::NewChannel(&channel));
        // Written by the stopper thread and read by this one, hence atomic.
        std::atomic<uint64_t> stopped_at{ 0 };
        std::thread stopper([&] {
            // Gives the look-up 150 ms to be under way, so that the stop meets it while it waits.
            usleep(150000);
            stopped_at = zvNetTest::NowMicros();
            zvDNS::StopChannel(channel);
        });
        // Time limit 0 means 30 s, so only the stop can end this look-up early.
        zvDNS::Result r = zvDNS::GetHostByName("test.example", &a, channel, 0, true, true);
        // Taken before the join, so that waiting for the thread to finish does not count.
        uint64_t returned_at = zvNetTest::NowMicros();
        // The thread may still be inside StopChannel, so it has to end before the channel is
        // deleted.
        stopper.join();
        zvDNS::DeleteChannel(channel);
        EXPECT_EQ(zvDNS::RESULT_CANCELLED, r);
        // If a look-up came back before the stop, the unsigned difference would wrap to a huge
        // number and min would pass over it.
        best = std::min(best, returned_at - stopped_at.load());
    }
    EXPECT_LT(best, 100000u);

    // A stopped channel answers everything at once, literals included.
    zvDNS::StopChannel(m_Channel);
    uint64_t start = zvNetTest::NowMicros();
    EXPECT_EQ(zvDNS::RESULT_CANCELLED, zvDNS::GetHostByName("test.example", &a, m_Channel, 0, true, true));
    EXPECT_EQ(zvDNS::RESULT_CANCELLED, zvDNS::GetHostByName("127.0.0.1", &a, m_Channel, 0, true, true));
    EXPECT_LT(zvNetTest::NowMicros() - start, 100000u);
    zvDNS::StopChannel(0); // ignored
}

TEST_F(DNSTest, RefreshKeepsTheChannelWorking)
{
    OpenDnsmasq();
    // A null channel is an error here, unlike in StopChannel, which ignores it.
    EXPECT_EQ(zvDNS::RESULT_INIT_ERROR, zvDNS::RefreshChannel(0));
    ASSERT_EQ(zvDNS::RESULT_OK, zvDNS::RefreshChannel(m_Channel));
    zvSocket::Address a;
    EXPECT_EQ(zvDNS::RESULT_OK, zvDNS::GetHostByName("test.example", &a, m_Channel, 5000000, true, false));
    EXPECT_TRUE(Address4("127.0.0.5") == a);
}

TEST_F(DNSTest, ResolvesOnDescriptorsAbove1024)
{
    struct rlimit limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    if (limit.rlim_cur < 2048)
    {
        // A process may raise its soft limit up to the hard limit without special rights. If the
        // hard limit is below 2048, the check that follows skips the test.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2048);
        if (limit.rlim_cur < 2048 || setrlimit(RLIMIT_NOFILE, &limit) != 0)
            GTEST_SKIP() << "cannot raise RLIMIT_NOFILE";
    }
    // Fill the low descriptors so that the resolver's sockets land above 1024.
    std::vector<int> fillers;
    for (;;)
    {
        // open returns the lowest free number, so once it gives 1100 or more, all smaller numbers
        // are in use. Descriptors from 1024 up do not fit the usual fd_set of select, so the
        // look-up has to wait on its sockets in another way.
        int fd = open("/dev/null", O_RDONLY);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        if (fd >= 1100)
            break;
    }
    // Has to come after the filling, or the channel could get low descriptors.
    OpenDnsmasq();
    zvSocket::Address a;
    EXPECT_EQ(zvDNS::RESULT_OK, zvDNS::GetHostByName("both.test.example", &a, m_Channel, 5000000, false, true));
    EXPECT_TRUE(Address6("fd00::6") == a);
    // Later tests run in the same process and need these descriptors back.
    for (int fd : fillers)
        close(fd);
}

TEST(DNS, ResultToString)
{
    struct Case
    {
        // An int rather than the enum type, so that the table can hold -5, which is none of the
        // listed results and must still give a fixed text.
        int m_Result;
        const char* m_Text;
    };
    static const Case kCases[] = {
        { zvDNS::RESULT_OK, "OK" },
        { zvDNS::RESULT_INIT_ERROR, "INIT_ERROR" },
        { zvDNS::RESULT_HOST_NOT_FOUND, "HOST_NOT_FOUND" },
        { zvDNS::RESULT_CANCELLED, "CANCELLED" },
        { zvDNS::RESULT_UNKNOWN_ERROR, "UNKNOWN_ERROR" },
        { -5, "RESULT_UNDEFINED" },
    };
    for (const Case& c : kCases)
        EXPECT_STREQ(c.m_Text, zvDNS::ResultToString((zvDNS::Result)c.m_Result));
}
