// Hands out plain and TLS connections from a fixed set of slots and keeps returned ones open for
// later dials. A dial resolves the host, closes expired idle connections, then takes an idle
// connection with a matching id or reserves a free slot and connects in it. The caller holds a
// handle made of slot index and version until it gives the connection back with Return or ends it
// with Close. One mutex guards the slots; lookups, connects, handshakes and the closing of sockets
// run with it released, so a slow peer does not block other threads. After Shutdown new dials are
// refused until Reopen.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/connection_pool.h"

#include <assert.h>
#include <string.h>

#include "zvlib/connection_pool_private.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/time.h"

namespace zvConnectionPool
{
    static const zvSocket::Socket INVALID_SOCKET_HANDLE = -1;

    // A slot goes from free to in use when a dial reserves it, to connected on Return, and back to
    // in use when a later dial picks it. Clear makes it free again.
    enum State
    {
        STATE_FREE      = 0, // no connection
        STATE_CONNECTED = 1, // open and idle, available for reuse
        STATE_INUSE     = 2, // handed out, or reserved while a dial connects in it
    };

    // One slot. It keeps owning its sockets while a caller uses them through a handle.
    struct Connection
    {
        zvSocket::Address   m_Address;
        // Result of CalculateConnectionID, the value by which FindConnection matches idle
        // connections.
        zvhash_t            m_ID;
        // Absolute time on the zvTime::GetTime clock, set once when the connection is made;
        // neither Return nor reuse extends it.
        uint64_t            m_Expires;
        zvSSLSocket::Socket m_SSLSocket;
        zvSocket::Socket    m_Socket;
        State               m_State;
        uint16_t            m_Port;
        // Must equal the upper half of a handle. Clear sets it to 0, which NewHandle never issues,
        // so handles to a closed connection stop matching and a reserved slot matches none.
        uint16_t            m_Version;
        uint16_t            m_ReuseCount;
        // Keeps repeated Shutdown calls from shutting down the same socket twice.
        uint16_t            m_WasShutdown : 1;
        // In use but without a handle yet: a dial is connecting in this slot without the lock. Its
        // sockets live in the dialing thread until the dial finishes, so nothing else touches the slot.
        uint16_t            m_Reserved : 1;
    };

    // The fields are read and changed under m_Mutex once New has returned the pool.
    struct ConnectionPool
    {
        uint64_t              m_MaxKeepAlive;
        // Sized once in New, so a slot keeps its index; a dial relies on this when it holds an
        // index across the unlocked connect.
        zvArray<Connection>   m_Connections;
        // One counter for all slots, advanced for each handle issued.
        uint16_t              m_NextVersion;
        zvMutex::HMutex       m_Mutex;
        uint32_t              m_AllowNewConnections : 1;
    };

    Params::Params()
    : m_MaxConnections(64)
    , m_MaxKeepAlive(10)
    {
    }

    // Resets the slot without closing anything: the sockets must already be detached, closed or
    // not yet stored, or they leak.
    static void Clear(Connection* c)
    {
        memset((void*) c, 0, sizeof(*c));
        // Zero can be a real descriptor, so the zeroed field must be overwritten with the invalid
        // value.
        c->m_Socket = INVALID_SOCKET_HANDLE;
        c->m_SSLSocket = 0;
        c->m_State = STATE_FREE;
    }

    // The TLS socket owns the plain one and closes it itself, so each socket is closed exactly once.
    static void CloseSockets(zvSocket::Socket socket, zvSSLSocket::Socket ssl_socket)
    {
        if (ssl_socket)
        {
            zvSSLSocket::Delete(ssl_socket);
        }
        else if (socket != INVALID_SOCKET_HANDLE)
        {
            zvSocket::Shutdown(socket, zvSocket::SHUTDOWNTYPE_READWRITE);
            zvSocket::Delete(socket);
        }
    }

    // The sockets of a connection taken out of its slot, closed once the pool's lock is released:
    // closing a TLS connection sends its close-notify, which can wait up to the send time-out.
    struct Detached
    {
        zvSocket::Socket    m_Socket;
        zvSSLSocket::Socket m_SSLSocket;
    };

