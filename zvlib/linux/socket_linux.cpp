// The platform half of the socket layer: BSD socket calls, the error-number mapping, the poll-based
// wait, name resolution and the interface listing.
#include "zvlib/socket.h"

#include <arpa/inet.h>
#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvSocket
{
    struct ErrorMapping
    {
        int    m_Native;
        Result m_Result;
    };

    // Searched from the top by NativeToResult. On Linux EWOULDBLOCK has the same value as EAGAIN,
    // so that row covers both. An errno without a row becomes RESULT_UNKNOWN and is logged.
    static const ErrorMapping ERROR_MAPPINGS[] = {
        { EACCES, RESULT_ACCES },
        { EAFNOSUPPORT, RESULT_AFNOSUPPORT },
        { EAGAIN, RESULT_WOULDBLOCK },
        { EBADF, RESULT_BADF },
        { ECONNRESET, RESULT_CONNRESET },
        { EDESTADDRREQ, RESULT_DESTADDRREQ },
        { EFAULT, RESULT_FAULT },
        { EHOSTUNREACH, RESULT_HOSTUNREACH },
        { EINTR, RESULT_INTR },
        { EINVAL, RESULT_INVAL },
        { EISCONN, RESULT_ISCONN },
        { EMFILE, RESULT_MFILE },
        { EMSGSIZE, RESULT_MSGSIZE },
        { ENETDOWN, RESULT_NETDOWN },
        { ENETUNREACH, RESULT_NETUNREACH },
        { ENOBUFS, RESULT_NOBUFS },
        { ENOTCONN, RESULT_NOTCONN },
        { ENOTSOCK, RESULT_NOTSOCK },
        { EOPNOTSUPP, RESULT_OPNOTSUPP },
        { EPIPE, RESULT_PIPE },
        { EPROTONOSUPPORT, RESULT_PROTONOSUPPORT },
        { EPROTOTYPE, RESULT_PROTOTYPE },
        { ETIMEDOUT, RESULT_TIMEDOUT },
        { EADDRNOTAVAIL, RESULT_ADDRNOTAVAIL },
        { ECONNREFUSED, RESULT_CONNREFUSED },
        { EADDRINUSE, RESULT_ADDRINUSE },
        { ECONNABORTED, RESULT_CONNABORTED },
        { EINPROGRESS, RESULT_INPROGRESS },
    };

    // Takes an errno value, not the -1 a failed call returned. The file name and line are those of
    // the operation that failed, passed in so that the log line points there.
    static Result NativeToResult(const char* filename, int line, int r)
    {
        for (const ErrorMapping& mapping : ERROR_MAPPINGS)
        {
            if (mapping.m_Native == r)
                return mapping.m_Result;
        }
        ZV_LOG_ERROR("%s( %d ): SOCKET: Unknown result code %d", filename, line, r);
        return RESULT_UNKNOWN;
    }

    // Transfers report an expired socket time-out as "would block", like a non-blocking socket.
    static Result NativeToResultCompat(const char* filename, int line, int r)
    {
        // Linux reports an expired SO_RCVTIMEO or SO_SNDTIMEO as EAGAIN, which the table already
        // turns into RESULT_WOULDBLOCK. This folds ETIMEDOUT into the same result, so no transfer
        // returns RESULT_TIMEDOUT.
        Result result = NativeToResult(filename, line, r);
        return result == RESULT_TIMEDOUT ? RESULT_WOULDBLOCK : result;
    }

// Macros, so that __FILE__ and __LINE__ expand at the place of use. Pass errno directly after the
// failing call, before another library call can overwrite it.
#define ZV_NATIVE_TO_RESULT(r) NativeToResult(__FILE__, __LINE__, r)
#define ZV_NATIVE_TO_RESULT_COMPAT(r) NativeToResultCompat(__FILE__, __LINE__, r)

    // This and the three conversions below assert on a value outside their enum. With assertions
    // compiled out they carry on with the fallback after the switch.
    static int DomainToNative(Domain domain)
    {
        switch (domain)
        {
            case DOMAIN_MISSING: return AF_UNSPEC;
            case DOMAIN_IPV4:    return AF_INET;
            case DOMAIN_IPV6:    return AF_INET6;
            case DOMAIN_UNKNOWN: return 255;
        }
        assert(0 && "invalid socket domain");
        return AF_UNSPEC;
    }

    static int TypeToNative(Type type)
    {
        switch (type)
        {
            case TYPE_STREAM: return SOCK_STREAM;
            case TYPE_DGRAM:  return SOCK_DGRAM;
        }
        assert(0 && "invalid socket type");
        return SOCK_STREAM;
    }

    static int ProtocolToNative(Protocol protocol)
    {
        switch (protocol)
        {
            case PROTOCOL_TCP: return IPPROTO_TCP;
            case PROTOCOL_UDP: return IPPROTO_UDP;
        }
        assert(0 && "invalid socket protocol");
        return IPPROTO_TCP;
    }

    static int ShutdownTypeToNative(ShutdownType how)
    {
        switch (how)
        {
            case SHUTDOWNTYPE_READ:      return SHUT_RD;
            case SHUTDOWNTYPE_WRITE:     return SHUT_WR;
            case SHUTDOWNTYPE_READWRITE: return SHUT_RDWR;
        }
        assert(0 && "invalid shutdown type");
        return SHUT_RDWR;
    }

    // The family of the socket's own local name: AF_INET, AF_INET6, another family, or AF_UNSPEC when
    // the name cannot be read (logged).
    static int SocketFamily(Socket socket)
    {
        struct sockaddr_storage storage;
        socklen_t length = sizeof(storage);
        // Linux fills in the family even for a socket that is not bound or connected yet, so this
        // works before Bind and Connect.
        if (getsockname(socket, (struct sockaddr*)&storage, &length) != 0)
        {
            Result r = ZV_NATIVE_TO_RESULT(errno);
            ZV_LOG_ERROR("Failed to retrieve address family (%d): %s", (int)r, ResultToString(r));
            return AF_UNSPEC;
        }
        return storage.ss_family;
    }

    // False also when the name cannot be read, so a false here does not prove the socket is IPv6.
    bool IsSocketIPv4(Socket socket)
    {
        return SocketFamily(socket) == AF_INET;
    }

    bool IsSocketIPv6(Socket socket)
    {
        return SocketFamily(socket) == AF_INET6;
    }

    // Builds the platform address for `address`:`port` in the family of the socket; a different family
    // of the given address is a broken contract.
    static socklen_t ToNative(int family, const Address& address, int port, struct sockaddr_storage* storage)
    {
        // Clears the fields not set below as well, such as the IPv6 flow information and scope id,
        // which would otherwise hold stack garbage.
        memset(storage, 0, sizeof(*storage));
        if (family == AF_INET)
        {
            assert(address.m_family == DOMAIN_IPV4);
            struct sockaddr_in* in = (struct sockaddr_in*)storage;
            in->sin_family = AF_INET;
            // The port is cut to 16 bits before the byte swap: 65536 would become 0.
            in->sin_port = htons((uint16_t)port);
            // An IPv4 address sits in element 3 of m_address, already in network byte order, so it
            // is copied without a swap. FromNative and AddressToIPString rely on the same place.
            in->sin_addr.s_addr = address.m_address[3];
            return sizeof(struct sockaddr_in);
        }
        assert(family == AF_INET6);
        assert(address.m_family == DOMAIN_IPV6);
        struct sockaddr_in6* in6 = (struct sockaddr_in6*)storage;
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons((uint16_t)port);
        memcpy(&in6->sin6_addr, address.m_address, 16);
        return sizeof(struct sockaddr_in6);
    }

    // Reads family, address bytes and port (host order) back from a platform address of either family.
    static void FromNative(const struct sockaddr_storage* storage, Address* address, uint16_t* port)
    {
        // Whatever is not AF_INET is read as IPv6, so callers must settle the family first: the
        // socket operations do it through DispatchFamily, GetHostByName by filtering the list.
        if (storage->ss_family == AF_INET)
        {
            const struct sockaddr_in* in = (const struct sockaddr_in*)storage;
            address->m_family = DOMAIN_IPV4;
            // Elements 0 to 2 keep what the caller's record held; for an IPv4 address element 3 is
            // the one that counts.
            address->m_address[3] = in->sin_addr.s_addr;
            if (port)
                *port = ntohs(in->sin_port);
        }
        else
        {
            const struct sockaddr_in6* in6 = (const struct sockaddr_in6*)storage;
            address->m_family = DOMAIN_IPV6;
            memcpy(address->m_address, &in6->sin6_addr, 16);
            if (port)
                *port = ntohs(in6->sin6_port);
        }
    }

    // The socket's family for an operation that takes the socket's own path; AF_UNSPEC (after the
    // operation's error line) when the socket is neither IPv4 nor IPv6.
    static int DispatchFamily(Socket socket, const char* error)
    {
        // Costs one getsockname call per operation. When that call fails, the callers return
        // RESULT_AFNOSUPPORT, so a closed descriptor shows up as that and not as RESULT_BADF.
        int family = SocketFamily(socket);
        if (family == AF_INET || family == AF_INET6)
            return family;
        ZV_LOG_ERROR("%s", error);
        return AF_UNSPEC;
    }

    // BSD sockets need no process-wide set-up, so this and Finalize just report success.
    Result Initialize()
    {
        return RESULT_OK;
    }

    Result Finalize()
    {
        return RESULT_OK;
    }

    Result New(Domain domain, Type type, Protocol protocol, Socket* socket)
    {
        // On failure the caller's handle is set to -1, so an earlier value in it is lost either
        // way.
        int s = ::socket(DomainToNative(domain), TypeToNative(type), ProtocolToNative(protocol));
        *socket = s;
        return s < 0 ? ZV_NATIVE_TO_RESULT(errno) : RESULT_OK;
    }

    Result Delete(Socket socket)
    {
        // The descriptor number can be handed out again at once, so the handle must not be used or
        // deleted a second time. Linux releases it even when close reports an error, so a failed
        // Delete must not be retried.
        return close(socket) != 0 ? ZV_NATIVE_TO_RESULT(errno) : RESULT_OK;
    }

    int GetFD(Socket socket)
    {
        return socket;
    }

    Result Shutdown(Socket socket, ShutdownType how)
    {
        // Ends traffic in the chosen direction but keeps the descriptor open; Delete is still
        // needed.
        return shutdown(socket, ShutdownTypeToNative(how)) != 0 ? ZV_NATIVE_TO_RESULT(errno) : RESULT_OK;
    }

    Result Connect(Socket socket, Address address, int port)
    {
        int family = DispatchFamily(socket, "Failed to connect to remote host, unsupported address family!");
        if (family == AF_UNSPEC)
            return RESULT_AFNOSUPPORT;
        struct sockaddr_storage storage;
        socklen_t length = ToNative(family, address, port, &storage);
        if (connect(socket, (struct sockaddr*)&storage, length) != 0)
        {
            int e = errno;
            // RESULT_OK can mean that the attempt has merely started, as on a non-blocking socket.
            // The caller then waits until the socket is writable and reads its pending error to
            // learn the outcome. A blocking connect cut short by a send time-out also gives
            // EINPROGRESS and so lands here.
            if (e == EINPROGRESS || e == EAGAIN)
                return RESULT_OK;
            return ZV_NATIVE_TO_RESULT(e);
        }
        return RESULT_OK;
    }

    Result Bind(Socket socket, Address address, int port)
    {
        int family = DispatchFamily(socket, "Failed to bind socket, unsupported address family!");
        if (family == AF_UNSPEC)
            return RESULT_AFNOSUPPORT;
        struct sockaddr_storage storage;
        socklen_t length = ToNative(family, address, port, &storage);
        // Port 0 lets the kernel choose a free port, which GetName then reports.
        return bind(socket, (struct sockaddr*)&storage, length) != 0 ? ZV_NATIVE_TO_RESULT(errno) : RESULT_OK;
    }

    Result Listen(Socket socket, int backlog)
    {
        return listen(socket, backlog) != 0 ? ZV_NATIVE_TO_RESULT(errno) : RESULT_OK;
    }

    Result Accept(Socket socket, Address* address, Socket* accept_socket)
    {
        int family = DispatchFamily(socket, "Failed to accept connections, unsupported address family!");
        if (family == AF_UNSPEC)
            return RESULT_AFNOSUPPORT;
        struct sockaddr_storage storage;
        // In and out: it must hold the room available before the call, and the kernel replaces it
        // with the length of the peer's address.
        socklen_t length = sizeof(storage);
        // On Linux the new socket does not inherit O_NONBLOCK from the listening one, so
        // SetBlocking has to be called on it again if needed. On failure the handle is -1 and the
        // address is left alone.
        int s = accept(socket, (struct sockaddr*)&storage, &length);
        *accept_socket = s;
        if (s < 0)
            return ZV_NATIVE_TO_RESULT(errno);
        FromNative(&storage, address, 0);
        return RESULT_OK;
    }

    Result Send(Socket socket, const void* buffer, int length, int* sent_bytes)
    {
        *sent_bytes = 0;
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed raises SIGPIPE, which
        // ends the process by default; with it the call gives RESULT_PIPE. A stream may take fewer
        // bytes than asked, so the caller continues from sent_bytes.
        ssize_t n = send(socket, buffer, (size_t)length, MSG_NOSIGNAL);
        if (n < 0)
            return ZV_NATIVE_TO_RESULT_COMPAT(errno);
        *sent_bytes = (int)n;
        return RESULT_OK;
    }

    Result Receive(Socket socket, void* buffer, int length, int* received_bytes)
    {
        *received_bytes = 0;
        // On a stream, RESULT_OK with 0 bytes for a non-zero length means the peer has finished
        // sending. On a datagram socket, whatever part of the message does not fit the buffer is
        // discarded.
        ssize_t n = recv(socket, buffer, (size_t)length, 0);
        if (n < 0)
            return ZV_NATIVE_TO_RESULT_COMPAT(errno);
        *received_bytes = (int)n;
        return RESULT_OK;
    }

    Result SendTo(Socket socket, const void* buffer, int length, int* sent_bytes, Address to_addr, uint16_t to_port)
    {
        *sent_bytes = 0;
        int family = DispatchFamily(socket, "Failed to send to remote host, unsupported address family!");
        if (family == AF_UNSPEC)
            return RESULT_AFNOSUPPORT;
        struct sockaddr_storage storage;
        socklen_t addr_length = ToNative(family, to_addr, to_port, &storage);
        // A datagram goes out whole or not at all; one too large for the protocol fails with
        // RESULT_MSGSIZE.
        ssize_t n = sendto(socket, buffer, (size_t)length, 0, (struct sockaddr*)&storage, addr_length);
        if (n < 0)
            return ZV_NATIVE_TO_RESULT_COMPAT(errno);
        *sent_bytes = (int)n;
        return RESULT_OK;
    }

    Result ReceiveFrom(Socket socket, void* buffer, int length, int* received_bytes, Address* from_addr, uint16_t* from_port)
    {
        *received_bytes = 0;
        int family = DispatchFamily(socket, "Failed to receive from remote host, unsupported address family!");
        if (family == AF_UNSPEC)
            return RESULT_AFNOSUPPORT;
        struct sockaddr_storage storage;
        socklen_t addr_length = sizeof(storage);
        ssize_t n = recvfrom(socket, buffer, (size_t)length, 0, (struct sockaddr*)&storage, &addr_length);
        if (n < 0)
            return ZV_NATIVE_TO_RESULT_COMPAT(errno);
        // Has to follow the error check, since a failed recvfrom leaves the storage unfilled. The
        // sender's port may be passed as null.
        FromNative(&storage, from_addr, from_port);
        *received_bytes = (int)n;
        return RESULT_OK;
    }

    static Result SetOption(Socket socket, int level, int name, const void* value, socklen_t length)
    {
        return setsockopt(socket, level, name, value, length) != 0 ? ZV_NATIVE_TO_RESULT(errno) : RESULT_OK;
    }

    static Result SetIntOption(Socket socket, int level, int name, bool on)
    {
        // The kernel expects these options as an int and rejects a shorter value, so the bool is
        // widened first.
        int value = on ? 1 : 0;
        return SetOption(socket, level, name, &value, sizeof(value));
    }

    Result SetReuseAddress(Socket socket, bool reuse)
    {
        // Takes effect at bind time, so it has to be set before Bind.
        return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, reuse);
    }

    Result SetReusePort(Socket socket, bool reuse)
    {
        // Also needed before Bind, and on each of the sockets that are to share the port, the
        // first one included.
        return SetIntOption(socket, SOL_SOCKET, SO_REUSEPORT, reuse);
    }

    Result SetBroadcast(Socket socket, bool broadcast)
    {
        // Without this option, sending to a broadcast address fails with RESULT_ACCES.
        return SetIntOption(socket, SOL_SOCKET, SO_BROADCAST, broadcast);
    }

    Result SetNoDelay(Socket socket, bool no_delay)
    {
        // Switches off Nagle's algorithm, so small writes leave at once instead of waiting to be
        // merged.
        return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, no_delay);
    }

    Result SetQuickAck(Socket socket, bool use_quick_ack)
    {
        // The kernel does not keep this setting for good and may go back to delayed
        // acknowledgements by itself, so a caller that depends on it sets it repeatedly.
        return SetIntOption(socket, IPPROTO_TCP, TCP_QUICKACK, use_quick_ack);
    }

    // The time-out is in microseconds: 2500000 becomes 2 s and 500000 us. The split matters
    // because the kernel refuses a tv_usec of a million or more. 0 means no time-out, so a
    // blocking call may wait forever.
    static Result SetTimeoutOption(Socket socket, int name, uint64_t timeout)
    {
        struct timeval tv;
        tv.tv_sec = (time_t)(timeout / 1000000);
        tv.tv_usec = (suseconds_t)(timeout % 1000000);
        return SetOption(socket, SOL_SOCKET, name, &tv, sizeof(tv));
    }

    Result SetSendTimeout(Socket socket, uint64_t timeout)
    {
        return SetTimeoutOption(socket, SO_SNDTIMEO, timeout);
    }

    Result SetReceiveTimeout(Socket socket, uint64_t timeout)
    {
        return SetTimeoutOption(socket, SO_RCVTIMEO, timeout);
    }

    Result SetBlocking(Socket socket, bool blocking)
    {
        // Reads the flags first so that the write changes O_NONBLOCK alone and keeps the other
        // status flags.
        int flags = fcntl(socket, F_GETFL, 0);
        if (flags < 0)
            return ZV_NATIVE_TO_RESULT(errno);
        flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
        return fcntl(socket, F_SETFL, flags) != 0 ? ZV_NATIVE_TO_RESULT(errno) : RESULT_OK;
    }

    Result AddMembership(Socket socket, Address multi_addr, Address interface_addr, int ttl)
    {
        int family = DispatchFamily(socket, "Failed to add interface membership, unsupported address family!");
        if (family == AF_UNSPEC)
            return RESULT_AFNOSUPPORT;
        assert(family == AF_INET && "multicast membership is for IPv4 sockets only");
        struct ip_mreq group;
        group.imr_multiaddr.s_addr = *IPv4(&multi_addr);
        group.imr_interface.s_addr = *IPv4(&interface_addr);
        // Joins the group before touching the TTL: a failed join leaves the TTL as it was, while a
        // failed TTL change leaves the socket in the group.
        Result r = SetOption(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group));
        if (r != RESULT_OK)
            return r;
        // Governs how far multicast packets sent from this socket travel, not what it receives.
        // The value is cut to one byte, so 256 would become 0.
        unsigned char ttl_byte = (unsigned char)ttl;
        return SetOption(socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl_byte, sizeof(ttl_byte));
    }

    // The index of the local interface that carries the IPv6 address, or 0 when none does.
    static unsigned int InterfaceIndexOfIPv6(const Address& address)
    {
        struct ifaddrs* list = 0;
        // A failed listing looks the same to the caller as an address that no interface holds:
        // SetMulticastIf returns RESULT_ADDRNOTAVAIL for both.
        if (getifaddrs(&list) != 0)
            return 0;
        unsigned int index = 0;
        // Index 0 is never a real interface, so it doubles as "not found yet". If the name lookup
        // fails and gives 0, the search simply goes on.
        for (struct ifaddrs* it = list; it && index == 0; it = it->ifa_next)
        {
            // Interfaces without an address are listed with a null ifa_addr, so that test must
            // come before the family is read.
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET6)
                continue;
            const struct sockaddr_in6* in6 = (const struct sockaddr_in6*)it->ifa_addr;
            if (memcmp(&in6->sin6_addr, address.m_address, 16) == 0)
                index = if_nametoindex(it->ifa_name);
        }
        freeifaddrs(list);
        return index;
    }

    Result SetMulticastIf(Socket socket, Address address)
    {
        int family = DispatchFamily(socket, "Failed to enable multicast interface, unsupported address family!");
        if (family == AF_UNSPEC)
            return RESULT_AFNOSUPPORT;
        if (family == AF_INET)
        {
            // IPv4 names the outgoing interface by its own address, so no lookup is needed;
            // INADDR_ANY returns the choice to the system.
            struct in_addr in;
            in.s_addr = *IPv4(&address);
            return SetOption(socket, IPPROTO_IP, IP_MULTICAST_IF, &in, sizeof(in));
        }
        // IPv6 selects the outgoing interface by index: find the interface that holds the address.
        assert(address.m_family == DOMAIN_IPV6);
        unsigned int index = InterfaceIndexOfIPv6(address);
        if (index == 0)
            return RESULT_ADDRNOTAVAIL;
        return SetOption(socket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index));
    }

    // Select hands the entry array straight to ppoll through a cast. A reordered or resized field
    // would make the kernel read and write the wrong bytes, so it must stop the build here.
    static_assert(sizeof(Selector::Entry) == sizeof(struct pollfd) &&
                      offsetof(Selector::Entry, m_Socket) == offsetof(struct pollfd, fd) &&
                      offsetof(Selector::Entry, m_Kinds) == offsetof(struct pollfd, events) &&
                      offsetof(Selector::Entry, m_Returned) == offsetof(struct pollfd, revents),
                  "a selector entry must be laid out as struct pollfd");

    // One bit per kind, at the position of its enum value. These are not the poll event bits,
    // although m_Kinds holds each of them in turn, so Select has to translate both ways.
    static const int16_t KIND_READ = 1 << SELECTOR_KIND_READ;
    static const int16_t KIND_WRITE = 1 << SELECTOR_KIND_WRITE;
    static const int16_t KIND_EXCEPT = 1 << SELECTOR_KIND_EXCEPT;

    // The time-out is in microseconds: negative waits without limit, 0 just looks, positive is the
    // longest wait. On return m_Kinds holds what is ready instead of what was asked for, so the
    // caller must set the wanted kinds again before each call.
    Result Select(Selector* selector, int32_t timeout)
    {
        // poll() has no descriptor limit, unlike select() whose sets end at 1024. The kinds become poll
        // events in place for the wait, and the ready kinds afterwards.
        const uint32_t count = selector->m_Count;
        for (uint32_t i = 0; i < count; ++i)
        {
            Selector::Entry& entry = selector->m_Entries[i];
            int16_t events = 0;
            if (entry.m_Kinds & KIND_READ)
                events |= POLLIN;
            if (entry.m_Kinds & KIND_WRITE)
                events |= POLLOUT;
            if (entry.m_Kinds & KIND_EXCEPT)
                events |= POLLPRI;
            // From here until the loop after the wait, m_Kinds holds poll events; returning in
            // between would leave them for the caller to misread as kinds.
            entry.m_Kinds = events;
            entry.m_Returned = 0;
        }

        struct timespec limit;
        struct timespec* limit_ptr = 0;
        if (timeout >= 0)
        {
            limit.tv_sec = timeout / 1000000;
            // For 1500000 us this gives 1 s and 500000 * 1000 = 500000000 ns. ppoll is used with a
            // timespec because poll counts in whole milliseconds and would lose the finer part.
            limit.tv_nsec = (long)(timeout % 1000000) * 1000;
            limit_ptr = &limit;
        }

        // A null limit waits until something happens, and the null last argument leaves the signal
        // mask unchanged.
        int r = ppoll((struct pollfd*)selector->m_Entries, count, limit_ptr, 0);
        int error = errno;

        // Keep select()'s meaning of "ready": a hang-up or error counts as readable and writable, so the
        // caller's next receive or send reports it. A closed descriptor that was asked about fails the
        // whole wait, as it does for select().
        bool bad_descriptor = false;
        for (uint32_t i = 0; i < count; ++i)
        {
            Selector::Entry& entry = selector->m_Entries[i];
            const int16_t events = entry.m_Kinds;
            // After a failed wait the returned events mean nothing, so they count as none. The
            // loop still runs, to replace the poll events with an empty ready set.
            const int16_t returned = r < 0 ? 0 : entry.m_Returned;
            // An entry with no kinds asked for is ignored here, so its descriptor may be closed
            // without failing the wait.
            if (events && (returned & POLLNVAL))
                bad_descriptor = true;
            int16_t ready = 0;
            // An entry waiting for read and write that gets back just POLLHUP ends up with both
            // KIND_READ and KIND_WRITE set.
            if ((events & POLLIN) && (returned & (POLLIN | POLLHUP | POLLERR)))
                ready |= KIND_READ;
            if ((events & POLLOUT) && (returned & (POLLOUT | POLLHUP | POLLERR)))
                ready |= KIND_WRITE;
            // Hang-ups and errors do not count here; this kind needs POLLPRI itself, which on TCP
            // means out-of-band data.
            if ((events & POLLPRI) && (returned & POLLPRI))
                ready |= KIND_EXCEPT;
            entry.m_Kinds = ready;
            entry.m_Returned = 0;
        }

        // A signal during the wait gives RESULT_INTR with no kinds set, so a retry has to fill
        // them in again.
        if (r < 0)
            return NativeToResult("Select", __LINE__, error);
        if (bad_descriptor)
        {
            // Drops the kinds found ready on the other entries, so RESULT_BADF never comes with a
            // partial answer.
            for (uint32_t i = 0; i < count; ++i)
                selector->m_Entries[i].m_Kinds = 0;
            return RESULT_BADF;
        }
        // Only a positive time-out that ran out gives RESULT_WOULDBLOCK. With a time-out of 0,
        // RESULT_OK may come with nothing ready, so the caller has to look at the kinds.
        if (timeout > 0 && r == 0)
            return RESULT_WOULDBLOCK;
        return RESULT_OK;
    }

    Result GetName(Socket socket, Address* address, uint16_t* port)
    {
        int family = DispatchFamily(socket, "Failed to retrieve socket information, unsupported address family!");
        if (family == AF_UNSPEC)
            return RESULT_AFNOSUPPORT;
        struct sockaddr_storage storage;
        socklen_t length = sizeof(storage);
        if (getsockname(socket, (struct sockaddr*)&storage, &length) != 0)
            return ZV_NATIVE_TO_RESULT(errno);
        // The port may be null. Before Bind or Connect the name is typically the wildcard address
        // with port 0.
        FromNative(&storage, address, port);
        return RESULT_OK;
    }

    Result GetHostname(char* hostname, int hostname_length)
    {
        int r = gethostname(hostname, (size_t)hostname_length);
        // gethostname need not terminate a name it had to cut, so the last byte is forced to 0
        // whatever the call returned.
        if (hostname_length > 0)
            hostname[hostname_length - 1] = 0;
        return r != 0 ? ZV_NATIVE_TO_RESULT(errno) : RESULT_OK;
    }

    Result GetHostByName(const char* name, Address* address, bool ipv4, bool ipv6)
    {
        *address = Address();

        struct addrinfo hints;
        memset(&hints, 0, sizeof(hints));
        // With both families wanted, the resolver is asked once for either. With neither wanted
        // the query is the same, but the loop below accepts no entry, so the result is
        // RESULT_HOST_NOT_FOUND.
        hints.ai_family = ipv4 == ipv6 ? AF_UNSPEC : (ipv4 ? AF_INET : AF_INET6);
        // Naming one socket type stops getaddrinfo from listing each address once per type.
        hints.ai_socktype = SOCK_STREAM;

        struct addrinfo* list = 0;
        // getaddrinfo has error codes of its own, not errno values; all of them, temporary
        // resolver failures included, become RESULT_HOST_NOT_FOUND.
        if (getaddrinfo(name, 0, &hints, &list) != 0)
            return RESULT_HOST_NOT_FOUND;

        Result result = RESULT_HOST_NOT_FOUND;
        for (struct addrinfo* it = list; it; it = it->ai_next)
        {
            if ((it->ai_family == AF_INET && ipv4) || (it->ai_family == AF_INET6 && ipv6))
            {
                // The first entry of a wanted family wins, in the resolver's order. The object
                // behind ai_addr may be shorter than sockaddr_storage; FromNative reads just the
                // fields that belong to its family.
                FromNative((const struct sockaddr_storage*)it->ai_addr, address, 0);
                result = RESULT_OK;
                break;
            }
        }
        freeaddrinfo(list);
        return result;
    }

    char* AddressToIPString(Address address)
    {
        // INET6_ADDRSTRLEN is large enough for the longest IPv6 text and therefore for IPv4 too.
        char text[INET6_ADDRSTRLEN];
        const char* converted = 0;
        if (address.m_family == DOMAIN_IPV4)
            converted = inet_ntop(AF_INET, &address.m_address[3], text, sizeof(text));
        else if (address.m_family == DOMAIN_IPV6)
            converted = inet_ntop(AF_INET6, address.m_address, text, sizeof(text));
        else
        {
            ZV_LOG_ERROR("Failed to convert address from binary, unsupported address family!");
            return 0;
        }
        // The caller owns the string and releases it with free; null means the address could not
        // be converted.
        return converted ? strdup(text) : 0;
    }

    void GetIfAddresses(IfAddr* addresses, uint32_t addresses_count, uint32_t* count)
    {
        *count = 0;
        // Carries no traffic; the interface ioctls below just need a socket to be called on.
        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0)
        {
            ZV_LOG_ERROR("Unable to create socket for GetIfAddresses");
            return;
        }

        char buffer[2048];
        struct ifconf config;
        config.ifc_len = sizeof(buffer);
        config.ifc_buf = buffer;
        if (ioctl(s, SIOCGIFCONF, &config) < 0)
        {
            close(s);
            return;
        }

        // The kernel sets ifc_len to the bytes it filled in and leaves out entries that do not
        // fit. With a 40-byte ifreq, as on 64-bit Linux, the buffer holds 51.
        const int entries = config.ifc_len / (int)sizeof(struct ifreq);
        struct ifreq* requests = (struct ifreq*)buffer;
        for (int i = 0; i < entries && *count < addresses_count; ++i)
        {
            // Works on a copy because each ioctl writes its answer into the same union inside
            // ifreq. The name lies outside that union, so it still selects the interface for the
            // next query.
            struct ifreq request = requests[i];
            if (strcmp(request.ifr_name, "lo") == 0)
                continue;

            IfAddr* a = &addresses[*count];
            // The slot may hold leftovers of an interface skipped further down, since a skip does
            // not advance the count. For the same reason, slots past the final count may have been
            // written.
            memset(a->m_Name, 0, sizeof(a->m_Name));
            memset(a->m_MacAddress, 0, sizeof(a->m_MacAddress));
            a->m_Flags = 0;
            a->m_Address = Address();
            zvStrlCpy(a->m_Name, request.ifr_name, sizeof(a->m_Name));

            if (ioctl(s, SIOCGIFADDR, &request) < 0)
                continue;
            // The address must be taken out before the next ioctl, which overwrites it.
            if (request.ifr_addr.sa_family == AF_INET)
            {
                a->m_Flags |= FLAGS_INET;
                a->m_Address.m_family = DOMAIN_IPV4;
                a->m_Address.m_address[3] = ((struct sockaddr_in*)&request.ifr_addr)->sin_addr.s_addr;
            }
            else if (request.ifr_addr.sa_family == AF_INET6)
            {
                a->m_Flags |= FLAGS_INET;
                a->m_Address.m_family = DOMAIN_IPV6;
                memcpy(a->m_Address.m_address, &((struct sockaddr_in6*)&request.ifr_addr)->sin6_addr, 16);
            }

            // A missing hardware address does not drop the interface: its MAC stays zero and
            // FLAGS_LINK stays unset. Failing to get the address or the flags does drop it.
            if (ioctl(s, SIOCGIFHWADDR, &request) == 0)
            {
                memcpy(a->m_MacAddress, request.ifr_hwaddr.sa_data, 6);
                a->m_Flags |= FLAGS_LINK;
            }

            if (ioctl(s, SIOCGIFFLAGS, &request) < 0)
                continue;
            if (request.ifr_flags & IFF_UP)
                a->m_Flags |= FLAGS_UP;
            if (request.ifr_flags & IFF_RUNNING)
                a->m_Flags |= FLAGS_RUNNING;
            *count += 1;
        }
        close(s);
    }
}
