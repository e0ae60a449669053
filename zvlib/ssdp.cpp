// SSDP. One multicast socket on port 1900 hears NOTIFY and M-SEARCH requests; one socket per interface
// sends announcements, searches and search answers, and hears the answers to our own searches. Every
// datagram in or out passes through the instance's 1500-byte buffer, so the header values of a received
// datagram are copied aside before an answer is formatted over it.
#include "zvlib/ssdp.h"

#include <arpa/inet.h>
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "zvlib/hashtable.h"
#include "zvlib/http_client.h"
#include "zvlib/http_server.h"
#include "zvlib/http_server_private.h"
#include "zvlib/ssdp_private.h"
#include "zvlib/template.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

// Announces registered devices, answers searches for them, serves their descriptions over HTTP and
// keeps a table of devices heard on the network. Update drives it all: it refreshes the interface
// sockets, expires and announces, serves HTTP, reads datagrams through ReceivePass and
// DispatchSocket, then sends the search answers that are due. The handlers share the SSDP
// instance, whose m_Headers and m_HeaderValues hold just the latest datagram, so whatever must
// last longer is copied. Outgoing texts are mostly templates filled through a chain of Replacers.
// The code takes no locks, so calls on one instance must not overlap.
#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvSSDP
{
    static const zvSocket::Socket INVALID_SOCKET = -1;
    static const uint32_t SSDP_BUFFER_SIZE = 1500;
    static const uint32_t MAX_REGISTERED_DEVICES = 32;
    static const uint32_t REGISTERED_TABLE_SIZE = 17;
    static const uint32_t MAX_DISCOVERED_DEVICES = 1024;
    static const uint32_t DISCOVERED_TABLE_SIZE = 983;
    static const uint32_t MAX_HEADERS = 64;
    static const uint32_t HEADERS_TABLE_SIZE = 27;
    static const uint32_t DEFAULT_MAX_AGE = 1800;
    // Search answers waiting for the random delay their request's MX asked for.
    static const uint32_t MAX_PENDING_SEARCHES = 16;
    // Seconds; a larger MX is taken as this, as UPnP devices do, so nobody waits minutes for us.
    static const uint32_t MAX_SEARCH_DELAY = 5;
    // Receive passes per Update: a sender that never stops must not keep Update from returning.
    static const uint32_t MAX_DISPATCH_PASSES = 32;
    static const uint32_t ADDRESS_TEXT_SIZE = 46;

    // SendAnnounce fills this for a device and an interface: HOSTNAME and HTTPPORT must lead to
    // our own HTTP server as seen from that interface, and ID is the last part of the path, which
    // HttpResponse looks up. The empty line at the end closes the header.
    static const char* const SSDP_ALIVE_TMPL =
        "NOTIFY * HTTP/1.1\r\n"
        "SERVER: Ombrik SSDP 1.0\r\n"
        "CACHE-CONTROL: max-age=${MAX_AGE}\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "LOCATION: http://${HOSTNAME}:${HTTPPORT}/${ID}\r\n"
        "NTS: ssdp:alive\r\n"
        "NT: ${NT}\r\n"
        "USN: ${UDN}::${DEVICE_TYPE}\r\n"
        "\r\n";

    // The USN line must match the one in SSDP_ALIVE_TMPL, because receivers such as
    // HandleUnAnnounce find the device to remove by that text alone. The fields here all come from
    // the device, so SendUnannounce needs no interface or port values.
    static const char* const SSDP_BYEBYE_TMPL =
        "NOTIFY * HTTP/1.1\r\n"
        "SERVER: Ombrik SSDP 1.0\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "NTS: ssdp:byebye\r\n"
        "NT: ${NT}\r\n"
        "USN: ${UDN}::${DEVICE_TYPE}\r\n"
        "\r\n";

    // Carries the same USN as the announcement, so a receiver that already knows the device renews
    // its entry instead of adding a second. ST repeats the text the searcher asked for.
    static const char* const SEARCH_RESULT_FMT =
        "HTTP/1.1 200 OK\r\n"
        "SERVER: Ombrik SSDP 1.0\r\n"
        "CACHE-CONTROL: max-age=${MAX_AGE}\r\n"
        "LOCATION: http://${HOSTNAME}:${HTTPPORT}/${ID}\r\n"
        "ST: ${ST}\r\n"
        "EXT:\r\n"
        "USN: ${UDN}::${DEVICE_TYPE}\r\n"
        "Content-Length: 0\r\n"
        "\r\n";

    // Holds no template fields, so Update copies it to the buffer as it is. The answers come back
    // to the interface socket that sent it, which is why those sockets are read as responses.
    static const char* const M_SEARCH_FMT =
        "M-SEARCH * HTTP/1.1\r\n"
        "SERVER: Ombrik SSDP 1.0\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "MAN: \"ssdp:discover\"\r\n"
        "MX: 3\r\n"
        "ST: upnp:rootdevice\r\n"
        "\r\n";

    enum RequestType
    {
        RT_UNKNOWN = 0,
        RT_NOTIFY = 1,
        RT_M_SEARCH = 2,
    };

    // A search kept until its answer is due. It owns a copy of the ST text, since m_HeaderValues
    // is overwritten by the next datagram, and it holds no device pointers, so devices may be
    // registered or removed while it waits.
    struct PendingSearch
    {
        uint64_t          m_Due; // microseconds
        zvSocket::Address m_From;
        uint16_t          m_FromPort;
        char              m_ST[256];
    };

    // All state of one instance. It has no destructor that closes sockets or frees devices, so New
    // on failure and Delete must do so before deleting it. New also fills the fields that the
    // constructor leaves unset, before Update can use them.
    struct SSDP
    {
        SSDP()
        : m_MCastSocket(INVALID_SOCKET)
        , m_LocalAddrCount(0)
        , m_LocalAddrExpires(0)
        , m_HttpServer(0)
        , m_PendingSearchCount(0)
        {
            m_HttpHost[0] = 0;
            m_HttpPortText[0] = 0;
            m_MaxAgeText[0] = 0;
            m_Reconnect = 0;
            m_Announce = 0;
        }

        uint32_t m_MaxAge;
        char     m_MaxAgeText[16];
        uint32_t m_AnnounceInterval;
        uint32_t m_Announce : 1;
        uint32_t m_Reconnect : 1;
        char     m_Buffer[SSDP_BUFFER_SIZE];

        zvHashTable64<Device>   m_DiscoveredDevices;
        // Keyed by the hash of the device's m_Id. The table owns the Device objects, while the
        // DeviceDesc each points to belongs to the caller of RegisterDevice.
        zvHashTable64<Device*>  m_RegisteredEntries;

        zvSocket::Socket  m_MCastSocket;
        zvSocket::Address m_MCastAddress;
        zvSocket::Address m_BindAddress;

        // These three arrays run in parallel and are sorted by address. UpdateListeningSockets and
        // AnnounceRegisteredCallback both walk them as merges, so an unsorted list would close or
        // reannounce addresses that had not changed.
        zvSocket::IfAddr  m_LocalAddr[SSDP_MAX_LOCAL_ADDRESSES];
        zvSocket::Address m_LocalAddrMask[SSDP_MAX_LOCAL_ADDRESSES];
        zvSocket::Socket  m_LocalAddrSocket[SSDP_MAX_LOCAL_ADDRESSES];
        uint32_t          m_LocalAddrCount;
        // Microseconds. Starts at 0, so the first Update lists the interfaces.
        uint64_t          m_LocalAddrExpires;

        char                  m_HttpHost[64];
        zvHttpServer::HServer m_HttpServer;
        char                  m_HttpPortText[8];

        // The header table of the datagram being handled, with its values copied into m_HeaderValues
        // (they add up to less than one datagram), so that handling one allocates nothing.
        zvHashTable64<const char*> m_Headers;
        char                       m_HeaderValues[SSDP_BUFFER_SIZE];
        uint32_t                   m_HeaderValuesUsed;

        PendingSearch m_PendingSearches[MAX_PENDING_SEARCHES];
        uint32_t      m_PendingSearchCount;
        uint64_t      m_Random;

        zvSocket::Selector m_Selector;
    };

    struct RequestParseState
    {
        SSDP*       m_SSDP;
        uint32_t    m_MaxAge;
        RequestType m_RequestType;
        int         m_Status;
        zvhash_t    m_NTSHash;
    };

    struct SearchResponseContext
    {
        SSDP*                m_SSDP;
        const PendingSearch* m_Search;
    };

    struct ExpireContext
    {
        SSDP*             m_SSDP;
        uint64_t          m_Now;
        zvArray<zvhash_t> m_ToExpire;
    };

    // One link of the chain that answers the ${...} fields of a template.
    struct Replacer
    {
        Replacer(Replacer* parent, void* user_data, zvTemplate::ReplaceCallback callback)
        : m_Parent(parent)
        , m_Userdata(user_data)
        , m_Callback(callback)
        {
        }

        // Asks the given link first and then its parents, and the first non-null value wins. An
        // empty string counts as a value and ends the walk; null means that no link knows the key.
        static const char* Replace(void* user_data, const char* key)
        {
            for (Replacer* r = (Replacer*)user_data; r; r = r->m_Parent)
            {
                const char* value = r->m_Callback(r->m_Userdata, key);
                if (value)
                    return value;
            }
            return 0;
        }

        Replacer*                   m_Parent;
        void*                       m_Userdata;
        zvTemplate::ReplaceCallback m_Callback;
    };

    static zvhash_t HashText(const char* text)
    {
        // Without reverse entries: these texts come from the network, and their number has no bound.
        return zvHashBufferNoReverse64(text, (uint32_t)strlen(text));
    }

    NewParams::NewParams()
    {
        memset((void*)this, 0, sizeof(*this));
        m_MaxAge = DEFAULT_MAX_AGE;
        m_AnnounceInterval = 900;
        m_Announce = 1;
        // An all-zero address with the IPv4 family, which RefreshInterfaces reads as no
        // restriction to one interface.
        m_BindAddress = zvSocket::Address();
        m_BindAddress.m_family = zvSocket::DOMAIN_IPV4;
    }

    // The address as text in a buffer of the caller's, for logs and the HOSTNAME field.
    static const char* AddressText(zvSocket::Address address, char (&text)[ADDRESS_TEXT_SIZE])
    {
        text[0] = 0;
        char* s = zvSocket::AddressToIPString(address);
        if (s)
        {
            zvStrlCpy(text, s, sizeof(text));
            free(s);
        }
        return text;
    }

    // Resets the handle as well, so closing twice does nothing and the loops that skip
    // INVALID_SOCKET pass over it.
    static void CloseSocket(zvSocket::Socket* socket)
    {
        if (*socket != INVALID_SOCKET)
            zvSocket::Delete(*socket);
        *socket = INVALID_SOCKET;
    }

    // A non-blocking UDP socket with address reuse; port sharing only for the multicast socket, which
    // every SSDP listener on the machine binds.
    static zvSocket::Socket NewSocket(bool share_port)
    {
        zvSocket::Socket socket = INVALID_SOCKET;
        if (zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_DGRAM, zvSocket::PROTOCOL_UDP, &socket) != zvSocket::RESULT_OK)
            return INVALID_SOCKET;
        // Non-blocking matters even after Select: a socket reported readable can still have
        // nothing to give, and a blocking receive would then hold up Update.
        if (zvSocket::SetReuseAddress(socket, true) != zvSocket::RESULT_OK ||
            (share_port && zvSocket::SetReusePort(socket, true) != zvSocket::RESULT_OK) ||
            zvSocket::SetBlocking(socket, false) != zvSocket::RESULT_OK)
        {
            zvSocket::Delete(socket);
            return INVALID_SOCKET;
        }
        return socket;
    }

    // (Re-)creates the multicast socket. False, with the socket closed, when a step fails.
    static bool Connect(SSDP* ssdp)
    {
        CloseSocket(&ssdp->m_MCastSocket);

        const char* listen_address = "0.0.0.0";
        zvSocket::Address address;
        zvSocket::Result r = zvSocket::GetHostByName(listen_address, &address, true, true);
        if (r != zvSocket::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to resolve listening address '%s' for ssdp (%d)", listen_address, r);
            return false;
        }
        zvSocket::Socket socket = NewSocket(true);
        if (socket == INVALID_SOCKET)
        {
            ZV_LOG_ERROR("Unable to create socket for ssdp");
            return false;
        }
        r = zvSocket::Bind(socket, address, SSDP_MCAST_PORT);
        if (r != zvSocket::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to bind ssdp socket to listening listen_address '%s' (%d)", listen_address, r);
            zvSocket::Delete(socket);
            return false;
        }
        zvSocket::Address group;
        r = zvSocket::GetHostByName(SSDP_MCAST_ADDR_IPV4, &group, true, false);
        if (r != zvSocket::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to resolve multicast address '%s' for ssdp (%d)", SSDP_MCAST_ADDR_IPV4, r);
            zvSocket::Delete(socket);
            return false;
        }
        // A zero address lets the system choose the interface on which to join the group.
        zvSocket::Address any_interface;
        any_interface.m_family = zvSocket::DOMAIN_IPV4;
        r = zvSocket::AddMembership(socket, group, any_interface, SSDP_MCAST_TTL);
        if (r != zvSocket::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to add broadcast membership for ssdp socket. No network connection? (%d)", r);
            zvSocket::Delete(socket);
            return false;
        }
        // Stored only when every step has worked. As New fails without a first success,
        // SendToGroup has a group address from then on, even after a failed reconnect.
        ssdp->m_MCastAddress = group;
        ssdp->m_MCastSocket = socket;
        return true;
    }

    // Template fields.

    static const char* ReplaceSSDPVar(void* user_data, const char* key)
    {
        SSDP* ssdp = (SSDP*)user_data;
        if (strcmp(key, "MAX_AGE") == 0)
            return ssdp->m_MaxAgeText;
        if (strcmp(key, "HTTPPORT") == 0)
            return ssdp->m_HttpPortText;
        return 0;
    }

    static const char* ReplaceIfAddrVar(void* user_data, const char* key)
    {
        return strcmp(key, "HOSTNAME") == 0 ? (const char*)user_data : 0;
    }

    // Answers from the caller's DeviceDesc, so the device must be a registered one; a discovered
    // Device has none. NT and DEVICE_TYPE give the same text.
    static const char* ReplaceDeviceVar(void* user_data, const char* key)
    {
        const DeviceDesc* desc = ((Device*)user_data)->m_DeviceDesc;
        if (strcmp(key, "ID") == 0)
            return desc->m_Id;
        if (strcmp(key, "NT") == 0 || strcmp(key, "DEVICE_TYPE") == 0)
            return desc->m_DeviceType;
        if (strcmp(key, "UDN") == 0)
            return desc->m_UDN;
        return 0;
    }

    static const char* ReplaceSearchResponseVar(void* user_data, const char* key)
    {
        return strcmp(key, "ST") == 0 ? ((SearchResponseContext*)user_data)->m_Search->m_ST : 0;
    }

    static const char* ReplaceHttpHostVar(void* user_data, const char* key)
    {
        return strcmp(key, "HTTP-HOST") == 0 ? ((SSDP*)user_data)->m_HttpHost : 0;
    }

    static bool IsIP(zvSocket::Domain family)
    {
        return family == zvSocket::DOMAIN_IPV4 || family == zvSocket::DOMAIN_IPV6;
    }

    static zvSocket::Result SendToGroup(SSDP* ssdp, zvSocket::Socket socket)
    {
        int sent = 0;
        return zvSocket::SendTo(socket, ssdp->m_Buffer, (int)strlen(ssdp->m_Buffer), &sent, ssdp->m_MCastAddress,
                                SSDP_MCAST_PORT);
    }

    // Formats over m_Buffer, so nothing may still rely on a received datagram there. HOSTNAME
    // takes the address of interface i, so each subnet gets a LOCATION on its own side.
    static void SendAnnounce(SSDP* ssdp, Device* device, uint32_t i)
    {
        const zvSocket::IfAddr& ifaddr = ssdp->m_LocalAddr[i];
        if (ssdp->m_LocalAddrSocket[i] == INVALID_SOCKET || !IsIP(ifaddr.m_Address.m_family))
            return;
        ZV_LOG_DEBUG("SSDP Announcing '%s' on interface %s", device->m_DeviceDesc->m_Id, ifaddr.m_Name);

        char hostname[ADDRESS_TEXT_SIZE];
        // Keys are tried in the order interface, instance, device, as each link names the previous
        // one as its parent. For ${ID} the first two return null and the device answers.
        Replacer device_replacer(0, device, ReplaceDeviceVar);
        Replacer ssdp_replacer(&device_replacer, ssdp, ReplaceSSDPVar);
        Replacer ifaddr_replacer(&ssdp_replacer, (void*)AddressText(ifaddr.m_Address, hostname), ReplaceIfAddrVar);
        zvTemplate::Result tr = zvTemplate::Format(&ifaddr_replacer, ssdp->m_Buffer, sizeof(ssdp->m_Buffer),
                                                   SSDP_ALIVE_TMPL, Replacer::Replace);
        if (tr != zvTemplate::RESULT_OK)
        {
            ZV_LOG_ERROR("Error formating announce message (%d)", tr);
            return;
        }
        zvSocket::Result r = SendToGroup(ssdp, ssdp->m_LocalAddrSocket[i]);
        if (r != zvSocket::RESULT_OK)
            ZV_LOG_WARNING("Failed to send announce message (%d)", r);
    }

    static void SendUnannounce(SSDP* ssdp, Device* device, uint32_t i)
    {
        Replacer device_replacer(0, device, ReplaceDeviceVar);
        zvTemplate::Result tr = zvTemplate::Format(&device_replacer, ssdp->m_Buffer, sizeof(ssdp->m_Buffer),
                                                   SSDP_BYEBYE_TMPL, Replacer::Replace);
        if (tr != zvTemplate::RESULT_OK)
        {
            ZV_LOG_ERROR("Error formating unannounce message (%d)", tr);
            return;
        }
        zvSocket::Result r = SendToGroup(ssdp, ssdp->m_LocalAddrSocket[i]);
        if (r != zvSocket::RESULT_OK)
            ZV_LOG_WARNING("Failed to send unannounce message (%d)", r);
    }

    // Interfaces.

    struct Interface
    {
        zvSocket::IfAddr  m_IfAddr;
        zvSocket::Address m_Mask;
    };

    static bool AddressSortPred(const Interface& a, const Interface& b)
    {
        return a.m_IfAddr.m_Address < b.m_IfAddr.m_Address;
    }

    static void CloseInterfaceSocket(SSDP* ssdp, uint32_t j)
    {
        if (ssdp->m_LocalAddrSocket[j] == INVALID_SOCKET)
            return;
        char text[ADDRESS_TEXT_SIZE];
        ZV_LOG_INFO("SSDP: Done on address %s", AddressText(ssdp->m_LocalAddr[j].m_Address, text));
        CloseSocket(&ssdp->m_LocalAddrSocket[j]);
    }

    // Gives INVALID_SOCKET for an address that cannot be used, and the interface stays in the list
    // without a socket. The functions that send or receive skip such entries.
    static zvSocket::Socket OpenInterfaceSocket(const zvSocket::IfAddr& ifaddr, uint32_t i)
    {
        if (ifaddr.m_Address.m_family == zvSocket::DOMAIN_IPV6)
        {
            ZV_LOG_DEBUG("Skipping interface with IPv6 domain (#%02d)", i);
            return INVALID_SOCKET;
        }
        if (ifaddr.m_Address.m_family != zvSocket::DOMAIN_IPV4)
        {
            ZV_LOG_DEBUG("Skipping interface with unknown domain (#%02d)", i);
            return INVALID_SOCKET;
        }
        zvSocket::Socket socket = NewSocket(false);
        if (socket == INVALID_SOCKET)
        {
            ZV_LOG_DEBUG("Skipping interface, unable to create socket (#%02d)", i);
            return INVALID_SOCKET;
        }
        // Picks this interface for outgoing multicast; otherwise the routing table would choose,
        // and several sockets could send through the same interface.
        if (zvSocket::SetMulticastIf(socket, ifaddr.m_Address) != zvSocket::RESULT_OK)
        {
            ZV_LOG_DEBUG("Skipping interface, unable to multicast (#%02d)", i);
            zvSocket::Delete(socket);
            return INVALID_SOCKET;
        }
        // Port 0 lets the system pick a free port. Searches go out from it, so their unicast
        // answers arrive here and not on the shared multicast port.
        if (zvSocket::Bind(socket, ifaddr.m_Address, 0) != zvSocket::RESULT_OK)
        {
            ZV_LOG_DEBUG("Skipping interface, unable to bind (#%02d)", i);
            zvSocket::Delete(socket);
            return INVALID_SOCKET;
        }
        char text[ADDRESS_TEXT_SIZE];
        ZV_LOG_INFO("SSDP: Started on address %s", AddressText(ifaddr.m_Address, text));
        return socket;
    }

    // Merges the new, sorted interface list with the current one: sockets of addresses that stay are
    // kept, sockets of vanished addresses closed, new addresses get a socket.
    static void UpdateListeningSockets(SSDP* ssdp, const Interface* interfaces, uint32_t count)
    {
        // Collected apart, since the old arrays are read to the end of the merge. With old
        // addresses A and C and new ones B and C, A is closed, B opened, and C's socket moves over
        // unchanged.
        zvSocket::Socket sockets[SSDP_MAX_LOCAL_ADDRESSES];
        uint32_t j = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const zvSocket::Address& address = interfaces[i].m_IfAddr.m_Address;
            // Old addresses below the current new one cannot appear later in the sorted list, so
            // they are gone.
            while (j < ssdp->m_LocalAddrCount && ssdp->m_LocalAddr[j].m_Address < address)
            {
                ZV_LOG_DEBUG("SSDP Update: Destroying socket previously on #%02d", j);
                CloseInterfaceSocket(ssdp, j);
                ++j;
            }
            // An address that stayed but has no socket takes the other branch, so opening it is
            // tried again on each refresh.
            if (j < ssdp->m_LocalAddrCount && ssdp->m_LocalAddr[j].m_Address == address &&
                ssdp->m_LocalAddrSocket[j] != INVALID_SOCKET)
            {
                ZV_LOG_DEBUG("SSDP Update: Keeping socket on #%02d, previously on #%02d", i, j);
                sockets[i] = ssdp->m_LocalAddrSocket[j];
                ssdp->m_LocalAddrSocket[j] = INVALID_SOCKET;
                ++j;
            }
            else
            {
                ZV_LOG_DEBUG("SSDP Update: Creating new socket on #%02d", i);
                sockets[i] = OpenInterfaceSocket(interfaces[i].m_IfAddr, i);
            }
        }
        // What is left lies above the last new address. With count 0, as Delete passes, the loop
        // above never ran and this closes everything.
        for (; j < ssdp->m_LocalAddrCount; ++j)
            CloseInterfaceSocket(ssdp, j);

        for (uint32_t i = 0; i < count; ++i)
        {
            ssdp->m_LocalAddr[i] = interfaces[i].m_IfAddr;
            ssdp->m_LocalAddrMask[i] = interfaces[i].m_Mask;
            ssdp->m_LocalAddrSocket[i] = sockets[i];
        }
        ssdp->m_LocalAddrCount = count;
    }

    static void RefreshInterfaces(SSDP* ssdp, uint64_t now)
    {
        // The cast comes first so that seconds times 1000000 is worked out in 64 bits; in 32 bits
        // it would overflow beyond 4294 seconds.
        ssdp->m_LocalAddrExpires = now + (uint64_t)SSDP_LOCAL_ADDRESS_EXPIRATION * 1000000u;

        zvSocket::IfAddr listed[SSDP_MAX_LOCAL_ADDRESSES];
        zvSocket::Address masks[SSDP_MAX_LOCAL_ADDRESSES];
        uint32_t listed_count = 0;
        zvSSDPPrivate::GetInterfaces(listed, masks, SSDP_MAX_LOCAL_ADDRESSES, &listed_count);

        const bool any = zvSocket::Empty(ssdp->m_BindAddress);
        Interface interfaces[SSDP_MAX_LOCAL_ADDRESSES];
        uint32_t count = 0;
        for (uint32_t i = 0; i < listed_count; ++i)
        {
            // An interface without an address is of no use here, and with a bind address set only
            // entries equal to it stay. The address and its mask are then copied to the same
            // index, so the pairs hold together across the gaps.
            if (zvSocket::Empty(listed[i].m_Address) || (!any && !(listed[i].m_Address == ssdp->m_BindAddress)))
                continue;
            interfaces[count].m_IfAddr = listed[i];
            interfaces[count].m_Mask = masks[i];
            ++count;
        }
        // Insertion sort: at most 32 entries, and a stable order for equal addresses.
        for (uint32_t i = 1; i < count; ++i)
        {
            for (uint32_t k = i; k > 0 && AddressSortPred(interfaces[k], interfaces[k - 1]); --k)
            {
                Interface t = interfaces[k];
                interfaces[k] = interfaces[k - 1];
                interfaces[k - 1] = t;
            }
        }
        UpdateListeningSockets(ssdp, interfaces, count);
    }

    // Whether a sender is one we answer: this machine, or a host on the subnet of one of our
    // interfaces. Answers to anyone else would make us a reflector towards forged sender addresses.
    static bool FromOurSubnets(SSDP* ssdp, zvSocket::Address from)
    {
        if (from.m_family != zvSocket::DOMAIN_IPV4)
            return false;
        const uint32_t sender = ntohl(from.m_address[3]);
        if ((sender >> 24) == 127)
            return true;
        for (uint32_t i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            const zvSocket::Address& address = ssdp->m_LocalAddr[i].m_Address;
            if (address.m_family != zvSocket::DOMAIN_IPV4)
                continue;
            const uint32_t mask = ntohl(ssdp->m_LocalAddrMask[i].m_address[3]);
            if (((sender ^ ntohl(address.m_address[3])) & mask) == 0)
                return true;
        }
        return false;
    }

    // Registered devices: the announce schedule.

    static void AnnounceRegisteredCallback(SSDP* ssdp, const uint64_t*, Device** entry)
    {
        // Carries the per-interface deadlines over to the current interface list and announces
        // where one has passed. Both lists are sorted by address, so one forward walk of j finds
        // each match.
        Device* device = *entry;
        const uint64_t now = zvTime::GetTime();
        const uint64_t next = now + (uint64_t)ssdp->m_AnnounceInterval * 1000000u;

        Device::IfAddrState states[SSDP_MAX_LOCAL_ADDRESSES];
        uint32_t j = 0;
        for (uint32_t i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            const zvSocket::Address& address = ssdp->m_LocalAddr[i].m_Address;
            while (j < device->m_IfAddrStateCount && device->m_IfAddrState[j].m_Address < address)
                ++j;
            states[i].m_Address = address;
            // A known address keeps its deadline and, by j++, is used up, so two equal addresses
            // take two entries. A new address gets now, which the test below treats as due, so it
            // is announced in this same call.
            if (j < device->m_IfAddrStateCount && device->m_IfAddrState[j].m_Address == address)
                states[i].m_Expires = device->m_IfAddrState[j++].m_Expires;
            else
                states[i].m_Expires = now;
        }
        // Replacing the old list also forgets addresses that have vanished; if one comes back it
        // counts as new and is announced at once.
        device->m_IfAddrStateCount = ssdp->m_LocalAddrCount;
        for (uint32_t i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            device->m_IfAddrState[i] = states[i];
            if (states[i].m_Expires <= now)
            {
                if (IsIP(states[i].m_Address.m_family))
                    SendAnnounce(ssdp, device, i);
                // The deadline moves even for an entry that could not be announced, so a failed
                // send is next tried after a full interval.
                device->m_IfAddrState[i].m_Expires = next;
            }
        }
    }

    // Search answers.

    static void SearchCallback(SearchResponseContext* ctx, const uint64_t*, Device** entry)
    {
        SSDP* ssdp = ctx->m_SSDP;
        Device* device = *entry;
        const PendingSearch* search = ctx->m_Search;
        // Runs once for each registered device, and several can share a type, so one search may
        // bring several answers.
        if (strcmp(device->m_DeviceDesc->m_DeviceType, search->m_ST) != 0)
            return;

        uint32_t best = SSDP_MAX_LOCAL_ADDRESSES;
        uint32_t best_difference = 0xffffffff;
        for (uint32_t i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            uint32_t difference = zvSocket::BitDifference(search->m_From, ssdp->m_LocalAddr[i].m_Address);
            if (difference < best_difference)
            {
                best = i;
                best_difference = difference;
            }
        }
        if (best == SSDP_MAX_LOCAL_ADDRESSES || ssdp->m_LocalAddrSocket[best] == INVALID_SOCKET)
        {
            ZV_LOG_ERROR("No output socket available for ssdp search response");
            return;
        }

        ZV_LOG_DEBUG("Sending search response: %s", device->m_DeviceDesc->m_UDN);
        char hostname[ADDRESS_TEXT_SIZE];
        Replacer device_replacer(0, device, ReplaceDeviceVar);
        Replacer search_replacer(&device_replacer, ctx, ReplaceSearchResponseVar);
        Replacer ssdp_replacer(&search_replacer, ssdp, ReplaceSSDPVar);
        Replacer ifaddr_replacer(&ssdp_replacer, (void*)AddressText(ssdp->m_LocalAddr[best].m_Address, hostname),
                                 ReplaceIfAddrVar);
        zvTemplate::Result tr = zvTemplate::Format(&ifaddr_replacer, ssdp->m_Buffer, sizeof(ssdp->m_Buffer),
                                                   SEARCH_RESULT_FMT, Replacer::Replace);
        if (tr != zvTemplate::RESULT_OK)
        {
            ZV_LOG_ERROR("Error formating search response message (%d)", tr);
            return;
        }
        int sent = 0;
        zvSocket::SendTo(ssdp->m_LocalAddrSocket[best], ssdp->m_Buffer, (int)strlen(ssdp->m_Buffer), &sent,
                         search->m_From, search->m_FromPort);
    }

    struct TypeMatch
    {
        const char* m_Type;
        bool        m_Found;
    };

    static void TypeMatchCallback(TypeMatch* match, const uint64_t*, Device** entry)
    {
        // Compares whole texts with case, as SearchCallback does when answering, so a search that
        // passes here also finds a device there unless it was removed in between.
        if (strcmp((*entry)->m_DeviceDesc->m_DeviceType, match->m_Type) == 0)
            match->m_Found = true;
    }

    static uint64_t NextRandom(SSDP* ssdp)
    {
        // xorshift64*: enough to spread answers over the window a search allows.
        uint64_t x = ssdp->m_Random;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        ssdp->m_Random = x;
        return x * 0x2545F4914F6CDD1Dull;
    }

    // upper_name must be in capitals, the form in which HeaderCallback files names. The pointer
    // leads into m_HeaderValues and holds until DispatchSocket takes the next datagram; null means
    // the header was missing or found no room.
    static const char* GetHeaderValue(SSDP* ssdp, const char* upper_name)
    {
        const char** value = ssdp->m_Headers.Get(HashText(upper_name));
        return value ? *value : 0;
    }

    // Takes an M-SEARCH: answers come later, after a random delay within the request's MX, from
    // SendDueSearches.
    static void HandleSearch(SSDP* ssdp, zvSocket::Address from, uint16_t from_port, const char* from_text)
    {
        const char* st = GetHeaderValue(ssdp, "ST");
        if (!st)
        {
            ZV_LOG_WARNING("Malformed search package. Missing ST header");
            return;
        }
        if (!FromOurSubnets(ssdp, from))
        {
            ZV_LOG_DEBUG("SSDP search from %s:%d is not from one of our subnets; not answered", from_text, from_port);
            return;
        }
        // Only a search that some registered device can answer goes on, so the 16 slots are not
        // spent on searches for other types.
        TypeMatch match = { st, false };
        ssdp->m_RegisteredEntries.Iterate(TypeMatchCallback, &match);
        if (!match.m_Found)
            return;
        PendingSearch search;
        // m_ST has room for 255 characters and the NUL. Cutting a longer text would store a
        // different search from the one received.
        if (strlen(st) >= sizeof(search.m_ST))
            return; // no registered type is that long: it matched only by its first bytes

        const char* mx_text = GetHeaderValue(ssdp, "MX");
        // Without an MX the delay is 0. An MX of 120 is cut to 5, so the window is 5000000
        // microseconds and the delay falls between 0 and 4999999.
        uint32_t mx = mx_text ? zvHttpServerPrivate::ReadDecimal(mx_text) : 0;
        if (mx > MAX_SEARCH_DELAY)
            mx = MAX_SEARCH_DELAY;
        if (ssdp->m_PendingSearchCount == MAX_PENDING_SEARCHES)
        {
            ZV_LOG_WARNING("Out of SSDP search answers. Ignoring search from %s:%d", from_text, from_port);
            return;
        }
        const uint64_t window = (uint64_t)mx * 1000000u;
        // The test for 0 also avoids a modulo by zero. A search due at once is answered by
        // SendDueSearches at the end of the same Update.
        search.m_Due = zvTime::GetTime() + (window ? NextRandom(ssdp) % window : 0);
        search.m_From = from;
        search.m_FromPort = from_port;
        zvStrlCpy(search.m_ST, st, sizeof(search.m_ST));
        ssdp->m_PendingSearches[ssdp->m_PendingSearchCount++] = search;
    }

    static void SendDueSearches(SSDP* ssdp)
    {
        const uint64_t now = zvTime::GetTime();
        for (uint32_t i = 0; i < ssdp->m_PendingSearchCount;)
        {
            if (ssdp->m_PendingSearches[i].m_Due > now)
            {
                ++i;
                continue;
            }
            // Copied out, because the next line overwrites the slot with the last entry; ctx
            // points at the copy while the devices are visited.
            PendingSearch search = ssdp->m_PendingSearches[i];
            // The last entry fills the gap, and i stays where it is so that this entry is checked
            // too. With three entries and the first due, the third moves to slot 0 and is looked
            // at next. Order is not kept, nor needed, since each entry carries its own time.
            ssdp->m_PendingSearches[i] = ssdp->m_PendingSearches[--ssdp->m_PendingSearchCount];
            SearchResponseContext ctx = { ssdp, &search };
            ssdp->m_RegisteredEntries.Iterate(SearchCallback, &ctx);
        }
    }

    // Discovered devices.

    static void HandleAnnounce(SSDP* ssdp, RequestParseState* state, const char* usn)
    {
        const zvhash_t id = HashText(usn);
        const uint64_t expires = zvTime::GetTime() + (uint64_t)state->m_MaxAge * 1000000u;
        Device* known = ssdp->m_DiscoveredDevices.Get(id);
        // A renewal touches only the expiry time and comes before the test for room, so it works
        // even when the table is full.
        if (known)
        {
            ZV_LOG_DEBUG("SSDP renew %s (announce/search-response)", usn);
            known->m_Expires = expires;
            return;
        }
        if (ssdp->m_DiscoveredDevices.Full())
        {
            ZV_LOG_WARNING("Out of SSDP entries. Ignoring message");
            return;
        }
        Device device;
        // Zeroing leaves m_DeviceDesc null, so a callback that walks the discovered devices must
        // not read through it.
        memset((void*)&device, 0, sizeof(device));
        device.m_Expires = expires;
        ssdp->m_DiscoveredDevices.Put(id, device);
        zvHashString64(usn); // kept for reverse lookup (in debug) while the device is known
        const char* location = GetHeaderValue(ssdp, "LOCATION");
        ZV_LOG_DEBUG("SSDP new %s (%s) (announce/search-response)", usn, location ? location : "UNKNOWN");
    }

    // The table entry and the reverse text go together; erasing only the first would let the texts
    // pile up, as USNs come from the network.
    static void RemoveDiscovered(SSDP* ssdp, zvhash_t id)
    {
        ssdp->m_DiscoveredDevices.Erase(id);
        zvHashReverseErase64(id);
    }

    static void HandleUnAnnounce(SSDP* ssdp, const char* usn)
    {
        const zvhash_t id = HashText(usn);
        if (!ssdp->m_DiscoveredDevices.Get(id))
            return;
        ZV_LOG_DEBUG("SSDP unannounce (removing) %s", usn);
        RemoveDiscovered(ssdp, id);
    }

    static void ExpireCallback(ExpireContext* ctx, const uint64_t* id, Device* device)
    {
        // Expiry is inclusive, so a device sent with max-age=0 is gone at the next Update. Ids are
        // only noted here, because the table is still being walked; ExpireDiscovered removes them
        // afterwards.
        if (ctx->m_Now >= device->m_Expires)
        {
            if (ctx->m_ToExpire.Full())
                ctx->m_ToExpire.OffsetCapacity(64);
            ctx->m_ToExpire.Push(*id);
        }
    }

    static void ExpireDiscovered(SSDP* ssdp)
    {
        ExpireContext ctx;
        ctx.m_SSDP = ssdp;
        ctx.m_Now = zvTime::GetTime();
        ssdp->m_DiscoveredDevices.Iterate(ExpireCallback, &ctx);
        for (uint32_t i = 0; i < ctx.m_ToExpire.Size(); ++i)
        {
            // Logged before the removal, which also erases the text that this lookup needs.
            ZV_LOG_DEBUG("SSDP expired: %s", zvHashReverseSafe64(ctx.m_ToExpire[i]));
            RemoveDiscovered(ssdp, ctx.m_ToExpire[i]);
        }
    }

    // Received datagrams.

    static void RequestCallback(void* user_data, const char* method, const char*, int, int)
    {
        RequestParseState* state = (RequestParseState*)user_data;
        if (strcmp(method, "NOTIFY") == 0)
            state->m_RequestType = RT_NOTIFY;
        else if (strcmp(method, "M-SEARCH") == 0)
            state->m_RequestType = RT_M_SEARCH;
        else
            state->m_RequestType = RT_UNKNOWN;
    }

    static void VersionCallback(void* user_data, int, int, int status, const char*)
    {
        ((RequestParseState*)user_data)->m_Status = status;
    }

    static void HeaderCallback(void* user_data, const char* key, const char* value)
    {
        RequestParseState* state = (RequestParseState*)user_data;
        SSDP* ssdp = state->m_SSDP;
        char name[64];
        // Header names ignore case in HTTP, so a copy is put in capitals to give one hash per
        // name. A name over 63 characters is cut, far longer than the ones looked up here.
        zvStrlCpy(name, key, sizeof(name));
        for (char* p = name; *p; ++p)
        {
            if (*p >= 'a' && *p <= 'z')
                *p = (char)(*p - 'a' + 'A');
        }

        if (strcmp(name, "CACHE-CONTROL") == 0)
        {
            // Finds max-age among other directives and skips its 8 characters: "no-cache,
            // max-age=120" gives 120. Written in another way, as with a space before the equals
            // sign, it is not found and the default stays.
            const char* max_age = strstr(value, "max-age=");
            if (max_age)
                state->m_MaxAge = zvHttpServerPrivate::ReadDecimal(max_age + 8);
        }
        else if (strcmp(name, "NTS") == 0)
        {
            state->m_NTSHash = HashText(value);
        }

        const zvhash_t hash = HashText(name);
        // A full table still takes a name it already holds, since that needs no new entry.
        const bool known = ssdp->m_Headers.Get(hash) != 0;
        if (!known && ssdp->m_Headers.Full())
            return;
        // Values of one datagram, each with its NUL, add up to less than the datagram.
        uint32_t len = (uint32_t)strlen(value) + 1;
        // Tested before the copy; a value that does not fit is left out, and its header reads as
        // missing or keeps its earlier value.
        if (ssdp->m_HeaderValuesUsed + len > sizeof(ssdp->m_HeaderValues))
            return;
        char* copy = ssdp->m_HeaderValues + ssdp->m_HeaderValuesUsed;
        memcpy(copy, value, len);
        ssdp->m_HeaderValuesUsed += len;
        ssdp->m_Headers.Put(hash, copy);
    }

    static void EndCallback(void*, int) {}

    // A transient error asks for another pass; a permanent one does not and, on the multicast
    // socket, makes the next Update reconnect.
    enum DispatchResult
    {
        DISPATCH_OK,
        DISPATCH_TRANSIENT_ERROR,
        DISPATCH_PERMANENT_ERROR,
    };

    static DispatchResult DispatchSocket(SSDP* ssdp, zvSocket::Socket socket, bool response)
    {
        int received = 0;
        zvSocket::Address from;
        uint16_t from_port = 0;
        // Asks for at most 1499 bytes, which leaves room for the NUL written below that ends the
        // text for the parser.
        zvSocket::Result r = zvSocket::ReceiveFrom(socket, ssdp->m_Buffer, (int)sizeof(ssdp->m_Buffer) - 1, &received,
                                                   &from, &from_port);
        if (r == zvSocket::RESULT_CONNABORTED || r == zvSocket::RESULT_NOTCONN)
        {
            ZV_LOG_DEBUG("SSDP permanent dispatch error");
            return DISPATCH_PERMANENT_ERROR;
        }
        if (r != zvSocket::RESULT_OK)
        {
            ZV_LOG_DEBUG("SSDP transient dispatch error");
            return DISPATCH_TRANSIENT_ERROR;
        }
        ssdp->m_Buffer[received] = 0;

        char from_text[ADDRESS_TEXT_SIZE];
        AddressText(from, from_text);
        ZV_LOG_DEBUG("Multicast SSDP message from %s:%d", from_text, from_port);

        RequestParseState state;
        state.m_SSDP = ssdp;
        state.m_MaxAge = DEFAULT_MAX_AGE;
        state.m_RequestType = RT_UNKNOWN;
        state.m_Status = 0;
        state.m_NTSHash = 0;
        // Both are reset together: the table points into m_HeaderValues, so old entries would
        // otherwise lead to bytes of the new datagram.
        ssdp->m_Headers.Clear();
        ssdp->m_HeaderValuesUsed = 0;

        bool parsed;
        if (response)
            parsed = zvHttpClient::ParseHeader(ssdp->m_Buffer, &state, true, VersionCallback, HeaderCallback,
                                               EndCallback) == zvHttpClient::PARSE_RESULT_OK;
        else
            parsed = zvHttpServerPrivate::ParseHeader(ssdp->m_Buffer, &state, RequestCallback, HeaderCallback,
                                                      EndCallback) == zvHttpServerPrivate::PARSE_RESULT_OK;
        if (!parsed)
        {
            ZV_LOG_WARNING("Malformed message from %s:%d", from_text, from_port);
            // Bad content says nothing about the socket, so it counts as DISPATCH_OK and reading
            // goes on.
            return DISPATCH_OK;
        }

        static const zvhash_t NTS_ALIVE = HashText("ssdp:alive");
        static const zvhash_t NTS_BYEBYE = HashText("ssdp:byebye");
        const char* usn = GetHeaderValue(ssdp, "USN");
        // The socket a datagram came by decides what it may be: requests count only on the
        // multicast socket, status lines only on the interface sockets. A NOTIFY whose NTS is
        // neither alive nor byebye is ignored.
        if (!response && state.m_RequestType == RT_NOTIFY)
        {
            if (!usn)
                ZV_LOG_WARNING("Malformed message from %s:%d. Missing USN header.", from_text, from_port);
            else if (state.m_NTSHash == NTS_ALIVE)
                HandleAnnounce(ssdp, &state, usn);
            else if (state.m_NTSHash == NTS_BYEBYE)
                HandleUnAnnounce(ssdp, usn);
        }
        else if (!response && state.m_RequestType == RT_M_SEARCH)
        {
            HandleSearch(ssdp, from, from_port, from_text);
        }
        else if (response && state.m_Status == 200)
        {
            if (usn)
                HandleAnnounce(ssdp, &state, usn);
            else
                ZV_LOG_WARNING("Malformed message from %s:%d. Missing USN header.", from_text, from_port);
        }
        return DISPATCH_OK;
    }

    // The description server.

    static void HttpHeader(void* user_data, const char* key, const char* value)
    {
        SSDP* ssdp = (SSDP*)user_data;
        if (zvStrCaseCmp(key, "Host") != 0)
            return;
        zvStrlCpy(ssdp->m_HttpHost, value, sizeof(ssdp->m_HttpHost));
        char* colon = strchr(ssdp->m_HttpHost, ':');
        if (colon)
            *colon = 0;
        // The host goes into an XML document as it is: anything but a host name or an address is
        // dropped rather than let it change the document.
        for (const char* c = ssdp->m_HttpHost; *c; ++c)
        {
            bool host_char = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                             *c == '-' || *c == '.';
            if (!host_char)
            {
                ssdp->m_HttpHost[0] = 0;
                break;
            }
        }
    }

    static void SendText(const zvHttpServer::Request* request, int status, const char* text)
    {
        zvHttpServer::SetStatusCode(request, status);
        zvHttpServer::Send(request, text, (uint32_t)strlen(text));
    }

    static void HttpResponse(void* user_data, const zvHttpServer::Request* request)
    {
        SSDP* ssdp = (SSDP*)user_data;
        // Only the part after the last slash counts: /a/b looks up b. An m_Id that contains a
        // slash could therefore not be found.
        const char* slash = strrchr(request->m_Resource, '/');
        if (!slash)
        {
            SendText(request, 400, "Bad URL");
            return;
        }
        // Uses HashText because the text comes from a request. RegisterDevice files the device
        // under zvHashString64, so the lookup depends on both functions giving the same hash for
        // the same text.
        Device** entry = ssdp->m_RegisteredEntries.Get(HashText(slash + 1));
        if (!entry)
        {
            SendText(request, 404, "Device not found");
            return;
        }
        char description[1024];
        Replacer host_replacer(0, ssdp, ReplaceHttpHostVar);
        zvTemplate::Result tr = zvTemplate::Format(&host_replacer, description, sizeof(description),
                                                   (*entry)->m_DeviceDesc->m_DeviceDescription, Replacer::Replace);
        if (tr != zvTemplate::RESULT_OK)
        {
            ZV_LOG_ERROR("Error formating http response (%d)", tr);
            SendText(request, 200, "Internal error");
            return;
        }
        SendText(request, 200, description);
    }

    // The interface.

    Result New(const NewParams* params, HSSDP* out)
    {
        assert(params && out);
        *out = 0;
        // Receivers drop a device when max-age runs out, so a longer interval would make it vanish
        // between announcements. The defaults, 900 against 1800 seconds, announce twice in each
        // lifetime.
        if (params->m_AnnounceInterval > params->m_MaxAge)
        {
            ZV_LOG_ERROR("SSDP announceinterval must be less than maxage");
            return RESULT_NETWORK_ERROR;
        }

        SSDP* ssdp = new SSDP;
        ssdp->m_DiscoveredDevices.SetCapacity(DISCOVERED_TABLE_SIZE, MAX_DISCOVERED_DEVICES);
        ssdp->m_RegisteredEntries.SetCapacity(REGISTERED_TABLE_SIZE, MAX_REGISTERED_DEVICES);
        ssdp->m_Headers.SetCapacity(HEADERS_TABLE_SIZE, MAX_HEADERS);
        ssdp->m_HeaderValuesUsed = 0;
        ssdp->m_BindAddress = params->m_BindAddress;
        ssdp->m_Random = zvTime::GetTime() ^ (uint64_t)(uintptr_t)ssdp ^ 0x9E3779B97F4A7C15ull;
        // Comes before the HTTP server, so a failure here has no server to undo, and Connect has
        // already closed its own socket.
        if (!Connect(ssdp))
        {
            delete ssdp;
            return RESULT_NETWORK_ERROR;
        }

        ssdp->m_MaxAge = params->m_MaxAge;
        zvSnPrintf(ssdp->m_MaxAgeText, sizeof(ssdp->m_MaxAgeText), "%u", params->m_MaxAge);
        ssdp->m_Announce = params->m_Announce;
        ssdp->m_AnnounceInterval = params->m_AnnounceInterval;

        zvHttpServer::NewParams http_params;
        // The server's callbacks get this pointer, so the server must be deleted before the
        // instance is.
        http_params.m_Userdata = ssdp;
        http_params.m_HttpHeader = HttpHeader;
        http_params.m_HttpResponse = HttpResponse;
        http_params.m_BindAddress = params->m_BindAddress;
        if (zvHttpServer::New(&http_params, 0, &ssdp->m_HttpServer) != zvHttpServer::RESULT_OK)
        {
            CloseSocket(&ssdp->m_MCastSocket);
            delete ssdp;
            return RESULT_NETWORK_ERROR;
        }
        zvSocket::Address address;
        uint16_t port = 0;
        zvHttpServer::GetName(ssdp->m_HttpServer, &address, &port);
        zvSnPrintf(ssdp->m_HttpPortText, sizeof(ssdp->m_HttpPortText), "%u", (unsigned)port);

        *out = ssdp;
        return RESULT_OK;
    }

    static void FreeRegisteredCallback(void*, const uint64_t*, Device** entry)
    {
        delete *entry;
    }

    void Delete(HSSDP ssdp)
    {
        assert(ssdp);
        // No byebye is sent from here; DeregisterDevice does that, so a device that is to vanish
        // from other hosts at once has to be deregistered first.
        UpdateListeningSockets(ssdp, 0, 0);
        zvHttpServer::Delete(ssdp->m_HttpServer);
        CloseSocket(&ssdp->m_MCastSocket);
        // Frees the Device objects but not their descriptors, which belong to the caller.
        ssdp->m_RegisteredEntries.Iterate(FreeRegisteredCallback, (void*)0);
        delete ssdp;
    }

    Result RegisterDevice(HSSDP ssdp, const DeviceDesc* desc)
    {
        assert(ssdp && desc && desc->m_Id && desc->m_DeviceType && desc->m_DeviceDescription);
        const zvhash_t id = zvHashString64(desc->m_Id);
        if (ssdp->m_RegisteredEntries.Get(id))
            return RESULT_ALREADY_REGISTERED;
        if (ssdp->m_RegisteredEntries.Full())
            return RESULT_OUT_OF_RESOURCES;
        Device* device = new Device;
        // Zeroing sets the interface count to 0, so the next announcing Update treats each
        // interface as new and announces on it at once.
        memset((void*)device, 0, sizeof(*device));
        // Only the pointer is kept, so the descriptor and its strings must stay alive until the
        // device is deregistered or the instance deleted.
        device->m_DeviceDesc = desc;
        device->m_Expires = zvTime::GetTime();
        ssdp->m_RegisteredEntries.Put(id, device);
        ZV_LOG_DEBUG("SSDP device '%s' registered", desc->m_Id);
        return RESULT_OK;
    }

    Result DeregisterDevice(HSSDP ssdp, const char* id)
    {
        assert(ssdp && id);
        const zvhash_t hash = zvHashString64(id);
        Device** entry = ssdp->m_RegisteredEntries.Get(hash);
        if (!entry)
            return RESULT_NOT_REGISTERED;
        Device* device = *entry;
        // The byebye must go first, while the device still exists to fill its fields. It goes out
        // even when periodic announcing is off.
        for (uint32_t i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            if (ssdp->m_LocalAddrSocket[i] != INVALID_SOCKET)
                SendUnannounce(ssdp, device, i);
        }
        delete device;
        ssdp->m_RegisteredEntries.Erase(hash);
        ZV_LOG_DEBUG("SSDP device '%s' deregistered", id);
        return RESULT_OK;
    }

    // One pass over the readable sockets; true when another pass may find more.
    static bool ReceivePass(SSDP* ssdp)
    {
        zvSocket::Selector* selector = &ssdp->m_Selector;
        zvSocket::SelectorZero(selector);
        if (ssdp->m_MCastSocket != INVALID_SOCKET)
            zvSocket::SelectorSet(selector, zvSocket::SELECTOR_KIND_READ, ssdp->m_MCastSocket);
        for (uint32_t i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            if (ssdp->m_LocalAddrSocket[i] != INVALID_SOCKET)
                zvSocket::SelectorSet(selector, zvSocket::SELECTOR_KIND_READ, ssdp->m_LocalAddrSocket[i]);
        }
        // Time-out 0 only polls, so Update does not wait here. With nothing ready no bit is set
        // below, again stays false and the passes end.
        if (zvSocket::Select(selector, 0) != zvSocket::RESULT_OK)
            return false;

        bool again = false;
        if (ssdp->m_MCastSocket != INVALID_SOCKET &&
            zvSocket::SelectorIsSet(selector, zvSocket::SELECTOR_KIND_READ, ssdp->m_MCastSocket))
        {
            // Each pass takes one datagram per socket, so a busy socket cannot starve the others.
            if (DispatchSocket(ssdp, ssdp->m_MCastSocket, false) == DISPATCH_PERMANENT_ERROR)
                ssdp->m_Reconnect = 1;
            else
                again = true;
        }
        for (uint32_t i = 0; i < ssdp->m_LocalAddrCount; ++i)
        {
            zvSocket::Socket socket = ssdp->m_LocalAddrSocket[i];
            if (socket != INVALID_SOCKET && zvSocket::SelectorIsSet(selector, zvSocket::SELECTOR_KIND_READ, socket) &&
                DispatchSocket(ssdp, socket, true) != DISPATCH_PERMANENT_ERROR)
                again = true;
        }
        return again;
    }

    void Update(HSSDP ssdp, bool search)
    {
        assert(ssdp);
        if (ssdp->m_Reconnect)
        {
            ZV_LOG_WARNING("Reconnecting SSDP");
            Connect(ssdp);
            ssdp->m_Reconnect = 0;
        }

        const uint64_t now = zvTime::GetTime();
        if (now > ssdp->m_LocalAddrExpires)
            RefreshInterfaces(ssdp, now);

        ExpireDiscovered(ssdp);
        // Follows RefreshInterfaces, so a new interface gets its announcements in the same Update.
        if (ssdp->m_Announce)
            ssdp->m_RegisteredEntries.Iterate(AnnounceRegisteredCallback, ssdp);

        zvHttpServer::Update(ssdp->m_HttpServer);

        // At most 32 passes with one datagram per socket each; what remains waits in the socket
        // buffers for the next Update.
        for (uint32_t pass = 0; pass < MAX_DISPATCH_PASSES && ReceivePass(ssdp); ++pass)
        {
        }
        // Runs after the passes, as a search just taken may be due already.
        SendDueSearches(ssdp);

        if (search)
        {
            for (uint32_t i = 0; i < ssdp->m_LocalAddrCount; ++i)
            {
                if (ssdp->m_LocalAddrSocket[i] == INVALID_SOCKET)
                    continue;
                zvStrlCpy(ssdp->m_Buffer, M_SEARCH_FMT, sizeof(ssdp->m_Buffer));
                zvSocket::Result r = SendToGroup(ssdp, ssdp->m_LocalAddrSocket[i]);
                ZV_LOG_DEBUG("SSDP M-SEARCH");
                if (r != zvSocket::RESULT_OK)
                    ZV_LOG_WARNING("Failed to send SSDP search package (%d)", r);
            }
        }
    }

    static void ForgetReverseCallback(void*, const uint64_t* id, Device*)
    {
        zvHashReverseErase64(*id);
    }

    void ClearDiscovered(HSSDP ssdp)
    {
        assert(ssdp);
        // The texts go first, while the table still holds the ids that lead to them.
        ssdp->m_DiscoveredDevices.Iterate(ForgetReverseCallback, (void*)0);
        ssdp->m_DiscoveredDevices.Clear();
    }

    void IterateDevicesInternal(HSSDP ssdp, void (*callback)(void* context, const zvhash_t* id, Device* device),
                                void* context)
    {
        assert(ssdp);
        // Entries whose time ran out since the last Update are still passed, since expiry is
        // applied only in ExpireDiscovered.
        ssdp->m_DiscoveredDevices.Iterate(callback, context);
    }
}