    // Under the lock: frees the slot and hands its sockets to the caller, who closes them unlocked.
    static Detached Detach(Connection* c)
    {
        Detached d = { c->m_Socket, c->m_SSLSocket };
        Clear(c);
        return d;
    }

    static void CloseDetached(const Detached& d)
    {
        CloseSockets(d.m_Socket, d.m_SSLSocket);
    }

    // Closes the idle connections (all of them, or only those expired at `now`), one at a time, each
    // taken out under the lock and closed after it. Also used by Delete, where nobody else uses the
    // pool any more.
    static void CloseIdle(ConnectionPool* pool, bool only_expired, uint64_t now)
    {
        // The index survives from one locked section to the next. With slots 0 and 2 expired and 1
        // in use, the first pass takes 0, the second starts at 1 and takes 2, and the third
        // reaches the end. A connection returned to a slot already passed stays until a later
        // call.
        for (uint32_t i = 0;; ++i)
        {
            Detached d;
            {
                zvMutex::ScopedLock lock(pool->m_Mutex);
                for (; i < pool->m_Connections.Size(); ++i)
                {
                    Connection* c = &pool->m_Connections[i];
                    if (c->m_State == STATE_CONNECTED && (!only_expired || c->m_Expires <= now))
                        break;
                }
                // Reaching the end means the search found nothing more; otherwise the inner loop
                // stopped on a slot to close.
                if (i == pool->m_Connections.Size())
                    return;
                d = Detach(&pool->m_Connections[i]);
            }
            CloseDetached(d);
        }
    }

    // Feeds the lowest bytes of value, least significant first, so the hash does not depend on the
    // machine's byte order: 443 in 2 bytes gives 0xBB, 0x01. At most 8 bytes fit.
    static void PutLE(HashState64* state, uint64_t value, uint32_t bytes)
    {
        uint8_t le[8];
        for (uint32_t i = 0; i < bytes; ++i)
            le[i] = (uint8_t) (value >> (8 * i));
        zvHashUpdateBuffer64(state, le, bytes);
    }

    // Connections with equal ids are interchangeable. A TLS connection has been verified for the name
    // it was dialled with, so that name is part of its id: another name on the same address must make
    // (and verify) a connection of its own.
    static zvhash_t CalculateConnectionID(const zvSocket::Address& address, uint16_t port, bool ssl, const char* host)
    {
        HashState64 state;
        zvHashInit64(&state, false);
        PutLE(&state, (uint32_t) address.m_family, 4);
        for (int i = 0; i < 4; ++i)
            PutLE(&state, address.m_address[i], 4);
        PutLE(&state, port, 2);
        PutLE(&state, ssl ? 1 : 0, 1);
        // The host comes last, after 23 bytes of fixed layout, so it needs no length or
        // terminator. Plain connections leave it out and are shared between names that resolve to
        // the same address.
        if (ssl)
            zvHashUpdateBuffer64(&state, host, (uint32_t) strlen(host));
        return zvHashFinal64(&state);
    }

    // Stamps the slot with a new version and packs both into a handle: version 3 in slot 5 gives
    // 0x00030005. Call it under the lock. Reuse also gets a new version, so the previous holder's
    // handle goes stale.
    static HConnection NewHandle(HPool pool, uint32_t index)
    {
        // Skips 0, both at the start and after the counter wraps past 65535, so no handle is 0.
        if (pool->m_NextVersion == 0)
            pool->m_NextVersion = 1;
        uint16_t version = pool->m_NextVersion++;
        pool->m_Connections[index].m_Version = version;
        return ((uint32_t) version << 16) | index;
    }

    // Misuse of a handle (out of range, stale, not in use) stops the program.
    static Connection* GetConnection(HPool pool, HConnection handle)
    {
        uint32_t index = handle & 0xffff;
        uint16_t v     = (uint16_t) (handle >> 16);
        assert(index < pool->m_Connections.Size());
        Connection* ret = &pool->m_Connections[index];
        assert(ret->m_Version == v);
        (void) v;
        Connection* c = ret;
        // After Return the version still matches until the next reuse; only the state tells that
        // the handle was given up.
        assert(c->m_State == STATE_INUSE);
        return c;
    }

