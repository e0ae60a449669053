// What the connection pool needs from the platform beyond the socket layer.
#ifndef ZVLIB_CONNECTION_POOL_PRIVATE_H
#define ZVLIB_CONNECTION_POOL_PRIVATE_H

#include "zvlib/socket.h"

namespace zvConnectionPool
{
    // The outcome of a non-blocking connect once its socket has become writable: RESULT_OK when it
    // connected, else the pending error (a refused or unreachable connect also makes the socket
    // writable). Reading it clears it.
    zvSocket::Result GetConnectResult(zvSocket::Socket socket);
}

#endif
