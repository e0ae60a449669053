// The render socket's name, which the components that talk to the render context share.
#include "gamesys/gamesys_private.h"

namespace zvGameSystem
{
    const char* const RENDER_SOCKET_NAME = "@render";
}
