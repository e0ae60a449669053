/*
 * Tells how a connect attempt ended by reading the socket's pending error and mapping it to a
 * socket-layer result.
 */
#include "zvlib/connection_pool_private.h"

#include <errno.h>
#include <sys/socket.h>

namespace zvConnectionPool
{
    zvSocket::Result GetConnectResult(zvSocket::Socket socket)
    {
        int error = 0;
        socklen_t length = sizeof(error);
        // Reading SO_ERROR also clears it, so the reason can be fetched once. An attempt still
        // under way reads as 0 too, so ask after the socket has become writable. If getsockopt
        // itself fails, its own errno takes the same mapping.
        if (getsockopt(zvSocket::GetFD(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        switch (error)
        {
            case 0:             return zvSocket::RESULT_OK;
            case ECONNREFUSED:  return zvSocket::RESULT_CONNREFUSED;
            case ETIMEDOUT:     return zvSocket::RESULT_TIMEDOUT;
            case EHOSTUNREACH:  return zvSocket::RESULT_HOSTUNREACH;
            case ENETUNREACH:   return zvSocket::RESULT_NETUNREACH;
            case ENETDOWN:      return zvSocket::RESULT_NETDOWN;
            case ECONNRESET:    return zvSocket::RESULT_CONNRESET;
            case ECONNABORTED:  return zvSocket::RESULT_CONNABORTED;
            case EADDRNOTAVAIL: return zvSocket::RESULT_ADDRNOTAVAIL;
            case EACCES:
            case EPERM:         return zvSocket::RESULT_ACCES;
            case EBADF:         return zvSocket::RESULT_BADF;
            case ENOTSOCK:      return zvSocket::RESULT_NOTSOCK;
        }
        return zvSocket::RESULT_UNKNOWN;
    }
}
