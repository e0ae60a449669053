// The "sound" Lua module: plays, stops, pauses and retunes sound components by posting their messages,
// and reads and sets the gain groups of the sound system.
#include <stdio.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // Posts a message of an rsf type from the calling script to the url at index 1.
    template <typename T>
    static void PostToUrl(lua_State* L, zvGameObject::HInstance instance, const zvMessage::URL& sender,
                          const zvMessage::URL& receiver, const T* payload, uint32_t size)
    {
        // The type's descriptor serves twice: its name hash is the message id, and its address
        // goes along as the descriptor argument. A payload must therefore be of the very type T
        // named here, and size must be the size of that struct.
        const zvRSF::Descriptor* desc = T::m_RSFDescriptor;
        zvMessage::Post(&sender, &receiver, desc->m_NameHash, (uintptr_t)instance, (uintptr_t)desc, payload, size, 0);
        (void)L;
    }

    // The instance, the resolved url at index 1 and the calling script's url.
    static zvGameObject::HInstance ResolveTarget(lua_State* L, zvMessage::URL* receiver, zvMessage::URL* sender)
    {
        // The calling script is checked before index 1 is read as a URL. ResolveURL fills both
        // URLs in one call, and Sound_Play later adds its function reference to the sender before
        // posting.
        zvGameObject::HInstance instance = CheckGoInstance(L);
        zvScript::ResolveURL(L, 1, receiver, sender);
        return instance;
    }

    // Takes url, [properties], [function] and returns a play id. Only a call with a completion
    // function draws an id from the play counter; otherwise the message and the Lua result both
    // carry INVALID_PLAY_ID.
    static int Sound_Play(lua_State* L)
    {
        // Read before anything is pushed, so the later tests on top count only the caller's
        // arguments.
        int top = lua_gettop(L);
        zvMessage::URL receiver, sender;
        zvGameObject::HInstance instance = ResolveTarget(L, &receiver, &sender);
        zvGameSystemRSF::PlaySound play;
        // These values hold when the table is absent. When it is present, each field is handed to
        // TableNumber as its own fallback, so the defaults are written down in this one place.
        play.m_Delay = 0.0f;
        play.m_Gain = 1.0f;
        play.m_Pan = 0.0f;
        play.m_Speed = 1.0f;
        play.m_PlayId = zvSound::INVALID_PLAY_ID;
        // An explicit nil counts as no properties, which lets a script write play(url, nil, fn).
        // Any other value that is not a table is a Lua error.
        if (top >= 2 && !lua_isnil(L, 2))
        {
            luaL_checktype(L, 2, LUA_TTABLE);
            play.m_Delay = TableNumber(L, 2, "delay", play.m_Delay);
            play.m_Gain = TableNumber(L, 2, "gain", play.m_Gain);
            play.m_Pan = TableNumber(L, 2, "pan", play.m_Pan);
            play.m_Speed = TableNumber(L, 2, "speed", play.m_Speed);
        }
        if (top >= 3 && lua_isfunction(L, 3))
        {
            // "sound_done" carries the id as a signed number: ids stay below 2^31 so that they come
            // back as they were handed out.
            play.m_PlayId = zvSound::GetAndIncreasePlayCounter() & 0x7fffffff;
            // The function is copied to the top of the stack, where RefInInstance takes it from.
            // The reference is stored with 2 added, so a reference of 5 travels as 7, and whoever
            // reads m_FunctionRef has to take the 2 off again. play and play_anim of the rig
            // modules and sprite.play_flipbook add the same 2.
            lua_pushvalue(L, 3);
            sender.m_FunctionRef = zvScript::RefInInstance(L) + 2;
        }
        // Posted last, once the id and the function reference are in place, because both the
        // payload and the sender URL are part of what Post is given.
        PostToUrl(L, instance, sender, receiver, &play, sizeof(play));
        lua_pushnumber(L, (lua_Number)play.m_PlayId);
        return 1;
    }

    // The message carries no values: its type alone is the command. No play id is sent, so the
    // request is addressed to the component as a whole and not to one playing instance.
    static int Sound_Stop(lua_State* L)
    {
        zvMessage::URL receiver, sender;
        zvGameObject::HInstance instance = ResolveTarget(L, &receiver, &sender);
        zvGameSystemRSF::StopSound stop;
        PostToUrl(L, instance, sender, receiver, &stop, sizeof(stop));
        return 0;
    }

    // One function both pauses and resumes: true pauses and false resumes, as m_Pause is sent with
    // the value given.
    static int Sound_Pause(lua_State* L)
    {
        zvMessage::URL receiver, sender;
        zvGameObject::HInstance instance = ResolveTarget(L, &receiver, &sender);
        // The type is tested strictly because lua_toboolean accepts anything: a forgotten argument
        // would read as false and the number 0 as true.
        if (!lua_isboolean(L, 2))
            return luaL_error(L, "Argument %d must be a boolean", 2);
        zvGameSystemRSF::PauseSound pause;
        pause.m_Pause = lua_toboolean(L, 2) != 0;
        PostToUrl(L, instance, sender, receiver, &pause, sizeof(pause));
        return 0;
    }

    // The gain goes out as given, with no range check here. A value that cannot be read as a
    // number raises a Lua error before anything is posted.
    static int Sound_SetGain(lua_State* L)
    {
        zvMessage::URL receiver, sender;
        zvGameObject::HInstance instance = ResolveTarget(L, &receiver, &sender);
        zvGameSystemRSF::SetGain m;
        m.m_Gain = (float)luaL_checknumber(L, 2);
        PostToUrl(L, instance, sender, receiver, &m, sizeof(m));
        return 0;
    }

    // Works like Sound_SetGain with the pan as payload; the value is likewise not clamped here.
    static int Sound_SetPan(lua_State* L)
    {
        zvMessage::URL receiver, sender;
        zvGameObject::HInstance instance = ResolveTarget(L, &receiver, &sender);
        zvGameSystemRSF::SetPan m;
        m.m_Pan = (float)luaL_checknumber(L, 2);
        PostToUrl(L, instance, sender, receiver, &m, sizeof(m));
        return 0;
    }

    // get_rms and get_peak: left and right levels of a group, 0 and 0 with a warning on failure.
    static int GroupLevels(lua_State* L, zvSound::Result (*get)(zvhash_t, float, float*, float*), const char* what)
    {
        // The group may be given as a hash or as its name, while the window must be a number;
        // either one wrong is a Lua error, unlike a failing query, which only logs.
        zvhash_t group = zvScript::CheckHashOrString(L, 1);
        float window = (float)luaL_checknumber(L, 2);
        float left = 0.0f, right = 0.0f;
        zvSound::Result r = get(group, window, &left, &right);
        if (r != zvSound::RESULT_OK)
        {
            ZV_LOG_WARNING("Failed to get %s (%d)", what, r);
            // Both levels are reset, so a value the getter may have written before it failed does
            // not reach the script. The script still gets two numbers and needs no nil check.
            left = right = 0.0f;
        }
        lua_pushnumber(L, left);
        lua_pushnumber(L, right);
        return 2;
    }

    // GetGroupRMS and GetGroupPeak have the same signature, so the shared body takes them as
    // function pointers; the text only feeds the warning.
    static int Sound_GetRMS(lua_State* L) { return GroupLevels(L, zvSound::GetGroupRMS, "RMS"); }
    static int Sound_GetPeak(lua_State* L) { return GroupLevels(L, zvSound::GetGroupPeak, "peak"); }

    // Returns nothing to Lua, so a failure such as a group the sound system refuses shows up only
    // as a warning in the log.
    static int Sound_SetGroupGain(lua_State* L)
    {
        zvhash_t group = zvScript::CheckHashOrString(L, 1);
        float gain = (float)luaL_checknumber(L, 2);
        zvSound::Result r = zvSound::SetGroupGain(group, gain);
        if (r != zvSound::RESULT_OK)
            ZV_LOG_WARNING("Failed to set group gain (%d)", r);
        return 0;
    }

    // Gives 0 with a warning on failure, so a script cannot tell a failed query from a group whose
    // gain is 0.
    static int Sound_GetGroupGain(lua_State* L)
    {
        zvhash_t group = zvScript::CheckHashOrString(L, 1);
        float gain = 0.0f;
        zvSound::Result r = zvSound::GetGroupGain(group, &gain);
        if (r != zvSound::RESULT_OK)
        {
            ZV_LOG_WARNING("Failed to get group gain (%d)", r);
            gain = 0.0f;
        }
        lua_pushnumber(L, gain);
        return 1;
    }

    static int Sound_GetGroups(lua_State* L)
    {
        // The array holds MAX_GROUPS hashes on the C stack. count goes in as that capacity and is
        // then used as the number of hashes filled in.
        zvhash_t hashes[zvSound::MAX_GROUPS];
        uint32_t count = zvSound::MAX_GROUPS;
        if (zvSound::GetGroupHashes(&count, hashes) != zvSound::RESULT_OK)
            count = 0;
        // The count is a size hint for the array part. After a failed query it is 0, and the
        // script gets an empty table instead of nil.
        lua_createtable(L, (int)count, 0);
        for (uint32_t i = 0; i < count; ++i)
        {
            zvScript::PushHash(L, hashes[i]);
            // Lua arrays start at 1, so hashes[0] is stored at key 1 and hashes[2] at key 3. The
            // call pops the hash and leaves the table on top for the next round.
            lua_rawseti(L, -2, (int)i + 1);
        }
        return 1;
    }

    // Accepts a hash only, not a string. The name comes from the reverse hash lookup, which has an
    // answer only for hashes whose text is known to it.
    static int Sound_GetGroupName(lua_State* L)
    {
        zvhash_t group = zvScript::CheckHash(L, 1);
        const char* name = (const char*)zvHashReverse64(group, 0);
        if (name)
        {
            lua_pushstring(L, name);
        }
        else
        {
            // Room is ample: "unknown_" takes 8 characters, a 64-bit number at most 20 digits and
            // the terminator 1, which makes 29. A group with hash 42 and no known text is reported
            // as "unknown_42".
            char buffer[64];
            snprintf(buffer, sizeof(buffer), "unknown_%llu", (unsigned long long)group);
            lua_pushstring(L, buffer);
        }
        return 1;
    }

    static int Sound_IsPhoneCallActive(lua_State* L)
    {
        lua_pushboolean(L, zvSound::IsPhoneCallActive());
        return 1;
    }

    static int Sound_IsMusicPlaying(lua_State* L)
    {
        lua_pushboolean(L, zvSound::IsMusicPlaying());
        return 1;
    }

    // luaL_register walks the list until it meets a null name, so the last entry must stay {0, 0}
    // and new functions go above it.
    static const luaL_Reg SOUND_FUNCTIONS[] = {
        {"play", Sound_Play},
        {"stop", Sound_Stop},
        {"pause", Sound_Pause},
        {"set_gain", Sound_SetGain},
        {"set_pan", Sound_SetPan},
        {"get_rms", Sound_GetRMS},
        {"get_peak", Sound_GetPeak},
        {"set_group_gain", Sound_SetGroupGain},
        {"get_group_gain", Sound_GetGroupGain},
        {"get_groups", Sound_GetGroups},
        {"get_group_name", Sound_GetGroupName},
        {"is_phone_call_active", Sound_IsPhoneCallActive},
        {"is_music_playing", Sound_IsMusicPlaying},
        {0, 0},
    };

    // luaL_register leaves the module table on the stack, and the pop restores the height the
    // caller had.
    void ScriptSoundRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        luaL_register(L, "sound", SOUND_FUNCTIONS);
        lua_pop(L, 1);
    }

    void ScriptSoundOnWindowFocus(bool focus)
    {
        zvSound::OnWindowFocus(focus);
    }
}