    // Creates the slots, all free; the caller ends the pool with Delete.
    Result New(const Params* params, HPool* pool)
    {
        assert(params && pool);
        // Slot indices live in the low 16 bits of a handle.
        assert(params->m_MaxConnections > 0 && params->m_MaxConnections <= 0x10000);
        ConnectionPool* p = new ConnectionPool;
        p->m_MaxKeepAlive = params->m_MaxKeepAlive;
        p->m_Connections.SetCapacity(params->m_MaxConnections);
        p->m_Connections.SetSize(params->m_MaxConnections);
        for (uint32_t i = 0; i < params->m_MaxConnections; ++i)
            Clear(&p->m_Connections[i]);
        p->m_NextVersion = 0;
        p->m_Mutex = zvMutex::New();
        p->m_AllowNewConnections = 1;
        *pool = p;
        return RESULT_OK;
    }

    // Connections still in use are only counted and reported; their sockets are not closed.
    Result Delete(HPool pool)
    {
        assert(pool);
        CloseIdle(pool, false, 0);
        uint32_t in_use = 0;
        {
            // The lock's scope must end before the mutex itself is deleted below.
            zvMutex::ScopedLock lock(pool->m_Mutex);
            for (uint32_t i = 0; i < pool->m_Connections.Size(); ++i)
                in_use += pool->m_Connections[i].m_State == STATE_INUSE;
        }
        if (in_use > 0)
            ZV_LOG_ERROR("Leaking %d connections from connection pool", in_use);
        zvMutex::Delete(pool->m_Mutex);
        delete pool;
        return RESULT_OK;
    }

    // Applies to connections made from now on; existing ones keep the expiry they were given.
    void SetMaxKeepAlive(HPool pool, uint32_t max_keep_alive)
    {
        assert(pool);
        zvMutex::ScopedLock lock(pool->m_Mutex);
        pool->m_MaxKeepAlive = max_keep_alive;
    }

    // Counts all slots under one lock, so the three numbers add up to the pool's size. Slots
    // reserved by a running dial count as in use.
    void GetStats(HPool pool, Stats* stats)
    {
        assert(pool && stats);
        zvMutex::ScopedLock lock(pool->m_Mutex);
        memset(stats, 0, sizeof(*stats));
        for (uint32_t i = 0; i < pool->m_Connections.Size(); ++i)
        {
            switch (pool->m_Connections[i].m_State)
            {
                case STATE_FREE:      ++stats->m_Free; break;
                case STATE_CONNECTED: ++stats->m_Connected; break;
                case STATE_INUSE:     ++stats->m_InUse; break;
                default:              assert(0 && "invalid connection state");
            }
        }
    }

    // An idle connection that expired after the last purge is never handed out.
    static bool FindConnection(HPool pool, zvhash_t id, const zvSocket::Address& address, uint64_t now, uint32_t* index)
    {
        for (uint32_t i = 0; i < pool->m_Connections.Size(); ++i)
        {
            Connection* c = &pool->m_Connections[i];
            // An expiry equal to now already counts as expired, the same rule as in CloseIdle.
            if (c->m_State != STATE_CONNECTED || c->m_ID != id || c->m_Expires <= now)
                continue;
            // The family is asked of the open socket itself, in addition to the id match.
            bool same_family = address.m_family == zvSocket::DOMAIN_IPV4 ? zvSocket::IsSocketIPv4(c->m_Socket)
                                                                          : zvSocket::IsSocketIPv6(c->m_Socket);
            if (same_family)
            {
                *index = i;
                return true;
            }
        }
        return false;
    }

    // The caller must change the slot's state before it releases the lock, or a second dial could
    // take the same slot.
    static bool FindSlot(HPool pool, uint32_t* index)
    {
        for (uint32_t i = 0; i < pool->m_Connections.Size(); ++i)
        {
            if (pool->m_Connections[i].m_State == STATE_FREE)
            {
                *index = i;
                return true;
            }
        }
        return false;
    }

