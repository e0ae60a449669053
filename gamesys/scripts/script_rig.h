// What the model and spine Lua modules share: play and play_anim post the component's play message
// (ModelPlayAnimation or SpinePlayAnimation, which have one layout), with the completion function kept
// in the sender URL's function reference.
#ifndef GAMESYS_SCRIPTS_SCRIPT_RIG_H
#define GAMESYS_SCRIPTS_SCRIPT_RIG_H

#include "gamesys/gamesys_private.h"
#include "rig/rig.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // play (properties_from_table false: url, anim_id, playback, blend_duration, [function]) and
    // play_anim (true: url, anim_id, playback, [properties], [function]). With check_playback a
    // playback outside the rig's values is a Lua error.
    template <typename Message>
    static int PostRigPlay(lua_State* L, bool properties_from_table, bool check_playback)
    {
        int top = lua_gettop(L);
        zvGameObject::HInstance instance = CheckGoInstance(L);
        zvMessage::URL receiver, sender;
        zvScript::ResolveURL(L, 1, &receiver, &sender);
        Message message;
        message.m_AnimationId = zvScript::CheckHashOrString(L, 2);
        lua_Integer playback = luaL_checkinteger(L, 3);
        if (check_playback && (playback < 0 || playback >= zvRig::PLAYBACK_COUNT))
            return luaL_error(L, "invalid playback value %d (0 to %d)", (int)playback, zvRig::PLAYBACK_COUNT - 1);
        message.m_Playback = (uint32_t)playback;
        message.m_BlendDuration = 0.0f;
        message.m_Offset = 0.0f;
        message.m_PlaybackRate = 1.0f;
        if (!properties_from_table)
        {
            message.m_BlendDuration = (float)luaL_checknumber(L, 4);
        }
        else if (top > 3)
        {
            luaL_checktype(L, 4, LUA_TTABLE);
            message.m_BlendDuration = TableNumber(L, 4, "blend_duration", 0.0f);
            message.m_Offset = TableNumber(L, 4, "offset", 0.0f);
            message.m_PlaybackRate = TableNumber(L, 4, "playback_rate", 1.0f);
        }
        if (top >= 5 && lua_isfunction(L, 5))
        {
            lua_pushvalue(L, 5);
            sender.m_FunctionRef = zvScript::RefInInstance(L) + 2;
        }
        const zvRSF::Descriptor* desc = Message::m_RSFDescriptor;
        zvMessage::Post(&sender, &receiver, desc->m_NameHash, (uintptr_t)instance, (uintptr_t)desc, &message,
                        sizeof(message), 0);
        return 0;
    }
}

#endif
