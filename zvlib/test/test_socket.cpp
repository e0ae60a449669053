/*
 * Tests the socket wrapper against the real network stack, almost wholly over loopback, and checks
 * both the results it returns and the options the system then reports. Stream tests mostly start
 * from TcpPair, which listens, connects and accepts in one thread and closes both ends when it
 * goes out of scope. Tests that close an end themselves set its handle to -1 first thing
 * afterwards. Failures the wrapper logs are checked through a log capture that is created before
 * the call.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net_test_util.h"
#include "zvlib/socket.h"

using namespace zvSocket;
using zvNetTest::Joined;
using zvNetTest::Loopback4;
using zvNetTest::Loopback6;

static bool HasIPv6Loopback()
{
    Socket s = -1;
    if (New(DOMAIN_IPV6, TYPE_STREAM, PROTOCOL_TCP, &s) != RESULT_OK)
        return false;
    // A host can create IPv6 sockets and still have no ::1 configured, so only the bind tells.
    bool ok = Bind(s, Loopback6(), 0) == RESULT_OK;
    Delete(s);
    return ok;
}

// A connected pair over loopback: client side and the accepted server side.
struct TcpPair
{
    Socket m_Client = -1;
    Socket m_Server = -1;

    // The connect can finish before Accept is called, because the system completes the handshake
    // for a listening socket by itself. That is why one thread is enough.
    explicit TcpPair(Address loopback = Loopback4())
    {
        uint16_t port = 0;
        Socket listener = zvNetTest::Listen(loopback, &port);
        EXPECT_GE(listener, 0);
        m_Client = zvNetTest::ConnectTo(loopback, port);
        EXPECT_GE(m_Client, 0);
        Address peer;
        EXPECT_EQ(RESULT_OK, Accept(listener, &peer, &m_Server));
        EXPECT_EQ(loopback.m_family, peer.m_family);
        // The client connects from loopback too, so its address equals the one it connected to.
        EXPECT_TRUE(peer == loopback);
        // The accepted connection does not depend on the listener any more.
        Delete(listener);
    }
    ~TcpPair()
    {
        // A handle of -1 marks an end that was never opened or that the test has closed itself.
        if (m_Client >= 0)
            Delete(m_Client);
        if (m_Server >= 0)
            Delete(m_Server);
    }
};

static void ExpectRoundTrip(Socket from, Socket to, const char* text)
{
    int sent = 0;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(RESULT_OK, Send(from, text, (int)strlen(text), &sent));
    ASSERT_EQ((int)strlen(text), sent);
    std::string got = zvNetTest::ReceiveText(to, strlen(text), 2000);
    EXPECT_EQ(text, got);
}

TEST(Socket, TcpRoundTripIPv4)
{
    TcpPair pair;
    ExpectRoundTrip(pair.m_Client, pair.m_Server, "hello server");
    ExpectRoundTrip(pair.m_Server, pair.m_Client, "hello client");
    EXPECT_TRUE(IsSocketIPv4(pair.m_Client));
    EXPECT_FALSE(IsSocketIPv6(pair.m_Client));
}

TEST(Socket, TcpRoundTripIPv6)
{
    if (!HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    TcpPair pair(Loopback6());
    ExpectRoundTrip(pair.m_Client, pair.m_Server, "over ::1");
    EXPECT_TRUE(IsSocketIPv6(pair.m_Server));
    EXPECT_FALSE(IsSocketIPv4(pair.m_Server));
}

TEST(Socket, UdpRoundTrip)
{
    Socket a = -1, b = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_DGRAM, PROTOCOL_UDP, &a));
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_DGRAM, PROTOCOL_UDP, &b));
    // Port 0 lets the system pick a free one, which GetName reads back below.
    ASSERT_EQ(RESULT_OK, Bind(a, Loopback4(), 0));
    ASSERT_EQ(RESULT_OK, Bind(b, Loopback4(), 0));
    Address bound_a, bound_b;
    uint16_t port_a = 0, port_b = 0;
    ASSERT_EQ(RESULT_OK, GetName(a, &bound_a, &port_a));
    ASSERT_EQ(RESULT_OK, GetName(b, &bound_b, &port_b));
    EXPECT_EQ(DOMAIN_IPV4, bound_a.m_family);
    EXPECT_NE(0, port_a);

    const char datagram[] = "datagram";
    int sent = 0;
    // The size includes the terminator, so 9 bytes travel and the received buffer can be compared
    // as a string.
    ASSERT_EQ(RESULT_OK, SendTo(a, datagram, sizeof(datagram), &sent, Loopback4(), port_b));
    EXPECT_EQ((int)sizeof(datagram), sent);

    // Two seconds at most, so that a missing datagram fails the test instead of blocking it.
    ASSERT_EQ(RESULT_OK, SetReceiveTimeout(b, 2000000));
    char buffer[64];
    int received = 0;
    Address from;
    uint16_t from_port = 0;
    ASSERT_EQ(RESULT_OK, ReceiveFrom(b, buffer, sizeof(buffer), &received, &from, &from_port));
    EXPECT_EQ((int)sizeof(datagram), received);
    EXPECT_STREQ(datagram, buffer);
    EXPECT_EQ(DOMAIN_IPV4, from.m_family);
    EXPECT_TRUE(from == Loopback4());
    EXPECT_EQ(port_a, from_port);

    // A receive that times out leaves the sender fields alone.
    Address untouched;
    uint16_t untouched_port = 77;
    ASSERT_EQ(RESULT_OK, SetReceiveTimeout(b, 20000));
    EXPECT_EQ(RESULT_WOULDBLOCK, ReceiveFrom(b, buffer, sizeof(buffer), &received, &untouched, &untouched_port));
    EXPECT_EQ(0, received);
    EXPECT_EQ(DOMAIN_MISSING, untouched.m_family);
    EXPECT_EQ(77, untouched_port);
    Delete(a);
    Delete(b);
}

TEST(Socket, ReceiveTimeoutGivesWouldBlock)
{
    TcpPair pair;
    ASSERT_EQ(RESULT_OK, SetReceiveTimeout(pair.m_Client, 50000));
    char buffer[16];
    // Starts at a value other than 0 to show that a timed-out receive writes the count.
    int received = 5;
    uint64_t start = zvNetTest::NowMicros();
    EXPECT_EQ(RESULT_WOULDBLOCK, Receive(pair.m_Client, buffer, sizeof(buffer), &received));
    // The limit is 50 ms; the bound of 40 ms leaves some room for the timer.
    EXPECT_GE(zvNetTest::NowMicros() - start, 40000u);
    EXPECT_EQ(0, received);
}

TEST(Socket, TimeoutsSplitIntoSecondsAndMicroseconds)
{
    TcpPair pair;
    // The time is given in microseconds, while a timeval wants fewer than a million of them in
    // tv_usec. 1500000 therefore has to become 1 second and 500000 microseconds.
    ASSERT_EQ(RESULT_OK, SetSendTimeout(pair.m_Client, 1500000));
    ASSERT_EQ(RESULT_OK, SetReceiveTimeout(pair.m_Client, 2500000));
    struct timeval tv;
    socklen_t length = sizeof(tv);
    ASSERT_EQ(0, getsockopt(pair.m_Client, SOL_SOCKET, SO_SNDTIMEO, &tv, &length));
    EXPECT_EQ(1, tv.tv_sec);
    EXPECT_EQ(500000, tv.tv_usec);
    ASSERT_EQ(0, getsockopt(pair.m_Client, SOL_SOCKET, SO_RCVTIMEO, &tv, &length));
    EXPECT_EQ(2, tv.tv_sec);
    EXPECT_EQ(500000, tv.tv_usec);
}

TEST(Socket, OrderlyCloseReadsZeroBytes)
{
    TcpPair pair;
    Delete(pair.m_Server);
    // Keeps the destructor from closing the same number again, which by then might belong to
    // another descriptor.
    pair.m_Server = -1;
    char buffer[16];
    int received = 5;
    // OK with 0 bytes means that the peer has closed. A time-out also gives 0 bytes, but with
    // RESULT_WOULDBLOCK, so callers must look at both.
    EXPECT_EQ(RESULT_OK, Receive(pair.m_Client, buffer, sizeof(buffer), &received));
    EXPECT_EQ(0, received);
}

TEST(Socket, ConnectToClosedPortIsRefused)
{
    // Nobody listens on this port, which is what makes the system refuse the connection.
    uint16_t port = zvNetTest::FreePort();
    Socket s = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_STREAM, PROTOCOL_TCP, &s));
    EXPECT_EQ(RESULT_CONNREFUSED, Connect(s, Loopback4(), port));
    Delete(s);
}

TEST(Socket, AbortedConnectionIsReset)
{
    TcpPair pair;
    // Closing with a zero linger time sends a reset instead of a close.
    struct linger lg = { 1, 0 };
    ASSERT_EQ(0, setsockopt(pair.m_Server, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)));
    Delete(pair.m_Server);
    pair.m_Server = -1;
    // Gives the reset time to arrive, so that the receive finds it.
    usleep(20000);
    char buffer[16];
    int received = 0;
    EXPECT_EQ(RESULT_CONNRESET, Receive(pair.m_Client, buffer, sizeof(buffer), &received));
}

TEST(Socket, SendToClosedPeerFailsWithoutSignal)
{
    TcpPair pair;
    Delete(pair.m_Server);
    pair.m_Server = -1;
    // The first send may still be accepted locally; the peer's reset makes a later one fail. A
    // SIGPIPE here would end the test binary.
    Result r = RESULT_OK;
    char buffer[1024] = {};
    // Up to 50 sends with 10 ms between them leave about half a second for the peer's reset to
    // arrive.
    for (int i = 0; i < 50 && r == RESULT_OK; ++i)
    {
        int sent = 0;
        r = Send(pair.m_Client, buffer, sizeof(buffer), &sent);
        if (r == RESULT_OK)
            usleep(10000);
    }
    // Which of the two comes depends on whether the send meets the reset itself or a connection
    // already known to be broken.
    EXPECT_TRUE(r == RESULT_PIPE || r == RESULT_CONNRESET) << ResultToString(r);
}

TEST(Socket, NonBlockingConnectIsOkAtOnce)
{
    uint16_t port = 0;
    Socket listener = zvNetTest::Listen(Loopback4(), &port);
    ASSERT_GE(listener, 0);
    Socket s = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_STREAM, PROTOCOL_TCP, &s));
    ASSERT_EQ(RESULT_OK, SetBlocking(s, false));
    EXPECT_NE(0, fcntl(s, F_GETFL) & O_NONBLOCK);
    // On a non-blocking socket, OK means only that the connect is under way. The caller learns
    // that it has settled when the socket becomes writable.
    EXPECT_EQ(RESULT_OK, Connect(s, Loopback4(), port));

    Selector selector;
    SelectorSet(&selector, SELECTOR_KIND_WRITE, s);
    EXPECT_EQ(RESULT_OK, Select(&selector, 2000000));
    EXPECT_TRUE(SelectorIsSet(&selector, SELECTOR_KIND_WRITE, s));
    ASSERT_EQ(RESULT_OK, SetBlocking(s, true));
    EXPECT_EQ(0, fcntl(s, F_GETFL) & O_NONBLOCK);
    Delete(s);
    Delete(listener);
}

TEST(Socket, SelectReadiness)
{
    TcpPair pair;
    Selector selector;

    // Nothing ready: a poll is OK with empty sets, a positive time-out is WOULDBLOCK.
    SelectorSet(&selector, SELECTOR_KIND_READ, pair.m_Server);
    EXPECT_EQ(RESULT_OK, Select(&selector, 0));
    EXPECT_FALSE(SelectorIsSet(&selector, SELECTOR_KIND_READ, pair.m_Server));

    // Select leaves only the ready descriptors in the sets, so they are filled again before each
    // wait.
    SelectorZero(&selector);
    SelectorSet(&selector, SELECTOR_KIND_READ, pair.m_Server);
    EXPECT_EQ(RESULT_WOULDBLOCK, Select(&selector, 1));
    EXPECT_FALSE(SelectorIsSet(&selector, SELECTOR_KIND_READ, pair.m_Server));

    // Without a limit the wait ends when data arrives.
    std::thread sender([&] {
        usleep(30000);
        int sent = 0;
        Send(pair.m_Client, "x", 1, &sent);
    });
    SelectorZero(&selector);
    SelectorSet(&selector, SELECTOR_KIND_READ, pair.m_Server);
    SelectorSet(&selector, SELECTOR_KIND_WRITE, pair.m_Server);
    SelectorSet(&selector, SELECTOR_KIND_READ, pair.m_Client);
    // The write side ends this wait, perhaps before the sender's byte has arrived, so the read
    // side is not checked here.
    EXPECT_EQ(RESULT_OK, Select(&selector, -1)); // writable at once
    EXPECT_TRUE(SelectorIsSet(&selector, SELECTOR_KIND_WRITE, pair.m_Server));
    // After the join the byte has been sent. Nobody reads it, so the next wait without a limit is
    // sure to end.
    sender.join();

    SelectorZero(&selector);
    SelectorSet(&selector, SELECTOR_KIND_READ, pair.m_Server);
    SelectorSet(&selector, SELECTOR_KIND_READ, pair.m_Client);
    EXPECT_EQ(RESULT_OK, Select(&selector, -1));
    EXPECT_TRUE(SelectorIsSet(&selector, SELECTOR_KIND_READ, pair.m_Server));
    // Nothing was ever sent to the client, so it must drop out of the set although it was asked
    // for.
    EXPECT_FALSE(SelectorIsSet(&selector, SELECTOR_KIND_READ, pair.m_Client));
    // m_Nfds holds the highest descriptor itself, not that number plus one as select() expects.
    EXPECT_EQ(std::max(pair.m_Client, pair.m_Server), selector.m_Nfds);

    // Clearing removes the kind without lowering the highest descriptor.
    SelectorZero(&selector);
    SelectorSet(&selector, SELECTOR_KIND_READ, pair.m_Server);
    SelectorClear(&selector, SELECTOR_KIND_READ, pair.m_Server);
    EXPECT_FALSE(SelectorIsSet(&selector, SELECTOR_KIND_READ, pair.m_Server));
    EXPECT_EQ(pair.m_Server, selector.m_Nfds);
    EXPECT_EQ(RESULT_OK, Select(&selector, 0));
}

TEST(Socket, SelectHandlesDescriptorsAbove1024)
{
    struct rlimit limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    const int high = 1500;
    if (limit.rlim_cur <= (rlim_t)high)
    {
        struct rlimit raised = limit;
        // A process may raise its soft limit only up to the hard one. If that is too low, the test
        // is skipped, as the host cannot run it.
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2048);
        if (raised.rlim_cur <= (rlim_t)high || setrlimit(RLIMIT_NOFILE, &raised) != 0)
            GTEST_SKIP() << "cannot raise RLIMIT_NOFILE above " << high;
    }

    TcpPair pair;
    // dup2 puts the open connection on a number of the test's choice, so there is no need to open
    // 1500 files first.
    ASSERT_EQ(high, dup2(pair.m_Server, high));
    ASSERT_EQ(high + 1, dup2(pair.m_Client, high + 1));
    // The duplicates keep the connection open after the first numbers are closed. The pair then
    // takes over the new ones, so that its destructor closes them.
    Delete(pair.m_Server);
    Delete(pair.m_Client);
    pair.m_Server = high;
    pair.m_Client = high + 1;

    Selector selector;
    // A plain fd_set usually ends at 1024 descriptors, and setting a higher one would write
    // outside it.
    SelectorSet(&selector, SELECTOR_KIND_READ, high);
    EXPECT_EQ(RESULT_WOULDBLOCK, Select(&selector, 1000));
    EXPECT_FALSE(SelectorIsSet(&selector, SELECTOR_KIND_READ, high));

    int sent = 0;
    ASSERT_EQ(RESULT_OK, Send(high + 1, "ping", 4, &sent));
    SelectorZero(&selector);
    SelectorSet(&selector, SELECTOR_KIND_READ, high);
    SelectorSet(&selector, SELECTOR_KIND_WRITE, high + 1);
    EXPECT_EQ(RESULT_OK, Select(&selector, 2000000));
    EXPECT_TRUE(SelectorIsSet(&selector, SELECTOR_KIND_READ, high));
    EXPECT_TRUE(SelectorIsSet(&selector, SELECTOR_KIND_WRITE, high + 1));
    EXPECT_EQ(high + 1, selector.m_Nfds);
}

TEST(Socket, SelectOnClosedDescriptorIsBadF)
{
    Socket s = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_STREAM, PROTOCOL_TCP, &s));
    Delete(s);
    Selector selector;
    SelectorSet(&selector, SELECTOR_KIND_READ, s);
    // A dead descriptor is an error and not merely "not ready". The set is emptied as well, so a
    // caller who checks only the set sees nothing ready.
    EXPECT_EQ(RESULT_BADF, Select(&selector, 0));
    EXPECT_FALSE(SelectorIsSet(&selector, SELECTOR_KIND_READ, s));
}

static int IntOption(Socket s, int level, int name)
{
    // Starts at -1, so that a failed query cannot pass for an option that is off.
    int value = -1;
    socklen_t length = sizeof(value);
    EXPECT_EQ(0, getsockopt(s, level, name, &value, &length));
    return value;
}

TEST(Socket, BooleanOptions)
{
    Socket tcp = -1, udp = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_STREAM, PROTOCOL_TCP, &tcp));
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_DGRAM, PROTOCOL_UDP, &udp));

    EXPECT_EQ(RESULT_OK, SetNoDelay(tcp, true));
    // Only zero or nonzero counts, since the system may report an option that is on with a value
    // other than 1.
    EXPECT_NE(0, IntOption(tcp, IPPROTO_TCP, TCP_NODELAY));
    EXPECT_EQ(RESULT_OK, SetNoDelay(tcp, false));
    EXPECT_EQ(0, IntOption(tcp, IPPROTO_TCP, TCP_NODELAY));
    EXPECT_EQ(RESULT_OK, SetBroadcast(udp, true));
    EXPECT_NE(0, IntOption(udp, SOL_SOCKET, SO_BROADCAST));

    // Address reuse does not share the port; only SetReusePort does.
    EXPECT_EQ(RESULT_OK, SetReuseAddress(tcp, true));
    EXPECT_NE(0, IntOption(tcp, SOL_SOCKET, SO_REUSEADDR));
    EXPECT_EQ(0, IntOption(tcp, SOL_SOCKET, SO_REUSEPORT));
    EXPECT_EQ(RESULT_OK, SetReusePort(udp, true));
    EXPECT_NE(0, IntOption(udp, SOL_SOCKET, SO_REUSEPORT));
    Delete(tcp);
    Delete(udp);
}

TEST(Socket, ReuseAddressDoesNotLetASecondServerBindTheSamePort)
{
    Socket first = -1, second = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_STREAM, PROTOCOL_TCP, &first));
    ASSERT_EQ(RESULT_OK, SetReuseAddress(first, true));
    ASSERT_EQ(RESULT_OK, Bind(first, Loopback4(), 0));
    // Listening matters: on Linux two sockets that both allow address reuse may share a port as
    // long as neither of them listens.
    ASSERT_EQ(RESULT_OK, Listen(first, 4));
    Address bound;
    uint16_t port = 0;
    ASSERT_EQ(RESULT_OK, GetName(first, &bound, &port));

    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_STREAM, PROTOCOL_TCP, &second));
    ASSERT_EQ(RESULT_OK, SetReuseAddress(second, true));
    EXPECT_EQ(RESULT_ADDRINUSE, Bind(second, Loopback4(), port));
    Delete(first);
    Delete(second);
}

TEST(Socket, UnmappedErrorIsUnknownWithOneLine)
{
    Socket udp = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_DGRAM, PROTOCOL_UDP, &udp));
    LogCapture log;
    // A TCP option on a UDP socket fails with ENOPROTOOPT, which has no result of its own.
    EXPECT_EQ(RESULT_UNKNOWN, SetQuickAck(udp, true));
    EXPECT_EQ(1u, log.Lines().size());
    char expect[64];
    // The error number differs between platforms, so the expected line is built from the constant.
    snprintf(expect, sizeof(expect), "SOCKET: Unknown result code %d", ENOPROTOOPT);
    EXPECT_TRUE(log.Contains(expect)) << Joined(log);
    Delete(udp);
}

TEST(Socket, OtherFamilySocketsAreRefused)
{
    struct Case
    {
        // A row holds the name for failure messages, a call wrapped in a lambda without captures,
        // which turns into a plain function pointer, and the line the call must log.
        const char* m_Name;
        Result (*m_Call)(Socket s);
        const char* m_Line;
    };
    static const Case kCases[] = {
        { "Bind", [](Socket s) { return Bind(s, Loopback4(), 0); }, "Failed to bind socket, unsupported address family!" },
        { "Connect", [](Socket s) { return Connect(s, Loopback4(), 1); }, "Failed to connect to remote host, unsupported address family!" },
        { "Accept", [](Socket s) { Address a; Socket o; return Accept(s, &a, &o); }, "Failed to accept connections, unsupported address family!" },
        { "SendTo", [](Socket s) { int n; return SendTo(s, "x", 1, &n, Loopback4(), 1); }, "Failed to send to remote host, unsupported address family!" },
        { "ReceiveFrom", [](Socket s) { char b[4]; int n; Address a; uint16_t p; return ReceiveFrom(s, b, 4, &n, &a, &p); }, "Failed to receive from remote host, unsupported address family!" },
        { "GetName", [](Socket s) { Address a; uint16_t p; return GetName(s, &a, &p); }, "Failed to retrieve socket information, unsupported address family!" },
        { "AddMembership", [](Socket s) { return AddMembership(s, Loopback4(), Loopback4(), 1); }, "Failed to add interface membership, unsupported address family!" },
        { "SetMulticastIf", [](Socket s) { return SetMulticastIf(s, Loopback4()); }, "Failed to enable multicast interface, unsupported address family!" },
    };
    int pair[2];
    // A Unix socket is open and valid but neither IPv4 nor IPv6, so the calls fail on the address
    // family and not on a bad descriptor.
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_DGRAM, 0, pair));
    for (const Case& c : kCases)
    {
        LogCapture log;
        EXPECT_EQ(RESULT_AFNOSUPPORT, c.m_Call(pair[0])) << c.m_Name;
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Name << ": " << Joined(log);
    }
    close(pair[0]);
    close(pair[1]);

    LogCapture log;
    // This number is not an open descriptor. The query has no result code to return, so it answers
    // false and leaves the reason in the log.
    EXPECT_FALSE(IsSocketIPv4(12345));
    EXPECT_TRUE(log.Contains("Failed to retrieve address family (-4): BADF")) << Joined(log);
}

TEST(Socket, MulticastOptions)
{
    Socket udp = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV4, TYPE_DGRAM, PROTOCOL_UDP, &udp));
    ASSERT_EQ(RESULT_OK, Bind(udp, Loopback4(), 0));
    EXPECT_EQ(RESULT_OK, SetMulticastIf(udp, Loopback4()));
    struct in_addr chosen;
    socklen_t length = sizeof(chosen);
    ASSERT_EQ(0, getsockopt(udp, IPPROTO_IP, IP_MULTICAST_IF, &chosen, &length));
    // The system keeps the address in network byte order, hence the conversion of 127.0.0.1.
    EXPECT_EQ(htonl(0x7f000001), chosen.s_addr);

    Address group;
    group.m_family = DOMAIN_IPV4;
    // An IPv4 address occupies the last of the four words, and the other three stay 0.
    inet_pton(AF_INET, "239.255.0.77", &group.m_address[3]);
    EXPECT_EQ(RESULT_OK, AddMembership(udp, group, Loopback4(), 3));
    unsigned char ttl = 0;
    // getsockopt reads the length as the size of the buffer and writes it back, so it is set again
    // for each query.
    length = sizeof(ttl);
    ASSERT_EQ(0, getsockopt(udp, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &length));
    // The last argument of AddMembership arrives as the socket's multicast time to live.
    EXPECT_EQ(3, ttl);
    Delete(udp);

    // IPv6 picks the interface that carries the address.
    if (!HasIPv6Loopback())
        return;
    Socket udp6 = -1;
    ASSERT_EQ(RESULT_OK, New(DOMAIN_IPV6, TYPE_DGRAM, PROTOCOL_UDP, &udp6));
    ASSERT_EQ(RESULT_OK, Bind(udp6, Loopback6(), 0));
    EXPECT_EQ(RESULT_OK, SetMulticastIf(udp6, Loopback6()));
    unsigned int index = 0;
    length = sizeof(index);
    ASSERT_EQ(0, getsockopt(udp6, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, &length));
    // ::1 sits on the loopback interface, so looking up the interface by its address must give the
    // index of "lo".
    EXPECT_EQ(if_nametoindex("lo"), index);
    Address nowhere;
    nowhere.m_family = DOMAIN_IPV6;
    // This address is from the range reserved for documentation, so no interface should carry it
    // and the lookup finds nothing.
    inet_pton(AF_INET6, "2001:db8::dead", nowhere.m_address);
    EXPECT_EQ(RESULT_ADDRNOTAVAIL, SetMulticastIf(udp6, nowhere));
    Delete(udp6);
}

TEST(Socket, GetHostByNameLiterals)
{
    struct Case
    {
        const char* m_Name;
        bool        m_Ipv4, m_Ipv6;
        Result      m_Expect;
        Domain      m_Family;
    };
    static const Case kCases[] = {
        { "127.0.0.1", true, false, RESULT_OK, DOMAIN_IPV4 },
        { "127.0.0.1", true, true, RESULT_OK, DOMAIN_IPV4 },
        { "127.0.0.1", false, true, RESULT_HOST_NOT_FOUND, DOMAIN_MISSING },
        { "::1", false, true, RESULT_OK, DOMAIN_IPV6 },
        { "::1", true, false, RESULT_HOST_NOT_FOUND, DOMAIN_MISSING },
        { "", true, true, RESULT_HOST_NOT_FOUND, DOMAIN_MISSING }, // resolves nowhere, asks no server
    };
    for (const Case& c : kCases)
    {
        Address a;
        // Filled with junk first, so that the checks below show that a failed lookup clears both
        // the family and the bytes.
        a.m_family = DOMAIN_UNKNOWN;
        a.m_address[0] = 99;
        EXPECT_EQ(c.m_Expect, GetHostByName(c.m_Name, &a, c.m_Ipv4, c.m_Ipv6)) << c.m_Name;
        EXPECT_EQ(c.m_Family, a.m_family) << c.m_Name;
        if (c.m_Family == DOMAIN_IPV4)
        {
            // The word is in network byte order, so reading it byte by byte gives 127, 0, 0, 1 on
            // any host.
            const uint8_t* bytes = (const uint8_t*)&a.m_address[3];
            EXPECT_EQ(127, bytes[0]);
            EXPECT_EQ(0, bytes[1]);
            EXPECT_EQ(0, bytes[2]);
            EXPECT_EQ(1, bytes[3]);
            EXPECT_EQ(0u, a.m_address[0] | a.m_address[1] | a.m_address[2]);
        }
        else if (c.m_Family == DOMAIN_IPV6)
            EXPECT_TRUE(a == Loopback6());
        else
            EXPECT_TRUE(Empty(a));
    }

    Address localhost;
    EXPECT_EQ(RESULT_OK, GetHostByName("localhost", &localhost, true, false));
    EXPECT_TRUE(localhost == Loopback4());

    Address missing = AddressFromIPString("");
    EXPECT_EQ(DOMAIN_MISSING, missing.m_family);
    EXPECT_TRUE(Empty(missing));
    Address parsed = AddressFromIPString("127.0.0.1");
    EXPECT_EQ(DOMAIN_IPV4, parsed.m_family);
}

TEST(Socket, AddressToIPString)
{
    char* v4 = AddressToIPString(Loopback4());
    ASSERT_NE(nullptr, v4);
    EXPECT_STREQ("127.0.0.1", v4);
    // The string is allocated for the caller, who has to free it.
    free(v4);
    char* v6 = AddressToIPString(Loopback6());
    ASSERT_NE(nullptr, v6);
    EXPECT_STREQ("::1", v6);
    free(v6);

    LogCapture log;
    // A default address has no family, so there is no text form for it; the result is null and
    // nothing has to be freed.
    EXPECT_EQ(nullptr, AddressToIPString(Address()));
    EXPECT_TRUE(log.Contains("Failed to convert address from binary, unsupported address family!"));
}

TEST(Socket, AddressArithmetic)
{
    Address empty;
    EXPECT_EQ(DOMAIN_MISSING, empty.m_family);
    EXPECT_TRUE(Empty(empty));
    Address unspecified6;
    unspecified6.m_family = DOMAIN_IPV6;
    EXPECT_TRUE(Empty(unspecified6));
    EXPECT_FALSE(Empty(Loopback4()));

    // Equality and order look at the bytes only, not the family.
    Address same_bytes = Loopback4();
    same_bytes.m_family = DOMAIN_IPV6;
    EXPECT_TRUE(same_bytes == Loopback4());
    EXPECT_FALSE(same_bytes < Loopback4());
    // The empty address has zeros in all words, so it sorts before any other.
    EXPECT_TRUE(empty < Loopback4());
    EXPECT_FALSE(Loopback4() < empty);

    EXPECT_EQ(0u, BitDifference(Loopback4(), Loopback4()));
    // ::1 has a single bit set, so it differs from an all-zero address in exactly one.
    EXPECT_EQ(1u, BitDifference(empty, Loopback6()));
    Address b = Loopback4();
    b.m_address[0] = 0xff;
    // The last byte is 1 in both addresses and adds nothing, so the sum is 15.
    EXPECT_EQ(8u + 7u, BitDifference(b, Loopback6())); // 0xff in word 0; 0x7f differs in word 3

    Address v4 = Loopback4();
    // IPv4 points at the last word and IPv6 at the first, since an IPv6 address fills all four.
    EXPECT_EQ(&v4.m_address[3], IPv4(&v4));
    Address v6 = Loopback6();
    EXPECT_EQ(&v6.m_address[0], IPv6(&v6));
}

TEST(Socket, ResultToString)
{
    EXPECT_STREQ("OK", ResultToString(RESULT_OK));
    EXPECT_STREQ("ACCES", ResultToString(RESULT_ACCES));
    EXPECT_STREQ("CONNREFUSED", ResultToString(RESULT_CONNREFUSED));
    EXPECT_STREQ("HOST_NOT_FOUND", ResultToString(RESULT_HOST_NOT_FOUND));
    EXPECT_STREQ("UNKNOWN", ResultToString(RESULT_UNKNOWN));
    LogCapture log;
    // A value outside the enum still gives a printable string, so the result can go straight into
    // a message.
    EXPECT_STREQ("RESULT_UNDEFINED", ResultToString((Result)-16));
    EXPECT_TRUE(log.Contains("Unable to convert result -16 to string"));
}

TEST(Socket, GetHostnameAlwaysTerminates)
{
    char full[256];
    ASSERT_EQ(RESULT_OK, GetHostname(full, sizeof(full)));
    size_t length = strlen(full);
    // The name has at least two characters, so together with its terminator it cannot fit the
    // two-byte buffer below.
    ASSERT_GT(length, 1u);
    char shorter[2] = { 'x', 'x' };
    LogCapture log; // a name that does not fit may be reported as an error
    GetHostname(shorter, sizeof(shorter));
    // The buffer started as two 'x', so a zero in the last byte was written by the call, even
    // though the name was cut or refused.
    EXPECT_EQ(0, shorter[1]);
}

static std::set<std::string> InterfacesFromIp()
{
    // `ip` lists the IPv4 interfaces that SIOCGIFCONF reports, labels (aliases) included.
    std::set<std::string> names;
    // If the tool is not installed, its error output is thrown away and no lines come back. The
    // set is then empty, and the caller skips the comparison.
    FILE* f = popen("ip -o -4 addr show 2>/dev/null | awk '{print $2}'", "r");
    if (!f)
        return names;
    char line[256];
    while (fgets(line, sizeof(line), f))
    {
        // fgets keeps the line feed, which would make each name differ from the listed one.
        line[strcspn(line, "\n")] = 0;
        if (strcmp(line, "lo") != 0 && line[0])
            names.insert(line);
    }
    pclose(f);
    return names;
}

TEST(Socket, InterfaceListing)
{
    IfAddr addresses[32];
    uint32_t count = 99;
    // With room for no entries the count must still be written, which the 99 set before makes
    // visible.
    GetIfAddresses(addresses, 0, &count);
    EXPECT_EQ(0u, count);

    GetIfAddresses(addresses, 32, &count);
    std::set<std::string> listed;
    for (uint32_t i = 0; i < count; ++i)
    {
        const IfAddr& a = addresses[i];
        // Loopback is left out of the listing, just as InterfacesFromIp leaves it out, so the two
        // sets can be compared.
        EXPECT_STRNE("lo", a.m_Name);
        listed.insert(a.m_Name);
        EXPECT_NE(0u, a.m_Flags & FLAGS_INET) << a.m_Name;
        EXPECT_EQ(DOMAIN_IPV4, a.m_Address.m_family) << a.m_Name;
        EXPECT_FALSE(Empty(a.m_Address)) << a.m_Name;
        bool mac_zero = true;
        for (uint8_t byte : a.m_MacAddress)
            mac_zero = mac_zero && byte == 0;
        // The hardware address counts only when FLAGS_LINK is set; without the flag its bytes must
        // be zero and not leftovers.
        if (!(a.m_Flags & FLAGS_LINK))
        {
            EXPECT_TRUE(mac_zero) << a.m_Name;
        }
    }
    std::set<std::string> expected = InterfacesFromIp();
    if (!expected.empty())
    {
        EXPECT_EQ(expected, listed);
    }

    if (count > 0)
    {
        uint32_t one = 0;
        // The capacity bounds the count: with room for one entry, one is reported even if more
        // interfaces exist.
        GetIfAddresses(addresses, 1, &one);
        EXPECT_EQ(1u, one);
    }
}
