// What the message bus shows its own tests.
#ifndef ZV_ZVLIB_MESSAGE_PRIVATE_H
#define ZV_ZVLIB_MESSAGE_PRIVATE_H

#include "zvsdk/zvlib/message.h"

namespace zvMessage
{
    // Whether the socket is owned by a thread (its maker), whose common posts take no atomic
    // instruction. Asking takes no lock, so it leaves the ownership as it is.
    bool HasOwner(HSocket socket);
}

#endif
