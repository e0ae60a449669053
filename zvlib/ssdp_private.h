// Platform side of SSDP: the interfaces it announces on, with the netmasks that decide which senders
// of a search are on our own subnets.
#ifndef ZVLIB_SSDP_PRIVATE_H
#define ZVLIB_SSDP_PRIVATE_H

#include <stdint.h>

#include "zvlib/socket.h"

namespace zvSSDPPrivate
{
    // The IPv4 addresses of the interfaces that are up, loopback included (a local tool finds the
    // engine there), with each address's netmask in netmasks[i]. Fills at most max entries.
    void GetInterfaces(zvSocket::IfAddr* addresses, zvSocket::Address* netmasks, uint32_t max, uint32_t* count);
}

#endif
