// Sockets and addresses: the thin, portable face of BSD sockets that every networked part of the engine
// uses. Sockets are plain descriptors, addresses a fixed-size record that holds IPv4 and IPv6 alike, and
// every call answers with one Result, mapped from the platform's error numbers. The module keeps no state
// of its own: each call is a direct platform call plus translation.
//
// Lifecycle: Initialize once per process, then New -> (Bind -> Listen -> Accept | Connect) -> Send /
// Receive (or SendTo / ReceiveFrom for datagrams) -> Shutdown -> Delete; Finalize at process end.
// Waiting on several sockets: fill a Selector (SelectorZero, SelectorSet) before every Select, which
// replaces the selector's contents with the ready subset, then ask SelectorIsSet.
#ifndef ZVLIB_SOCKET_H
#define ZVLIB_SOCKET_H

#include <stdint.h>

namespace zvSocket
{
    // The platform descriptor; negative means "no socket".
    typedef int Socket;

    enum Result
    {
        RESULT_OK             = 0,
        RESULT_ACCES          = -1,
        RESULT_AFNOSUPPORT    = -2,
        RESULT_WOULDBLOCK     = -3,
        RESULT_BADF           = -4,
        RESULT_CONNRESET      = -5,
        RESULT_DESTADDRREQ    = -6,
        RESULT_FAULT          = -7,
        RESULT_HOSTUNREACH    = -8,
        RESULT_INTR           = -9,
        RESULT_INVAL          = -10,
        RESULT_ISCONN         = -11,
        RESULT_MFILE          = -12,
        RESULT_MSGSIZE        = -13,
        RESULT_NETDOWN        = -14,
        RESULT_NETUNREACH     = -15,
        RESULT_NOBUFS         = -17,
        RESULT_NOTCONN        = -20,
        RESULT_NOTSOCK        = -22,
        RESULT_OPNOTSUPP      = -23,
        RESULT_PIPE           = -24,
        RESULT_PROTONOSUPPORT = -25,
        RESULT_PROTOTYPE      = -26,
        RESULT_TIMEDOUT       = -27,
        RESULT_ADDRNOTAVAIL   = -28,
        RESULT_CONNREFUSED    = -29,
        RESULT_ADDRINUSE      = -30,
        RESULT_CONNABORTED    = -31,
        RESULT_INPROGRESS     = -32,

        RESULT_HOST_NOT_FOUND = -100, // name resolution found nothing
        RESULT_TRY_AGAIN      = -101, // the TLS layer asks the caller to call again
        RESULT_NO_RECOVERY    = -102,
        RESULT_NO_DATA        = -103,

        RESULT_UNKNOWN        = -1000, // a platform error number without a row of its own
    };

    enum Domain
    {
        DOMAIN_MISSING = 0,
        DOMAIN_IPV4    = 1,
        DOMAIN_IPV6    = 2,
        DOMAIN_UNKNOWN = 3,
    };

    enum Type
    {
        TYPE_STREAM = 0,
        TYPE_DGRAM  = 1,
    };

    enum Protocol
    {
        PROTOCOL_TCP = 0,
        PROTOCOL_UDP = 1,
    };

    enum ShutdownType
    {
        SHUTDOWNTYPE_READ      = 0,
        SHUTDOWNTYPE_WRITE     = 1,
        SHUTDOWNTYPE_READWRITE = 2,
    };

    enum Flags
    {
        FLAGS_UP      = 1,
        FLAGS_RUNNING = 2,
        FLAGS_INET    = 4, // the interface has an address
        FLAGS_LINK    = 8, // the interface has a hardware address
    };

    enum SelectorKind
    {
        SELECTOR_KIND_READ   = 0,
        SELECTOR_KIND_WRITE  = 1,
        SELECTOR_KIND_EXCEPT = 2,
    };

    // One IPv4 or IPv6 address, in network byte order exactly as the platform's socket address holds
    // it. IPv6 fills all four words; IPv4 sits in m_address[3] with the first three words zero.
    struct Address
    {
        Address();
        Domain   m_family;
        uint32_t m_address[4];
    };

    // One network interface as listed by GetIfAddresses.
    struct IfAddr
    {
        IfAddr();
        char     m_Name[128];
        uint32_t m_Flags; // bits of Flags
        Address  m_Address;
        uint8_t  m_MacAddress[6];
    };

    // The most sockets one selector holds. The same count the platform's select sets held, so every
    // wait that fitted there fits here; descriptor values themselves have no limit.
    static const uint32_t SELECTOR_MAX_SOCKETS = 1024;

