// What the components of this unit's callers share: the error line about a message a component cannot
// act on, the calling game object of a Lua module function, and the render socket's name.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
}

namespace zvGameSystem
{
    const char* const RENDER_SOCKET_NAME = "@render";

    static const char* SocketName(zvMessage::HSocket socket)
    {
        const char* name = socket ? zvMessage::GetSocketName(socket) : 0;
        return name ? name : "";
    }

    void LogMessageError(zvMessage::Message* message, const char* format, ...)
    {
        char buffer[512];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        if (n >= 0 && n < (int)sizeof(buffer))
        {
            const zvMessage::URL& s = message->m_Sender;
            const zvMessage::URL& r = message->m_Receiver;
            char ids[6][64];
            const zvhash_t hashes[6] = { message->m_Id, s.m_Path, s.m_Fragment, r.m_Path, r.m_Fragment, 0 };
            for (int i = 0; i < 5; ++i)
                snprintf(ids[i], sizeof(ids[i]), "%s", zvHashReverseSafe64(hashes[i]));
            snprintf(buffer + n, sizeof(buffer) - n, " Message '%s' sent from %s:%s#%s to %s:%s#%s.", ids[0],
                     SocketName(s.m_Socket), ids[1], ids[2], SocketName(r.m_Socket), ids[3], ids[4]);
        }
        if (strlen(buffer) >= sizeof(buffer) - 1)
            ZV_LOG_ERROR("Buffer underflow when formatting message-error (LogMessageError)");
        ZV_LOG_ERROR("%s", buffer);
    }

    zvGameObject::HInstance CheckGoInstance(lua_State* L)
    {
        zvGameObject::HInstance instance = zvGameObject::GetInstanceFromLua(L);
        if (!instance)
            luaL_error(L, "no instance could be found in the current script environment");
        return instance;
    }
}