    // Waits for a non-blocking connect. A writable socket only says the connect finished; whether it
    // succeeded is the socket's pending error.
    static zvSocket::Result WaitForConnect(zvSocket::Socket socket, int timeout, uint64_t start)
    {
        for (;;)
        {
            // Built anew in each round, because a select call overwrites the sets it is given.
            zvSocket::Selector selector;
            zvSocket::SelectorZero(&selector);
            zvSocket::SelectorSet(&selector, zvSocket::SELECTOR_KIND_WRITE, socket);
            // Measured from the caller's start, so an interrupted wait does not begin a new full
            // time-out: of 500000 with 200000 gone, 300000 are left.
            int64_t left = (int64_t) timeout - (int64_t) (zvTime::GetTime() - start);
            if (left <= 0)
                return zvSocket::RESULT_WOULDBLOCK;
            zvSocket::Result r = zvSocket::Select(&selector, (int32_t) left);
            if (r == zvSocket::RESULT_WOULDBLOCK)
                return r;
            if (r == zvSocket::RESULT_INTR)
                continue;
            return GetConnectResult(socket);
        }
    }

    // Opens a TCP socket and connects it. A time-out of 0 or less means a plain blocking connect;
    // otherwise the connect is non-blocking and waited for. On failure the socket is closed here
    // and *out stays untouched.
    static Result ConnectSocket(const zvSocket::Address& address, uint16_t port, int timeout, uint64_t start,
                                zvSocket::Socket* out, zvSocket::Result* sock_res)
    {
        zvSocket::Socket socket = INVALID_SOCKET_HANDLE;
        zvSocket::Result r = zvSocket::New(address.m_family, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &socket);
        if (r != zvSocket::RESULT_OK)
        {
            *sock_res = r;
            return RESULT_SOCKET_ERROR;
        }

        if (timeout <= 0)
        {
            r = zvSocket::Connect(socket, address, port);
        }
        else
        {
            r = zvSocket::SetBlocking(socket, false);
            if (r == zvSocket::RESULT_OK)
                r = zvSocket::Connect(socket, address, port);
            if (r == zvSocket::RESULT_OK)
                r = WaitForConnect(socket, timeout, start);
            // The socket is handed on in blocking mode, whichever way it was connected.
            if (r == zvSocket::RESULT_OK)
                r = zvSocket::SetBlocking(socket, true);
        }
        if (r != zvSocket::RESULT_OK)
        {
            zvSocket::Delete(socket);
            *sock_res = r;
            return RESULT_SOCKET_ERROR;
        }
        *out = socket;
        return RESULT_OK;
    }

    // Connects without the pool's lock; the sockets are handed back through *socket and *ssl_socket.
    static Result Connect(const char* host, const zvSocket::Address& address, uint16_t port, bool ssl, int timeout,
                          zvSocket::Socket* socket, zvSSLSocket::Socket* ssl_socket, zvSocket::Result* sock_res)
    {
        uint64_t start = zvTime::GetTime();
        Result r = ConnectSocket(address, port, timeout, start, socket, sock_res);
        if (r != RESULT_OK)
            return r;

        // The connect itself may have used up the time; then no handshake is begun.
        if (timeout > 0 && zvTime::GetTime() - start > (uint64_t) timeout)
        {
            // Closed here, so *socket must be made invalid or the caller's cleanup would close it
            // a second time.
            zvSocket::Delete(*socket);
            *socket = INVALID_SOCKET_HANDLE;
            *sock_res = zvSocket::RESULT_WOULDBLOCK;
            return RESULT_SOCKET_ERROR;
        }

        if (ssl)
        {
            // If the handshake fails, the plain socket stays in *socket and *ssl_socket is 0, so
            // DoDial closes it as a plain one.
            zvSSLSocket::Result sr = zvSSLSocket::New(*socket, host, timeout > 0 ? (uint64_t) timeout : 0, ssl_socket);
            if (sr != zvSSLSocket::RESULT_OK)
            {
                *ssl_socket = 0;
                *sock_res = sr == zvSSLSocket::RESULT_WOULDBLOCK ? zvSocket::RESULT_WOULDBLOCK : zvSocket::RESULT_UNKNOWN;
                return RESULT_HANDSHAKE_FAILED;
            }
        }
        return RESULT_OK;
    }

