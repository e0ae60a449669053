// Names the components share.
#include "gamesys/gamesys_private.h"

namespace zvGameSystem
{
    const char* const RENDER_SOCKET_NAME = "@render";
}