    // Sockets to wait on, by kind. A plain value: zero it (constructor or SelectorZero) and fill it
    // before each Select, which keeps only the ready kinds of each entry.
    struct Selector
    {
        Selector();
        // Laid out as the platform's poll record, so that Select waits on the entries in place.
        struct Entry
        {
            Socket  m_Socket;
            int16_t m_Kinds;    // bit (1 << SelectorKind) for each kind asked for, or ready after Select
            int16_t m_Returned; // scratch for the platform's wait
        };
        Entry    m_Entries[SELECTOR_MAX_SOCKETS];
        uint32_t m_Count;
        int      m_Nfds; // the highest descriptor added since the last zeroing; 0 when empty
    };

    Result Initialize();
    Result Finalize();

    Result New(Domain domain, Type type, Protocol protocol, Socket* socket);
    Result Delete(Socket socket);
    int    GetFD(Socket socket);
    Result Shutdown(Socket socket, ShutdownType how);
    // On a non-blocking socket a connection still in progress is RESULT_OK; wait for writability.
    Result Connect(Socket socket, Address address, int port);
    Result Bind(Socket socket, Address address, int port);
    Result Listen(Socket socket, int backlog);
    // The peer's family and address go to *address (not its port).
    Result Accept(Socket socket, Address* address, Socket* accept_socket);

    // Transfers never loop: a partial send is RESULT_OK with the count sent. An expired socket time-out
    // reads as RESULT_WOULDBLOCK; an orderly close by the peer is RESULT_OK with 0 bytes received.
    Result Send(Socket socket, const void* buffer, int length, int* sent_bytes);
    Result Receive(Socket socket, void* buffer, int length, int* received_bytes);
    Result SendTo(Socket socket, const void* buffer, int length, int* sent_bytes, Address to_addr, uint16_t to_port);
    Result ReceiveFrom(Socket socket, void* buffer, int length, int* received_bytes, Address* from_addr, uint16_t* from_port);

    // SO_REUSEADDR only: lets a restarted server bind its port again while old connections linger.
    Result SetReuseAddress(Socket socket, bool reuse);
    // SO_REUSEPORT: several sockets share one port. Only for the multicast discovery socket, whose
    // announcements every listener on the machine must see; never for a TCP server, where it would let
    // another process bind the same port and take its connections.
    Result SetReusePort(Socket socket, bool reuse);
    Result SetBroadcast(Socket socket, bool broadcast);
    Result SetNoDelay(Socket socket, bool no_delay);
    Result SetQuickAck(Socket socket, bool use_quick_ack);
    // Time-outs in microseconds; 0 means no limit.
    Result SetSendTimeout(Socket socket, uint64_t timeout);
    Result SetReceiveTimeout(Socket socket, uint64_t timeout);
    Result SetBlocking(Socket socket, bool blocking);
    // IPv4 sockets only.
    Result AddMembership(Socket socket, Address multi_addr, Address interface_addr, int ttl);
    Result SetMulticastIf(Socket socket, Address address);

    void SelectorZero(Selector* selector);
    void SelectorSet(Selector* selector, SelectorKind selector_kind, Socket socket);
    void SelectorClear(Selector* selector, SelectorKind selector_kind, Socket socket);
    bool SelectorIsSet(Selector* selector, SelectorKind selector_kind, Socket socket);
    // timeout in microseconds: negative waits without limit, 0 polls. RESULT_WOULDBLOCK when a positive
    // time-out passes with nothing ready.
    Result Select(Selector* selector, int32_t timeout);

    Result GetName(Socket socket, Address* address, uint16_t* port);
    bool   IsSocketIPv4(Socket socket);
    bool   IsSocketIPv6(Socket socket);
    Result GetHostname(char* hostname, int hostname_length);
    Result GetLocalAddress(Address* address);
    // Blocking resolution through the platform resolver: RESULT_OK or RESULT_HOST_NOT_FOUND.
    Result GetHostByName(const char* name, Address* address, bool ipv4, bool ipv6);
    // Text that does not resolve gives an empty address (DOMAIN_MISSING, zero words).
    Address AddressFromIPString(const char* hostname);
    // A new string the caller releases with free(), or null for a family other than IPv4 and IPv6.
    char* AddressToIPString(Address address);
    void  GetIfAddresses(IfAddr* addresses, uint32_t addresses_count, uint32_t* count);

    const char* ResultToString(Result r);

    uint32_t* IPv4(Address* address);
    uint32_t* IPv6(Address* address);
    // True when all 16 address bytes are zero, whatever the family.
    bool     Empty(Address address);
    uint32_t BitDifference(Address a, Address b);

    // Both compare the 16 address bytes only, not the family.
    bool operator==(const Address& lhs, const Address& rhs);
    bool operator<(const Address& lhs, const Address& rhs);
}

#endif
