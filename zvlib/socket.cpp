// The portable half of the socket layer: result names, address arithmetic, selector bookkeeping and the
// functions built from other socket calls. Everything that calls the platform is in
// linux/socket_linux.cpp.
#include "zvlib/socket.h"

#include <assert.h>
#include <string.h>

#include "zvsdk/zvlib/log.h"

// Works on plain values: addresses are compared and measured as 16 raw bytes, results become
// names, and a Selector is filled and queried as a flat array. The selector functions share
// FindEntry and KindBit, so a socket has one entry however many kinds it is set for. The address
// lookups at the end pass their work to GetHostByName, which blocks. Apart from one warning flag,
// no state outlives a call.
#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvSocket
{
    Address::Address()
    : m_family(DOMAIN_MISSING)
    {
        memset(m_address, 0, sizeof(m_address));
    }

    IfAddr::IfAddr()
    {
    }

    // The pointer leads into *address, so it lives as long as that record, and writing through it
    // changes the address. The family must be set first, since the assert checks it.
    uint32_t* IPv4(Address* address)
    {
        assert(address->m_family == DOMAIN_IPV4);
        return &address->m_address[3];
    }

    uint32_t* IPv6(Address* address)
    {
        assert(address->m_family == DOMAIN_IPV6);
        return &address->m_address[0];
    }

    bool Empty(Address address)
    {
        return (address.m_address[0] | address.m_address[1] | address.m_address[2] | address.m_address[3]) == 0;
    }

    uint32_t BitDifference(Address a, Address b)
    {
        uint32_t difference = 0;
        for (int i = 0; i < 4; ++i)
            difference += (uint32_t)__builtin_popcount(a.m_address[i] ^ b.m_address[i]);
        return difference;
    }

    bool operator==(const Address& lhs, const Address& rhs)
    {
        return memcmp(lhs.m_address, rhs.m_address, sizeof(lhs.m_address)) == 0;
    }

    bool operator<(const Address& lhs, const Address& rhs)
    {
        return memcmp(lhs.m_address, rhs.m_address, sizeof(lhs.m_address)) < 0;
    }

    const char* ResultToString(Result r)
    {
#define ZV_SOCKET_RESULT(name) case RESULT_##name: return #name;
        // Without a default label, a value outside the list drops to the log line below, and a
        // compiler that checks enum switches can report a Result that has no row.
        switch (r)
        {
            ZV_SOCKET_RESULT(OK)
            ZV_SOCKET_RESULT(ACCES)
            ZV_SOCKET_RESULT(AFNOSUPPORT)
            ZV_SOCKET_RESULT(WOULDBLOCK)
            ZV_SOCKET_RESULT(BADF)
            ZV_SOCKET_RESULT(CONNRESET)
            ZV_SOCKET_RESULT(DESTADDRREQ)
            ZV_SOCKET_RESULT(FAULT)
            ZV_SOCKET_RESULT(HOSTUNREACH)
            ZV_SOCKET_RESULT(INTR)
            ZV_SOCKET_RESULT(INVAL)
            ZV_SOCKET_RESULT(ISCONN)
            ZV_SOCKET_RESULT(MFILE)
            ZV_SOCKET_RESULT(MSGSIZE)
            ZV_SOCKET_RESULT(NETDOWN)
            ZV_SOCKET_RESULT(NETUNREACH)
            ZV_SOCKET_RESULT(NOBUFS)
            ZV_SOCKET_RESULT(NOTCONN)
            ZV_SOCKET_RESULT(NOTSOCK)
            ZV_SOCKET_RESULT(OPNOTSUPP)
            ZV_SOCKET_RESULT(PIPE)
            ZV_SOCKET_RESULT(PROTONOSUPPORT)
            ZV_SOCKET_RESULT(PROTOTYPE)
            ZV_SOCKET_RESULT(TIMEDOUT)
            ZV_SOCKET_RESULT(ADDRNOTAVAIL)
            ZV_SOCKET_RESULT(CONNREFUSED)
            ZV_SOCKET_RESULT(ADDRINUSE)
            ZV_SOCKET_RESULT(CONNABORTED)
            ZV_SOCKET_RESULT(INPROGRESS)
            ZV_SOCKET_RESULT(HOST_NOT_FOUND)
            ZV_SOCKET_RESULT(TRY_AGAIN)
            ZV_SOCKET_RESULT(NO_RECOVERY)
            ZV_SOCKET_RESULT(NO_DATA)
            ZV_SOCKET_RESULT(UNKNOWN)
        }
#undef ZV_SOCKET_RESULT
        ZV_LOG_ERROR("Unable to convert result %d to string", (int)r);
        return "RESULT_UNDEFINED";
    }

    // The selector keeps one entry per socket with a bit per kind, so descriptors of any value can be
    // waited on (the platform's select sets stop at 1024).

    Selector::Selector()
    {
        SelectorZero(this);
    }

    void SelectorZero(Selector* selector)
    {
        // The entries need no clearing: m_Count bounds every search, and SelectorSet initialises a
        // slot when it takes it.
        selector->m_Count = 0;
        selector->m_Nfds = 0;
    }

    static Selector::Entry* FindEntry(Selector* selector, Socket socket)
    {
        for (uint32_t i = 0; i < selector->m_Count; ++i)
        {
            if (selector->m_Entries[i].m_Socket == socket)
                return &selector->m_Entries[i];
        }
        return 0;
    }

    static int16_t KindBit(SelectorKind selector_kind)
    {
        assert(selector_kind >= SELECTOR_KIND_READ && selector_kind <= SELECTOR_KIND_EXCEPT);
        // READ gives 1, WRITE 2 and EXCEPT 4, so one m_Kinds can hold them all: read and write
        // together are 3.
        return (int16_t)(1 << selector_kind);
    }

    void SelectorSet(Selector* selector, SelectorKind selector_kind, Socket socket)
    {
        assert(socket >= 0);
        int16_t bit = KindBit(selector_kind);
        Selector::Entry* entry = FindEntry(selector, socket);
        if (!entry)
        {
            // Only a socket not yet present takes a new entry, so the limit counts distinct
            // sockets, not calls.
            assert(selector->m_Count < SELECTOR_MAX_SOCKETS && "selector full");
            entry = &selector->m_Entries[selector->m_Count++];
            entry->m_Socket = socket;
            entry->m_Kinds = 0;
            entry->m_Returned = 0;
        }
        entry->m_Kinds |= bit;
        if (socket > selector->m_Nfds)
            selector->m_Nfds = socket;
    }

    // Only the kind's bit goes; the entry stays in the array and m_Nfds is not lowered, so both
    // still count the socket until SelectorZero.
    void SelectorClear(Selector* selector, SelectorKind selector_kind, Socket socket)
    {
        int16_t bit = KindBit(selector_kind);
        Selector::Entry* entry = FindEntry(selector, socket);
        if (entry)
            entry->m_Kinds &= (int16_t)~bit;
    }

    bool SelectorIsSet(Selector* selector, SelectorKind selector_kind, Socket socket)
    {
        int16_t bit = KindBit(selector_kind);
        Selector::Entry* entry = FindEntry(selector, socket);
        return entry && (entry->m_Kinds & bit) != 0;
    }

    Address AddressFromIPString(const char* hostname)
    {
        Address address;
        GetHostByName(hostname, &address, true, true);
        return address;
    }

    static bool g_LocalAddressWarned = false;

    Result GetLocalAddress(Address* address)
    {
        char hostname[256];
        memset(hostname, 0, sizeof(hostname));
        Result r = GetHostname(hostname, sizeof(hostname));
        if (r != RESULT_OK)
            return r;

        if (GetHostByName(hostname, address, true, true) == RESULT_OK)
            return RESULT_OK;

        GetHostByName("localhost", address, true, true);
        // Set once and never cleared; a lost race only repeats the warning.
        if (!__atomic_exchange_n(&g_LocalAddressWarned, true, __ATOMIC_RELAXED))
            ZV_LOG_WARNING("No IP found for local hostname %s. Fallbacks to localhost", hostname);
        return RESULT_OK;
    }
}
