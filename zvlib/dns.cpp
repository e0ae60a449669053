// Name resolution over c-ares. The channel's sockets are waited on through zvSocket::Select and fed to
// c-ares one descriptor at a time (ares_getsock / ares_process_fd), never through fd_set, so descriptors
// of any value work.
#include "zvlib/dns.h"

#include <arpa/inet.h>
#include <assert.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <ares.h>

#include "zvsdk/zvlib/atomic.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/time.h"

namespace zvDNS
{
    const char* const DEFAULT_DNS_SERVERS = "1.1.1.1,9.9.9.9,2606:4700:4700::1111,2620:fe::fe";
    const char* const DEFAULT_RESOLV_CONF_PATH = "/etc/resolv.conf";

    static const int DEFAULT_TIMEOUT = 30000000; // microseconds
    // The longest single wait in Poll, so roughly how late a stop or a passed limit is noticed:
    // with a limit of 120000 and no traffic, the checks near 0, 50000 and 100000 let the look-up
    // go on and the one near 150000 ends it.
    static const int POLL_INTERVAL = 50000;      // microseconds

    struct Channel
    {
        ares_channel     m_Handle;
        int32_t volatile m_Running; // 1 from NewChannel, 0 for good after StopChannel
    };

    static bool IsRunning(const Channel* channel)
    {
        return __atomic_load_n(&channel->m_Running, __ATOMIC_SEQ_CST) != 0;
    }

    // State of one look-up. It lives on GetHostByName's stack and the c-ares callback writes to it
    // through a pointer, so no request may outlast it; Poll ensures that by cancelling before each
    // return. The status starts as cancelled, so a look-up that reports no outcome is not taken
    // for a success.
    struct RequestInfo
    {
        RequestInfo() : m_Status(ARES_ECANCELLED), m_Ipv4(0), m_Ipv6(0) {}
        zvSocket::Address m_Address;
        uint32_t m_Status : 30;
        uint32_t m_Ipv4 : 1;
        uint32_t m_Ipv6 : 1;
    };

    // Process-wide settings, written by Initialize while no channel exists.
    static char g_ResolvConfPath[1024];
    static char g_FallbackServers[1024];

    InitializeParams::InitializeParams()
    : m_ResolvConfPath(DEFAULT_RESOLV_CONF_PATH)
    , m_FallbackServers(DEFAULT_DNS_SERVERS)
    {
    }

    Result Initialize()
    {
        return Initialize(InitializeParams());
    }

    // The strings are copied, so the caller's may go away afterwards; a null field takes its
    // default. A channel picks up these copies when it is made or refreshed.
    Result Initialize(const InitializeParams& params)
    {
        zvStrlCpy(g_ResolvConfPath, params.m_ResolvConfPath ? params.m_ResolvConfPath : DEFAULT_RESOLV_CONF_PATH, sizeof(g_ResolvConfPath));
        zvStrlCpy(g_FallbackServers, params.m_FallbackServers ? params.m_FallbackServers : DEFAULT_DNS_SERVERS, sizeof(g_FallbackServers));
        return ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS ? RESULT_OK : RESULT_INIT_ERROR;
    }

    Result Finalize()
    {
        ares_library_cleanup();
        return RESULT_OK;
    }

    // ARES_ETIMEOUT, which Poll also sets when the caller's limit passes, becomes
    // RESULT_HOST_NOT_FOUND, so callers cannot tell a time-out from an unknown name. Statuses not
    // listed, such as out of memory, end as RESULT_UNKNOWN_ERROR.
    static Result AresStatusToDNSResult(int status)
    {
        switch (status)
        {
            case ARES_SUCCESS:
                return RESULT_OK;
            case ARES_ENODATA:
            case ARES_EFORMERR:
            case ARES_ESERVFAIL:
            case ARES_ENOTFOUND:
            case ARES_ENOTIMP:
            case ARES_EREFUSED:
            case ARES_ECONNREFUSED:
            case ARES_ETIMEOUT:
                return RESULT_HOST_NOT_FOUND;
            case ARES_ENOTINITIALIZED:
                return RESULT_INIT_ERROR;
            case ARES_ECANCELLED:
                return RESULT_CANCELLED;
        }
        return RESULT_UNKNOWN_ERROR;
    }

    const char* ResultToString(Result r)
    {
        switch (r)
        {
            case RESULT_OK:             return "OK";
            case RESULT_INIT_ERROR:     return "INIT_ERROR";
            case RESULT_HOST_NOT_FOUND: return "HOST_NOT_FOUND";
            case RESULT_CANCELLED:      return "CANCELLED";
            case RESULT_UNKNOWN_ERROR:  return "UNKNOWN_ERROR";
        }
        return "RESULT_UNDEFINED";
    }

    static int InitAresChannel(ares_channel* handle)
    {
        struct ares_options options;
        memset(&options, 0, sizeof(options));
        options.resolvconf_path = g_ResolvConfPath;
        return ares_init_options(handle, &options, ARES_OPT_RESOLVCONF);
    }