    // With a channel, a failed lookup refreshes the channel and is tried once more, each try with
    // the given time-out. Without one the system resolver is used, which gets no time-out.
    static bool Resolve(const char* host, zvDNS::HChannel dns_channel, int timeout, bool ipv4, bool ipv6,
                        zvSocket::Address* address)
    {
        if (dns_channel)
        {
            if (zvDNS::GetHostByName(host, address, dns_channel, timeout, ipv4, ipv6) == zvDNS::RESULT_OK)
                return true;
            zvDNS::RefreshChannel(dns_channel);
            return zvDNS::GetHostByName(host, address, dns_channel, timeout, ipv4, ipv6) == zvDNS::RESULT_OK;
        }
        return zvSocket::GetHostByName(host, address, ipv4, ipv6) == zvSocket::RESULT_OK;
    }

    // One dial attempt for the address families allowed by ipv4 and ipv6. *connection is set only
    // on RESULT_OK, and *sock_res only when resolving or connecting fails.
    static Result DoDial(HPool pool, const char* host, uint16_t port, zvDNS::HChannel dns_channel, bool ssl,
                         int timeout, HConnection* connection, zvSocket::Result* sock_res, bool ipv4, bool ipv6)
    {
        {
            // Checked in a short scope of its own, since the lookup that follows can take long.
            zvMutex::ScopedLock lock(pool->m_Mutex);
            if (!pool->m_AllowNewConnections)
                return RESULT_SHUT_DOWN;
        }

        zvSocket::Address address;
        if (!Resolve(host, dns_channel, timeout, ipv4, ipv6, &address))
        {
            *sock_res = zvSocket::RESULT_HOST_NOT_FOUND;
            return RESULT_SOCKET_ERROR;
        }

        zvhash_t id = CalculateConnectionID(address, port, ssl, host);
        uint32_t index = 0;
        uint64_t now = zvTime::GetTime();
        CloseIdle(pool, true, now);
        {
            zvMutex::ScopedLock lock(pool->m_Mutex);
            if (FindConnection(pool, id, address, now, &index))
            {
                Connection* c = &pool->m_Connections[index];
                c->m_State = STATE_INUSE;
                // Counts how often this connection was handed out again; a newly made one starts
                // at 0.
                c->m_ReuseCount++;
                *connection = NewHandle(pool, index);
                return RESULT_OK;
            }
            // Idle connections to other addresses are not evicted, so a pool filled with them and
            // with connections in use refuses the dial.
            if (!FindSlot(pool, &index))
                return RESULT_OUT_OF_RESOURCES;
            Connection* c = &pool->m_Connections[index];
            // Reserving before connecting keeps the number of connections within the slots even
            // when several threads dial at once.
            c->m_State = STATE_INUSE;
            c->m_Reserved = 1;
        }

        zvSocket::Socket socket = INVALID_SOCKET_HANDLE;
        zvSSLSocket::Socket ssl_socket = 0;
        Result r = Connect(host, address, port, ssl, timeout, &socket, &ssl_socket, sock_res);

        if (r != RESULT_OK)
        {
            CloseSockets(socket, ssl_socket);   // still the dialing thread's own: no lock needed
            zvMutex::ScopedLock lock(pool->m_Mutex);
            // Gives the reserved slot back; without this it would count as in use for good.
            Clear(&pool->m_Connections[index]);
            return r;
        }
        // Held until the function returns, so no other thread sees the slot half filled.
        zvMutex::ScopedLock lock(pool->m_Mutex);
        Connection* c = &pool->m_Connections[index];
        *connection = NewHandle(pool, index);
        c->m_ID = id;
        c->m_ReuseCount = 0;
        c->m_State = STATE_INUSE;
        c->m_Reserved = 0;
        // The lifetime starts after connect and handshake; a keep-alive of 10 adds 10000000 to the
        // clock.
        c->m_Expires = zvTime::GetTime() + pool->m_MaxKeepAlive * 1000000u;
        c->m_Address = address;
        c->m_Port = port;
        c->m_WasShutdown = 0;
        c->m_Socket = socket;
        c->m_SSLSocket = ssl_socket;
        return RESULT_OK;
    }

