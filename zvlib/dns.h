// DNS resolution over c-ares: host names to one zvSocket::Address, with a time limit and a stop that
// another thread may give. Each user that resolves names owns a channel and hands it to the HTTP client
// and the connection pool. A look-up is asynchronous inside c-ares but blocks its caller, who polls the
// channel until an answer, a stop or the time limit.
//
// Lifecycle: Initialize once per process -> NewChannel -> GetHostByName / RefreshChannel any number of
// times -> optionally StopChannel (from any thread; stopped for good) -> DeleteChannel (on the owner's
// thread, once no look-up runs) -> Finalize after the last channel.
#ifndef ZVLIB_DNS_H
#define ZVLIB_DNS_H

#include <stdint.h>

#include "zvlib/socket.h"

namespace zvDNS
{
    enum Result
    {
        RESULT_OK             = 0,
        RESULT_INIT_ERROR     = -1,
        RESULT_HOST_NOT_FOUND = -2,
        RESULT_CANCELLED      = -3,
        RESULT_UNKNOWN_ERROR  = -4,
    };

    typedef struct Channel* HChannel;

    // Public resolvers used when the system names none, or only 127.0.0.1 on the default port (a
    // local stub that may not be running): two IPv4 addresses, then two IPv6, as c-ares's server list.
    extern const char* const DEFAULT_DNS_SERVERS;
    extern const char* const DEFAULT_RESOLV_CONF_PATH;

    // Process-wide resolver settings, fixed by Initialize.
    struct InitializeParams
    {
        InitializeParams();
        // The resolver configuration every channel reads (and re-reads on RefreshChannel).
        const char* m_ResolvConfPath;
        // The fallback server list, in c-ares's form ("host[:port]" separated by commas; IPv6 in
        // brackets when a port is given).
        const char* m_FallbackServers;
    };

    Result Initialize();
    Result Initialize(const InitializeParams& params);
    Result Finalize();

    // On failure RESULT_INIT_ERROR and *channel is untouched.
    Result NewChannel(HChannel* channel);
    // Safe from any thread; a running look-up ends within one poll interval with RESULT_CANCELLED, and
    // so does every later one at once. Null is ignored.
    void   StopChannel(HChannel channel);
    // Null is ignored. No look-up may be running on the channel.
    void   DeleteChannel(HChannel channel);
    // Re-reads the resolver configuration; on failure the old one stays (RESULT_INIT_ERROR).
    Result RefreshChannel(HChannel channel);
    // Resolves a host name or an address literal within timeout microseconds (below 1: 30 s), taking
    // IPv4 answers when ipv4 and IPv6 answers when ipv6. A literal is its own answer when its family is
    // allowed and RESULT_HOST_NOT_FOUND otherwise; no server is asked. *address is written only on
    // RESULT_OK.
    Result GetHostByName(const char* name, zvSocket::Address* address, HChannel channel, int timeout, bool ipv4, bool ipv6);

    const char* ResultToString(Result r);
}

#endif
