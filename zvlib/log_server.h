// The log server: a small TCP server on its own thread ("log") through which development tools follow
// the running game's output. A client receives "0 OK\n" on connect and then every line logged after
// that, unframed; the 17th client at once receives "1 Too many log connections opened\n" and is closed.
// It runs only in debug mode and when the build supports network services (feature 4).
//
// Lifecycle: zvLogInitialize at process start, after zvSocket::Initialize; zvLogFinalize at process
// end, which delivers every line logged before it, closes the clients and closes the log file.
#ifndef ZVLIB_LOG_SERVER_H
#define ZVLIB_LOG_SERVER_H

#include <stdint.h>

struct zvLogParams
{
    zvLogParams();
    // The server listens on 127.0.0.1 only, since the lines may carry anything the game logs. True opens
    // it on every IPv4 interface, for tools on other machines.
    bool m_ListenAllInterfaces;
};

// Resets the logged-byte count and, in debug mode, starts the server on the port from ZV_LOG_PORT
// (1 to 65534), else on a port the system chooses.
void     zvLogInitialize(const zvLogParams* params);
void     zvLogFinalize();
// The port the server listens on, 0 when it is not running.
uint16_t zvLogGetPort();

#endif