    // A system configuration without servers, or with only a local stub on 127.0.0.1 and the default
    // port, gets the fallback list; any other list stays.
    static void ConfigureChannel(ares_channel handle)
    {
        struct ares_addr_port_node* servers = 0;
        if (ares_get_servers_ports(handle, &servers) != ARES_SUCCESS)
            return;
        bool use_fallback = servers == 0;
        // Port 0 in the list stands for the default port, so a local resolver on a port of its own
        // is kept, as is a local stub followed by a second server.
        if (servers && !servers->next && servers->family == AF_INET &&
            servers->addr.addr4.s_addr == htonl(INADDR_LOOPBACK) && servers->udp_port == 0 && servers->tcp_port == 0)
            use_fallback = true;
        if (use_fallback)
            ares_set_servers_ports_csv(handle, g_FallbackServers);
        ares_free_data(servers);
    }

    Result NewChannel(HChannel* channel)
    {
        ares_channel handle;
        if (InitAresChannel(&handle) != ARES_SUCCESS)
            return RESULT_INIT_ERROR;
        Channel* c = new Channel;
        c->m_Handle = handle;
        ConfigureChannel(handle);
        zvAtomicStore32(&c->m_Running, 1);
        *channel = c;
        return RESULT_OK;
    }

    // Clears the flag and nothing else, which lets another thread call it while a look-up runs:
    // the thread in Poll sees the change and makes the c-ares cancel itself. RefreshChannel leaves
    // the flag alone, so a stopped channel stays stopped.
    void StopChannel(HChannel channel)
    {
        if (channel)
            zvAtomicStore32(&channel->m_Running, 0);
    }

    // No look-up may still be using the channel: the handle and the flag that Poll reads are both
    // gone after this.
    void DeleteChannel(HChannel channel)
    {
        if (!channel)
            return;
        ares_destroy(channel->m_Handle);
        delete channel;
    }

    // Rereads the resolver configuration. The new handle is made first, so a failure leaves the
    // old one in use. ares_destroy then frees the handle Poll works with, so this must not run
    // during a look-up on the same channel.
    Result RefreshChannel(HChannel channel)
    {
        if (!channel)
            return RESULT_INIT_ERROR;
        ares_channel handle;
        if (InitAresChannel(&handle) != ARES_SUCCESS)
            return RESULT_INIT_ERROR;
        ares_destroy(channel->m_Handle);
        channel->m_Handle = handle;
        ConfigureChannel(handle);
        return RESULT_OK;
    }

    static void StoreStatus(RequestInfo* info, int status)
    {
        // A cancel (stop or time limit) or the channel's destruction keeps the status already set.
        if (status != ARES_ECANCELLED && status != ARES_EDESTRUCTION)
            info->m_Status = (uint32_t)status;
    }

    // Runs on the look-up's own thread, from inside ares_getaddrinfo, ares_process_fd or
    // ares_cancel, so info needs no lock. The result list belongs to this function, so each way
    // out after the null check frees it.
    static void AddrInfoCallback(void* arg, int status, int timeouts, struct ares_addrinfo* result)
    {
        RequestInfo* info = (RequestInfo*)arg;
        StoreStatus(info, status);
        if (!result)
            return;
        if (status != ARES_SUCCESS)
        {
            ares_freeaddrinfo(result);
            return;
        }

        // Both families: the first IPv4 answer wins, else the last IPv6. One family: the last IPv4, or
        // the first IPv6.
        const bool both = info->m_Ipv4 && info->m_Ipv6;
        const struct ares_addrinfo_node* candidate = 0;
        // With both families, the answers v6 A, v6 B, v4 C stop at C, and without C the choice is
        // B. With IPv4 only, v4 A, v4 B give B; with IPv6 only, v6 A, v6 B give A.
        for (const struct ares_addrinfo_node* node = result->nodes; node; node = node->ai_next)
        {
            if (node->ai_family == AF_INET && info->m_Ipv4)
            {
                candidate = node;
                if (both)
                    break;
            }
            else if (node->ai_family == AF_INET6 && info->m_Ipv6)
            {
                candidate = node;
                if (!info->m_Ipv4)
                    break;
            }
        }

        // A successful answer can still hold no address of a wanted family, and with neither
        // family requested that is certain; it then counts as not found.
        if (!candidate)
            info->m_Status = ARES_ENOTFOUND;
        else if (candidate->ai_family == AF_INET)
        {
            info->m_Address.m_family = zvSocket::DOMAIN_IPV4;
            info->m_Address.m_address[3] = ((const struct sockaddr_in*)candidate->ai_addr)->sin_addr.s_addr;
        }
        else
        {
            info->m_Address.m_family = zvSocket::DOMAIN_IPV6;
            memcpy(info->m_Address.m_address, &((const struct sockaddr_in6*)candidate->ai_addr)->sin6_addr, 16);
        }
        ares_freeaddrinfo(result);
    }