    // Tries IPv4 first and, if resolving, connecting or the handshake fails, IPv6. After a second
    // attempt the result and *sock_res are those of that attempt.
    Result Dial(HPool pool, const char* host, uint16_t port, zvDNS::HChannel dns_channel, bool ssl, int timeout,
                HConnection* connection, zvSocket::Result* sock_res)
    {
        assert(pool && host && connection && sock_res);
        uint64_t start = zvTime::GetTime();
        Result r = DoDial(pool, host, port, dns_channel, ssl, timeout, connection, sock_res, true, false);
        // A closed or full pool would refuse the other address family just the same.
        if (r == RESULT_OK || r == RESULT_SHUT_DOWN || r == RESULT_OUT_OF_RESOURCES)
            return r;
        if (timeout > 0)
        {
            uint64_t spent = zvTime::GetTime() - start;
            if (spent >= (uint64_t) timeout)
                return RESULT_SOCKET_ERROR;
            // IPv6 gets what is left: 3000000 with 1000000 spent leaves 2000000. The check above
            // keeps the rest over 0, which matters because 0 would mean no limit.
            timeout -= (int) spent;
        }
        return DoDial(pool, host, port, dns_channel, ssl, timeout, connection, sock_res, false, true);
    }

    // Makes the connection available to other dials, so the caller must not use its handle or
    // sockets afterwards. Nothing is closed here, even if it has expired; a later dial does that.
    void Return(HPool pool, HConnection connection)
    {
        assert(pool);
        zvMutex::ScopedLock lock(pool->m_Mutex);
        Connection* c = GetConnection(pool, connection);
        c->m_State = STATE_CONNECTED;
    }

    // Ends the connection instead of keeping it, for instance when its stream is no longer fit for
    // another request. The handle is invalid afterwards.
    void Close(HPool pool, HConnection connection)
    {
        assert(pool);
        Detached d;
        {
            zvMutex::ScopedLock lock(pool->m_Mutex);
            d = Detach(GetConnection(pool, connection));
        }
        CloseDetached(d);
    }

    // The pool still owns the socket: use it only until Return or Close, and do not delete it.
    zvSocket::Socket GetSocket(HPool pool, HConnection connection)
    {
        assert(pool);
        zvMutex::ScopedLock lock(pool->m_Mutex);
        return GetConnection(pool, connection)->m_Socket;
    }

    // Returns 0 for a plain connection, which is how a caller can tell the two kinds apart.
    zvSSLSocket::Socket GetSSLSocket(HPool pool, HConnection connection)
    {
        assert(pool);
        zvMutex::ScopedLock lock(pool->m_Mutex);
        return GetConnection(pool, connection)->m_SSLSocket;
    }

    uint32_t GetReuseCount(HPool pool, HConnection connection)
    {
        assert(pool);
        zvMutex::ScopedLock lock(pool->m_Mutex);
        return GetConnection(pool, connection)->m_ReuseCount;
    }

    // Refuses new dials and shuts down the sockets in use, but keeps their slots: the holders must
    // still call Return or Close. The result includes dials still connecting, and a repeated call
    // counts the remaining ones again.
    uint32_t Shutdown(HPool pool, zvSocket::ShutdownType how)
    {
        assert(pool);
        zvMutex::ScopedLock lock(pool->m_Mutex);
        uint32_t in_use = 0;
        for (uint32_t i = 0; i < pool->m_Connections.Size(); ++i)
        {
            Connection* c = &pool->m_Connections[i];
            if (c->m_State != STATE_INUSE)
                continue;
            ++in_use;
            // A reserved slot has no socket stored yet, so it is counted but left alone.
            if (!c->m_Reserved && c->m_Socket != INVALID_SOCKET_HANDLE && !c->m_WasShutdown)
            {
                zvSocket::Shutdown(c->m_Socket, how);
                c->m_WasShutdown = 1;
            }
        }
        pool->m_AllowNewConnections = 0;
        return in_use;
    }

    void Reopen(HPool pool)
    {
        assert(pool);
        // Done before dials are allowed again, so that connections shut down while in use and
        // returned since are not handed out.
        CloseIdle(pool, false, 0);
        zvMutex::ScopedLock lock(pool->m_Mutex);
        pool->m_AllowNewConnections = 1;
    }
}
