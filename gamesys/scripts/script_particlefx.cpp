// The "particlefx" Lua module: plays, stops and tints particle effect components by posting their
// messages. An emitter state function given to play is kept here, in a table keyed by a number that
// the play message carries; the component takes the function out of the table by that number when
// the play arrives, so no native address ever travels inside a message.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "zvlib/hashtable.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_vmath.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // Functions handed to particlefx.play whose play message has not been taken by a component yet.
    // Bounded: a game that posts plays to nowhere cannot grow it without end.
    static const uint32_t MAX_PENDING_CALLBACKS = 1024;

    // The table owns the callback of each entry until TakeParticleFXCallback moves it to a
    // component or DropPendingCallbacks destroys it.
    struct PendingCallbacks
    {
        zvHashTable<uint64_t, EmitterStateChangedScriptData> m_Table;
        // Starts at 1 because 0 is reserved to mean "no callback", both in the play payload and as
        // the failure result of AddPendingCallback.
        uint64_t                                             m_NextId = 1;
    };

    static PendingCallbacks& Pending()
    {
        static PendingCallbacks pending;
        // The capacity is zero until the first call, so the table is sized once, on first use.
        if (pending.m_Table.Capacity() == 0)
            pending.m_Table.SetCapacity(MAX_PENDING_CALLBACKS / 2, MAX_PENDING_CALLBACKS);
        return pending;
    }

    // Stores a copy of the data and returns its number, or 0 when the table is full. On 0 nothing
    // was stored, and the callback still belongs to the caller, who must destroy it.
    static uint64_t AddPendingCallback(const EmitterStateChangedScriptData& data)
    {
        PendingCallbacks& pending = Pending();
        if (pending.m_Table.Full())
            return 0;
        uint64_t id = pending.m_NextId++;
        pending.m_Table.Put(id, data);
        return id;
    }

    // Moves an entry out of the table: on true the caller owns the callback and has to destroy it
    // in the end. Each number works once, so a second take of the same number returns false, as
    // does 0 or an unknown one.
    bool TakeParticleFXCallback(uint64_t id, EmitterStateChangedScriptData* out_data)
    {
        PendingCallbacks& pending = Pending();
        EmitterStateChangedScriptData* data = id ? pending.m_Table.Get(id) : 0;
        if (!data)
            return false;
        *out_data = *data;
        // Erased after the copy above, since data points into the table and must not be read once
        // its entry is gone.
        pending.m_Table.Erase(id);
        return true;
    }

    // Carries the state to match into the table iteration and the matching numbers out of it.
    struct DropContext
    {
        lua_State* m_L;
        // Sized to the table's limit, so even when all entries match, the collected numbers fit.
        uint64_t   m_Ids[MAX_PENDING_CALLBACKS];
        uint32_t   m_Count;
    };

    static void CollectOfState(DropContext* context, const uint64_t* id, EmitterStateChangedScriptData* data)
    {
        // A null state matches all entries, otherwise the callback's own Lua context has to be the
        // one asked for.
        if (!context->m_L || zvScript::GetCallbackLuaContext(data->m_CallbackInfo) == context->m_L)
            context->m_Ids[context->m_Count++] = *id;
    }

    // Destroys the functions of plays that never reached a component, of one Lua state (or of all).
    static void DropPendingCallbacks(lua_State* L)
    {
        PendingCallbacks& pending = Pending();
        // Allocated on the heap because the array of numbers alone takes 1024 * 8 = 8192 bytes, a
        // lot for a stack frame.
        DropContext* context = new DropContext;
        context->m_L = L;
        context->m_Count = 0;
        // The numbers are gathered first and erased in a second pass, so the table does not change
        // while it is being iterated.
        pending.m_Table.Iterate(CollectOfState, context);
        for (uint32_t i = 0; i < context->m_Count; ++i)
        {
            EmitterStateChangedScriptData* data = pending.m_Table.Get(context->m_Ids[i]);
            // The callback goes before its entry: after the erase nothing would hold the pointer
            // needed to destroy it.
            zvScript::DestroyCallback(data->m_CallbackInfo);
            pending.m_Table.Erase(context->m_Ids[i]);
        }
        delete context;
    }

    struct StateArgs
    {
        zvhash_t m_ComponentId;
        zvhash_t m_EmitterId;
        int      m_State;
    };

    // Pushes the arguments in the order the Lua function receives them: component id, emitter id,
    // state.
    static void PushStateArgs(lua_State* L, void* user_context)
    {
        StateArgs* args = (StateArgs*)user_context;
        zvScript::PushHash(L, args->m_ComponentId);
        zvScript::PushHash(L, args->m_EmitterId);
        lua_pushinteger(L, args->m_State);
    }

    // Forwards an emitter's state change to the Lua function, and frees that function once the
    // last awake emitter has gone to sleep.
    void ParticleFXEmitterStateChanged(uint32_t num_awake_emitters, zvhash_t emitter_id,
                                       zvParticle::EmitterState state, void* user_data)
    {
        EmitterStateChangedScriptData* data = (EmitterStateChangedScriptData*)user_data;
        // The callback is null after the final sleep, so later changes do nothing. An invalid one
        // is skipped here and left for ParticleFXEmitterStateDestroy.
        if (!data->m_CallbackInfo || !zvScript::IsCallbackValid(data->m_CallbackInfo))
            return;
        StateArgs args = { data->m_ComponentId, emitter_id, (int)state };
        // InvokeCallback calls in protected mode; failures are reported there and go no further.
        zvScript::InvokeCallback(data->m_CallbackInfo, PushStateArgs, &args);
        // Both conditions are needed: one emitter may fall asleep while others are awake and still
        // have changes to report.
        if (num_awake_emitters == 0 && state == zvParticle::EMITTER_STATE_SLEEPING)
        {
            zvScript::DestroyCallback(data->m_CallbackInfo);
            // Cleared so that ParticleFXEmitterStateDestroy does not destroy the same callback a
            // second time.
            data->m_CallbackInfo = 0;
        }
    }

    // Releases a callback that is still held, for example when the effect ends before the final
    // sleep. Calling it again is harmless, as the pointer is null by then.
    void ParticleFXEmitterStateDestroy(void* user_data)
    {
        EmitterStateChangedScriptData* data = (EmitterStateChangedScriptData*)user_data;
        if (data->m_CallbackInfo)
            zvScript::DestroyCallback(data->m_CallbackInfo);
        data->m_CallbackInfo = 0;
    }

    // T supplies the descriptor, and with it the message name; the payload is passed separately
    // because play with a callback sends a different struct than T.
    template <typename T>
    static void PostParticleFX(zvGameObject::HInstance instance, const zvMessage::URL& sender,
                               const zvMessage::URL& receiver, const void* payload, uint32_t size)
    {
        const zvRSF::Descriptor* desc = T::m_RSFDescriptor;
        zvMessage::Post(&sender, &receiver, desc->m_NameHash, (uintptr_t)instance, (uintptr_t)desc, payload, size, 0);
    }

    static int ParticleFX_Play(lua_State* L)
    {
        int top = lua_gettop(L);
        if (top < 1)
            return luaL_error(L, "particlefx.play expects atleast URL as parameter");
        zvGameObject::HInstance instance = CheckGoInstance(L);
        zvMessage::URL receiver, sender;
        zvScript::ResolveURL(L, 1, &receiver, &sender);

        PlayParticleFXPayload payload;
        payload.m_CallbackId = 0;
        if (top > 1 && !lua_isnil(L, 2))
        {
            // Checked before the callback is created, so a wrong type raises with nothing to clean
            // up.
            luaL_checktype(L, 2, LUA_TFUNCTION);
            EmitterStateChangedScriptData data;
            // The id reported to the Lua function is the component's fragment, or the path when
            // the URL has none: "/go#fx" reports the hash of "fx", while "/go" reports the hash of
            // "/go".
            data.m_ComponentId = receiver.m_Fragment ? receiver.m_Fragment : receiver.m_Path;
            data.m_CallbackInfo = zvScript::CreateCallback(zvScript::GetMainThread(L), 2);
            if (!data.m_CallbackInfo)
                return luaL_error(L, "particlefx.play failed to create callback");
            payload.m_CallbackId = AddPendingCallback(data);
            if (!payload.m_CallbackId)
            {
                // The table was full and did not take the callback. It has to be destroyed before
                // luaL_error, which does not return.
                zvScript::DestroyCallback(data.m_CallbackInfo);
                return luaL_error(L, "particlefx.play failed to create callback");
            }
            PostParticleFX<zvGameSystemRSF::PlayParticleFX>(instance, sender, receiver, &payload, sizeof(payload));
        }
        else
        {
            zvGameSystemRSF::PlayParticleFX play;
            PostParticleFX<zvGameSystemRSF::PlayParticleFX>(instance, sender, receiver, &play, sizeof(play));
        }
        return 0;
    }

    static int ParticleFX_Stop(lua_State* L)
    {
        if (lua_gettop(L) != 1)
            return luaL_error(L, "particlefx.stop only takes a URL as parameter");
        zvGameObject::HInstance instance = CheckGoInstance(L);
        zvMessage::URL receiver, sender;
        zvScript::ResolveURL(L, 1, &receiver, &sender);
        zvGameSystemRSF::StopParticleFX stop;
        PostParticleFX<zvGameSystemRSF::StopParticleFX>(instance, sender, receiver, &stop, sizeof(stop));
        return 0;
    }

    static int ParticleFX_SetConstant(lua_State* L)
    {
        zvGameObject::HInstance instance = CheckGoInstance(L);
        zvMessage::URL receiver, sender;
        zvScript::ResolveURL(L, 1, &receiver, &sender);
        zvGameSystemRSF::SetConstantParticleFX m;
        // Argument 1 is the URL, so emitter, constant name and value follow as arguments 2, 3 and
        // 4.
        m.m_EmitterId = zvScript::CheckHashOrString(L, 2);
        m.m_NameHash = zvScript::CheckHashOrString(L, 3);
        m.m_Value = *zvScript::CheckVector4(L, 4);
        PostParticleFX<zvGameSystemRSF::SetConstantParticleFX>(instance, sender, receiver, &m, sizeof(m));
        return 0;
    }

    static int ParticleFX_ResetConstant(lua_State* L)
    {
        zvGameObject::HInstance instance = CheckGoInstance(L);
        zvMessage::URL receiver, sender;
        zvScript::ResolveURL(L, 1, &receiver, &sender);
        zvGameSystemRSF::ResetConstantParticleFX m;
        m.m_EmitterId = zvScript::CheckHashOrString(L, 2);
        m.m_NameHash = zvScript::CheckHashOrString(L, 3);
        PostParticleFX<zvGameSystemRSF::ResetConstantParticleFX>(instance, sender, receiver, &m, sizeof(m));
        return 0;
    }

    static const luaL_Reg PARTICLEFX_FUNCTIONS[] = {
        {"play", ParticleFX_Play},
        {"stop", ParticleFX_Stop},
        {"set_constant", ParticleFX_SetConstant},
        {"reset_constant", ParticleFX_ResetConstant},
        {0, 0},
    };

    void ScriptParticleFXRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        luaL_register(L, "particlefx", PARTICLEFX_FUNCTIONS);
// Uses the enum's name as the Lua field name through #name. It expects the module table on top of
// the stack, which the pushed number moves to index -2.
#define ZV_SET_STATE(name)                                                                                   \
        lua_pushnumber(L, (lua_Number)zvParticle::name);                                                     \
        lua_setfield(L, -2, #name);
        ZV_SET_STATE(EMITTER_STATE_SLEEPING)
        ZV_SET_STATE(EMITTER_STATE_PRESPAWN)
        ZV_SET_STATE(EMITTER_STATE_SPAWNING)
        ZV_SET_STATE(EMITTER_STATE_POSTSPAWN)
#undef ZV_SET_STATE
        lua_pop(L, 1);
    }

    void ScriptParticleFXFinalize(const ScriptLibContext& context)
    {
        // Pending callbacks are created on the main thread, so the comparison uses the main thread
        // too. Without a Lua state, 0 is passed and the entries of all states are dropped.
        DropPendingCallbacks(context.m_LuaState ? zvScript::GetMainThread(context.m_LuaState) : 0);
    }
}
