// Keep-alive pool of TCP connections, plain or TLS. A user dials a host and port and gets a connection
// handle, reads the connection's sockets through it, performs its exchange and then returns the
// connection (kept open for reuse by a later dial to the same place) or closes it. Every dial resolves
// the host again (the address may change), tries IPv4 before IPv6, and reuses an idle connection with
// the same address, port, TLS flag and, for TLS, host name; otherwise it connects in a free slot.
//
// Lifecycle: New -> Dial -> GetSocket / GetSSLSocket -> exchange -> Return or Close (exactly once per
// dial) ... -> Delete. Shutdown (from any thread) shuts the sockets in use and refuses new dials until
// Reopen. Idle connections older than the keep-alive age are closed by the next dial; nothing runs in
// the background.
#ifndef ZVLIB_CONNECTION_POOL_H
#define ZVLIB_CONNECTION_POOL_H

#include <stdint.h>

#include "zvlib/dns.h"
#include "zvlib/socket.h"
#include "zvlib/sslsocket.h"

namespace zvConnectionPool
{
    typedef struct ConnectionPool* HPool;
    // version << 16 | slot index; never 0, so users keep 0 for "no connection".
    typedef uint32_t HConnection;

    enum Result
    {
        RESULT_OK               = 0,
        RESULT_OUT_OF_RESOURCES = -1, // no free slot
        RESULT_SOCKET_ERROR     = -2, // resolution, socket or connect failure, time-out
        RESULT_HANDSHAKE_FAILED = -3, // TLS
        RESULT_SHUT_DOWN        = -4, // the pool refuses new dials
    };

    struct Params
    {
        Params();
        uint32_t m_MaxConnections; // 64 slots, fixed for the pool's life
        uint32_t m_MaxKeepAlive;   // 10 seconds from when a connection was made (not renewed by use)
    };

    struct Stats
    {
        uint32_t m_Free;
        uint32_t m_Connected;
        uint32_t m_InUse;
    };

    Result New(const Params* params, HPool* pool);
    // Closes the idle connections; connections still in use are logged as leaked and stay open.
    Result Delete(HPool pool);
    // Applies to connections made afterwards.
    void   SetMaxKeepAlive(HPool pool, uint32_t max_keep_alive);
    void   GetStats(HPool pool, Stats* stats);

    // timeout in microseconds for resolution, connect and handshake together; 0 or less: no limit.
    // dns_channel may be null (system resolver). *sock_res gets a socket-level reason where one exists.
    Result Dial(HPool pool, const char* host, uint16_t port, zvDNS::HChannel dns_channel, bool ssl, int timeout,
                HConnection* connection, zvSocket::Result* sock_res);
    // The connection becomes idle, ready for reuse; its expiry is unchanged.
    void   Return(HPool pool, HConnection connection);
    void   Close(HPool pool, HConnection connection);

    zvSocket::Socket    GetSocket(HPool pool, HConnection connection);
    // Null for a plain connection.
    zvSSLSocket::Socket GetSSLSocket(HPool pool, HConnection connection);
    // Times the connection was handed out again after its first use; 0 for a new connection.
    uint32_t            GetReuseCount(HPool pool, HConnection connection);

    // Shuts down the socket of every connection in use (once each) and refuses new dials; returns the
    // number of connections in use. Idle connections and connects in progress are left alone.
    uint32_t Shutdown(HPool pool, zvSocket::ShutdownType how);
    // Closes every idle connection and accepts new dials again.
    void     Reopen(HPool pool);
}

#endif