    // An address literal is its own answer; asking a server for its reverse name could only turn a
    // valid literal into a failure. A literal of a family the caller does not take is not found.
    static bool ParseLiteral(const char* name, RequestInfo* info)
    {
        struct in_addr in4;
        struct ares_in6_addr in6;
        if (ares_inet_pton(AF_INET, name, &in4) == 1)
        {
            // The address is filled in even when its family is refused; GetHostByName copies it
            // out only if the status is success.
            info->m_Address.m_family = zvSocket::DOMAIN_IPV4;
            info->m_Address.m_address[3] = in4.s_addr;
            info->m_Status = info->m_Ipv4 ? ARES_SUCCESS : ARES_ENOTFOUND;
            return true;
        }
        if (ares_inet_pton(AF_INET6, name, &in6) == 1)
        {
            info->m_Address.m_family = zvSocket::DOMAIN_IPV6;
            memcpy(info->m_Address.m_address, &in6, 16);
            info->m_Status = info->m_Ipv6 ? ARES_SUCCESS : ARES_ENOTFOUND;
            return true;
        }
        return false;
    }

    // Runs the channel until the look-up is done, the channel is stopped or the time limit passes.
    static void Poll(Channel* channel, RequestInfo* info, uint64_t start, uint64_t limit)
    {
        for (;;)
        {
            if (!IsRunning(channel))
            {
                ares_cancel(channel->m_Handle);
                info->m_Status = ARES_ECANCELLED;
                return;
            }

            ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
            // Asked again each round, since processing can open or close sockets. bits holds a
            // read and a write flag per entry, and 0 means c-ares waits on no socket.
            int bits = ares_getsock(channel->m_Handle, sockets, ARES_GETSOCK_MAXNUM);
            zvSocket::Selector selector;
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i)
            {
                if (ARES_GETSOCK_READABLE(bits, i))
                    zvSocket::SelectorSet(&selector, zvSocket::SELECTOR_KIND_READ, sockets[i]);
                if (ARES_GETSOCK_WRITABLE(bits, i))
                    zvSocket::SelectorSet(&selector, zvSocket::SELECTOR_KIND_WRITE, sockets[i]);
            }
            if (bits == 0)
            {
                ares_cancel(channel->m_Handle); // nothing pending: the look-up has completed
                return;
            }

            // Tested after the completion check, so a look-up that has finished keeps its result
            // even if the limit has passed meanwhile.
            if (zvTime::GetTime() - start > limit)
            {
                // The cancel makes the callback report ARES_ECANCELLED, which StoreStatus ignores,
                // so this value remains.
                info->m_Status = ARES_ETIMEOUT;
                ares_cancel(channel->m_Handle);
                return;
            }

            zvSocket::Select(&selector, POLL_INTERVAL);

            bool processed = false;
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i)
            {
                if (!ARES_GETSOCK_READABLE(bits, i) && !ARES_GETSOCK_WRITABLE(bits, i))
                    continue;
                ares_socket_t s = sockets[i];
                bool readable = zvSocket::SelectorIsSet(&selector, zvSocket::SELECTOR_KIND_READ, s);
                bool writable = zvSocket::SelectorIsSet(&selector, zvSocket::SELECTOR_KIND_WRITE, s);
                if (readable || writable)
                {
                    // ARES_SOCKET_BAD tells c-ares to skip that direction, so a socket is handed
                    // over only for what Select found ready.
                    ares_process_fd(channel->m_Handle, readable ? s : ARES_SOCKET_BAD, writable ? s : ARES_SOCKET_BAD);
                    processed = true;
                }
            }
            if (!processed)
                ares_process_fd(channel->m_Handle, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // c-ares's own time-outs
        }
    }

    Result GetHostByName(const char* name, zvSocket::Address* address, HChannel channel, int timeout, bool ipv4, bool ipv6)
    {
        assert(channel);
        assert(address);
        // A timeout of 0 or less gives the 30 second default; it does not mean unlimited.
        const uint64_t limit = (uint64_t)(timeout < 1 ? DEFAULT_TIMEOUT : timeout);
        const uint64_t start = zvTime::GetTime();

        RequestInfo info;
        info.m_Ipv4 = ipv4;
        info.m_Ipv6 = ipv6;

        // Tested before the literal check, so a stopped channel refuses address literals too.
        if (!IsRunning(channel))
            return RESULT_CANCELLED;

        if (!ParseLiteral(name, &info))
        {
            struct ares_addrinfo_hints hints;
            memset(&hints, 0, sizeof(hints));
            // Equal flags ask for both families; when both are false, the callback then rejects
            // every answer.
            hints.ai_family = ipv4 == ipv6 ? AF_UNSPEC : (ipv4 ? AF_INET : AF_INET6);
            hints.ai_socktype = SOCK_STREAM;
            // The callback may run before this returns, for example for a name in the hosts file.
            // Poll then finds no sockets to wait on and returns at once.
            ares_getaddrinfo(channel->m_Handle, name, 0, &hints, AddrInfoCallback, &info);
            Poll(channel, &info, start, limit);
        }

        if (info.m_Status == ARES_SUCCESS)
            *address = info.m_Address;
        return AresStatusToDNSResult((int)info.m_Status);
    }
}
