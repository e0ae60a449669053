// The sprite Lua module: every function posts a message from the calling script to the sprite at the
// URL of its first argument.
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "gamesys/proto/sprite_rsf.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_vmath.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // Each function fills one message struct from its Lua arguments and hands it to
    // PostToURLArgument, which sends it to the URL at index 1. Arguments are read first, so a
    // wrong type raises an error before anything is posted. Nothing is returned to the script, and
    // whether the sprite accepted the change is not known here.
    static int Sprite_SetHFlip(lua_State* L)
    {
        zvGameSystemRSF::SetFlipHorizontal msg;
        // Lua truth rules apply: only nil, false or a missing argument clears the flip, and the
        // number 0 sets it.
        msg.m_Flip = lua_toboolean(L, 2) ? 1 : 0;
        PostToURLArgument(L, msg);
        return 0;
    }

    static int Sprite_SetVFlip(lua_State* L)
    {
        zvGameSystemRSF::SetFlipVertical msg;
        msg.m_Flip = lua_toboolean(L, 2) ? 1 : 0;
        PostToURLArgument(L, msg);
        return 0;
    }

    static int Sprite_SetConstant(lua_State* L)
    {
        zvGameSystemRSF::SetConstant msg;
        msg.m_NameHash = zvScript::CheckHashOrString(L, 2);
        msg.m_Value = *zvScript::CheckVector4(L, 3);
        PostToURLArgument(L, msg);
        return 0;
    }

    static int Sprite_ResetConstant(lua_State* L)
    {
        zvGameSystemRSF::ResetConstant msg;
        msg.m_NameHash = zvScript::CheckHashOrString(L, 2);
        PostToURLArgument(L, msg);
        return 0;
    }

    static int Sprite_SetScale(lua_State* L)
    {
        zvGameSystemRSF::SetScale msg;
        msg.m_Scale = *zvScript::CheckVector3(L, 2);
        PostToURLArgument(L, msg);
        return 0;
    }

    // Takes url, id, [function], [properties]; the function comes before the table, the reverse of
    // play_anim.
    static int Sprite_PlayFlipbook(lua_State* L)
    {
        int top = lua_gettop(L);
        // The returned instance is not needed; the call is made for its check of the calling
        // script.
        CheckGoInstance(L);
        zvGameSystemRSF::PlayAnimation msg;
        msg.m_Id = zvScript::CheckHashOrString(L, 2);
        msg.m_Offset = 0.0f;
        msg.m_PlaybackRate = 1.0f;
        // A fourth argument that is present must be a table, so even an explicit nil there is an
        // error.
        if (top >= 4)
        {
            luaL_checktype(L, 4, LUA_TTABLE);
            msg.m_Offset = TableNumber(L, 4, "offset", 0.0f);
            msg.m_PlaybackRate = TableNumber(L, 4, "playback_rate", 1.0f);
        }
        // 0 stands for no function. Anything at index 3 that is not a function is passed over, so
        // nil can hold the place when only properties are given.
        int32_t function_ref = 0;
        if (top >= 3 && lua_isfunction(L, 3))
        {
            lua_pushvalue(L, 3);
            function_ref = zvScript::RefInInstance(L) + 2;
        }
        PostToURLArgument(L, msg, function_ref);
        return 0;
    }

    // The null pair ends the list for luaL_register.
    static const luaL_Reg SPRITE_FUNCTIONS[] = {
        {"set_hflip", Sprite_SetHFlip},
        {"set_vflip", Sprite_SetVFlip},
        {"set_constant", Sprite_SetConstant},
        {"reset_constant", Sprite_ResetConstant},
        {"set_scale", Sprite_SetScale},
        {"play_flipbook", Sprite_PlayFlipbook},
        {0, 0},
    };

    // Leaves the Lua stack as it found it.
    void ScriptSpriteRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        luaL_register(L, "sprite", SPRITE_FUNCTIONS);
        lua_pop(L, 1);
    }
}
