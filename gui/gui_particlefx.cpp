// Particle-effect nodes: effect prototypes registered with the scene by name, live effect instances
// started by playing a node at its scene transform, the emitter state bridge into Lua, and the
// particle-effect functions of the gui Lua module.
#include "gui/gui_private.h"

#include <assert.h>
#include <stdlib.h>

#include "particle/particle.h"
#include "zvlib/transform.h"
#include "zvsdk/script/script.h"

namespace zvGui
{
    // Records each play as an entry in the scene's m_AliveParticlefxs list, tied to a node handle,
    // so one node can have several effects running. The node itself stores the hash of its effect,
    // and the prototype is looked up in m_Particlefxs at play time. The Lua functions check their
    // arguments, call the matching scene function and turn failures into script errors. A play
    // with a Lua function also builds a record that carries emitter events to it; that record
    // leaves the caller's hands only when PlayNodeParticlefx returns RESULT_OK.
    struct GuiLuaCallback
    {
        zvScript::LuaCallbackInfo* m_Callback;
        HScene                     m_Scene;
        HNode                      m_Node;
    };

    // Allocated with malloc per play with a Lua function; the particle instance owns and frees it.
    struct GuiEmitterStateChangedData
    {
        // PlayNodeParticlefx gets a pointer to this member. Its m_UserData points to the whole
        // record, which is how the callbacks reach m_LuaInfo.
        zvParticle::EmitterStateChangedData m_ParticleCallback;
        GuiLuaCallback                      m_LuaInfo;
    };

    // Lives on the stack of EmitterStateChangedCallback and carries one event to PushEmitterArgs.
    struct GuiPfxEmitterScriptCallbackData
    {
        GuiEmitterStateChangedData* m_Data;
        zvhash_t                    m_EmitterID;
        zvParticle::EmitterState    m_EmitterState;
    };

    // A name already in use gives the same RESULT_OUT_OF_RESOURCES as a full table, and the
    // existing entry stays.
    Result AddParticlefx(HScene scene, const char* name, void* prototype)
    {
        zvhash_t hash = zvHashString64(name);
        if (scene->m_Particlefxs.Full() || scene->m_Particlefxs.Get(hash))
            return RESULT_OUT_OF_RESOURCES;
        scene->m_Particlefxs.Put(hash, prototype);
        // Nodes keep their hash when an effect is removed, so registering the name again hands
        // them the new prototype.
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (n.m_ParticlefxHash == hash)
                n.m_ParticlefxPrototype = prototype;
        }
        return RESULT_OK;
    }

    // The name must be registered. Nodes lose the prototype pointer but keep the hash, so playing
    // them returns RESULT_RESOURCE_NOT_FOUND until the name is added again.
    void RemoveParticlefx(HScene scene, const char* name)
    {
        zvhash_t hash = zvHashString64(name);
        assert(scene->m_Particlefxs.Get(hash));
        scene->m_Particlefxs.Erase(hash);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (n.m_ParticlefxHash == hash)
                n.m_ParticlefxPrototype = 0;
        }
    }

    // Counts entries in the alive list, not the effects registered by AddParticlefx.
    uint32_t GetParticlefxCount(HScene scene) { return scene->m_AliveParticlefxs.Size(); }

    // Stores only the hash, for the next play; instances already running are left alone. On an
    // error the node keeps its previous effect.
    Result SetNodeParticlefx(HScene scene, HNode node, zvhash_t particlefx_id)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_PARTICLEFX)
            return RESULT_WRONG_TYPE;
        if (!scene->m_Particlefxs.Get(particlefx_id))
            return RESULT_RESOURCE_NOT_FOUND;
        n->m_Node.m_ParticlefxHash = particlefx_id;
        return RESULT_OK;
    }

    // RESULT_OK with an id of 0 means that no effect has been set.
    Result GetNodeParticlefx(HScene scene, HNode node, zvhash_t& particlefx_id)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_PARTICLEFX)
            return RESULT_WRONG_TYPE;
        particlefx_id = n->m_Node.m_ParticlefxHash;
        return RESULT_OK;
    }

    // Each successful call adds an instance and leaves earlier ones running. The result decides
    // who owns data: all error returns come before CreateInstance, so the caller must still
    // release it, while after RESULT_OK it has been taken or already freed here.
    Result PlayNodeParticlefx(HScene scene, HNode node, zvParticle::EmitterStateChangedData* data)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_PARTICLEFX)
            return RESULT_WRONG_TYPE;
        if (n->m_Node.m_ParticlefxHash == 0)
        {
            ZV_LOG_ERROR("Particle FX node does not have a particle fx set");
            return RESULT_RESOURCE_NOT_FOUND;
        }
        // Tested before anything is created, so the Push below has room.
        if (scene->m_AliveParticlefxs.Full())
        {
            ZV_LOG_ERROR("Particle FX gui component buffer is full (%d), component disregarded. Increase "
                         "'gui.max_particlefx_count' as needed",
                         scene->m_AliveParticlefxs.Capacity());
            return RESULT_OUT_OF_RESOURCES;
        }
        // The effect may have been removed from the scene after it was set on the node.
        void** prototype = scene->m_Particlefxs.Get(n->m_Node.m_ParticlefxHash);
        // Get returns the address of the stored value, so a name registered with a null prototype
        // passes the first test and needs the second.
        if (!prototype || !*prototype)
        {
            ZV_LOG_ERROR("Particle FX '%s' of node '%s' is not registered in the scene",
                         zvHashReverseSafe64(n->m_Node.m_ParticlefxHash), zvHashReverseSafe64(n->m_NameHash));
            return RESULT_RESOURCE_NOT_FOUND;
        }
        zvParticle::HInstance instance =
            zvParticle::CreateInstance(scene->m_ParticlefxContext, (zvParticle::HPrototype)*prototype, data);
        // A full particle context took nothing (it has logged why): the data ends here as the instance
        // would have ended it, and the effect is recorded with handle 0, which particle calls ignore.
        if (instance == 0 && data)
        {
            // The callback reads the record, so it runs before the free. For a play from Lua,
            // m_UserData is the record that contains data, so data is gone after this block.
            if (data->m_DestroyCallback)
                data->m_DestroyCallback(data->m_UserData);
            free(data->m_UserData);
        }

        // The mode is changed on the node for good, before its transform is computed. The flag is
        // static, so the warning appears once per process and names only the first such node.
        if (n->m_Node.m_AdjustMode == ADJUST_MODE_STRETCH)
        {
            n->m_Node.m_AdjustMode = ADJUST_MODE_FIT;
            static bool warned = false;
            if (!warned)
            {
                warned = true;
                ZV_LOG_WARNING("Adjust mode \"Stretch\" is not supported by particlefx nodes, falling back to "
                               "\"Fit\" instead (node '%s').",
                               zvHashReverseSafe64(n->m_NameHash));
            }
        }

        // Placed as the drawer places it every frame, by the node's position, rotation and scale: the
        // particles spawned before the first draw are not stretched by the node's size.
        Matrix4 transform;
        CalculateNodeTransform(scene, n, 0, transform);
        zvTransform::Transform t = zvTransform::ToTransform(transform);
        zvParticle::SetPosition(scene->m_ParticlefxContext, instance, Point3(t.GetTranslation()));
        zvParticle::SetRotation(scene->m_ParticlefxContext, instance, t.GetRotation());
        // One number serves all axes: a node scale of (2, 3, 1) is applied as 2.
        zvParticle::SetScale(scene->m_ParticlefxContext, instance, t.GetScale().getX());

        ParticlefxComponent c;
        c.m_Instance = instance;
        c.m_Prototype = *prototype;
        c.m_Node = node;
        scene->m_AliveParticlefxs.Push(c);
        n->m_Node.m_ParticlefxPrototype = *prototype;
        // Holds only the latest instance. After two plays the first is found only through the
        // alive list, which is why the stop and constant functions scan that list.
        n->m_Node.m_ParticleInstance = instance;
        zvParticle::StartInstance(scene->m_ParticlefxContext, instance);
        return RESULT_OK;
    }

    // Stops all instances listed for the node. Their entries are not erased here, so they still
    // count against the list's capacity. A node with nothing playing also gives RESULT_OK.
    Result StopNodeParticlefx(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_PARTICLEFX)
            return RESULT_WRONG_TYPE;
        for (uint32_t i = 0; i < scene->m_AliveParticlefxs.Size(); ++i)
        {
            if (scene->m_AliveParticlefxs[i].m_Node == node)
                zvParticle::StopInstance(scene->m_ParticlefxContext, scene->m_AliveParticlefxs[i].m_Instance);
        }
        return RESULT_OK;
    }

    // Reaches only the instances listed at the time of the call. Nothing is stored on the node, so
    // a later play starts without the value.
    Result SetNodeParticlefxConstant(HScene scene, HNode node, zvhash_t emitter_id, zvhash_t constant_id,
                                     const Vector4& value)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_PARTICLEFX)
            return RESULT_WRONG_TYPE;
        for (uint32_t i = 0; i < scene->m_AliveParticlefxs.Size(); ++i)
        {
            if (scene->m_AliveParticlefxs[i].m_Node == node)
                zvParticle::SetRenderConstant(scene->m_ParticlefxContext, scene->m_AliveParticlefxs[i].m_Instance,
                                              emitter_id, constant_id, value);
        }
        return RESULT_OK;
    }

    // Like the setter, it works on the listed instances alone and returns RESULT_OK when there are
    // none.
    Result ResetNodeParticlefxConstant(HScene scene, HNode node, zvhash_t emitter_id, zvhash_t constant_id)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_PARTICLEFX)
            return RESULT_WRONG_TYPE;
        for (uint32_t i = 0; i < scene->m_AliveParticlefxs.Size(); ++i)
        {
            if (scene->m_AliveParticlefxs[i].m_Node == node)
                zvParticle::ResetRenderConstant(scene->m_ParticlefxContext, scene->m_AliveParticlefxs[i].m_Instance,
                                                emitter_id, constant_id);
        }
        return RESULT_OK;
    }

    // ---- Emitter state into Lua ----------------------------------------------------------------------

    static void PushEmitterArgs(lua_State* L, void* user_context)
    {
        GuiPfxEmitterScriptCallbackData* d = (GuiPfxEmitterScriptCallbackData*)user_context;
        GuiLuaCallback& info = d->m_Data->m_LuaInfo;
        // The node may be gone by the time an event arrives. nil then takes its place, so the
        // emitter id and state keep their argument positions.
        if (IsValidNode(info.m_Scene, info.m_Node))
            LuaPushNode(L, info.m_Scene, info.m_Node);
        else
            lua_pushnil(L);
        zvScript::PushHash(L, d->m_EmitterID);
        lua_pushinteger(L, d->m_EmitterState);
    }

    static void EmitterStateChangedCallback(uint32_t num_awake_emitters, zvhash_t emitter_id,
                                            zvParticle::EmitterState state, void* user_data)
    {
        GuiEmitterStateChangedData* data = (GuiEmitterStateChangedData*)user_data;
        zvScript::LuaCallbackInfo* callback = data->m_LuaInfo.m_Callback;
        // The pointer is null once the last emitter has slept. An invalid callback is left for
        // EmitterStateChangedDestroy to release.
        if (!callback || !zvScript::IsCallbackValid(callback))
            return;
        GuiPfxEmitterScriptCallbackData args = { data, emitter_id, state };
        zvScript::InvokeCallback(callback, PushEmitterArgs, &args);
        // Both conditions are needed to spot the final event. With two emitters, the first to
        // sleep reports 1 still awake and the callback is kept; the second reports 0 and it is
        // released. Clearing the pointer keeps EmitterStateChangedDestroy from releasing it again.
        if (num_awake_emitters == 0 && state == zvParticle::EMITTER_STATE_SLEEPING)
        {
            zvScript::DestroyCallback(callback);
            data->m_LuaInfo.m_Callback = 0;
        }
    }

    // Run once by the instance before it frees the record: a callback that never saw its last emitter
    // sleep (the instance was destroyed early) is released here.
    static void EmitterStateChangedDestroy(void* user_data)
    {
        GuiEmitterStateChangedData* data = (GuiEmitterStateChangedData*)user_data;
        if (data->m_LuaInfo.m_Callback)
        {
            zvScript::DestroyCallback(data->m_LuaInfo.m_Callback);
            data->m_LuaInfo.m_Callback = 0;
        }
    }

    // ---- Lua functions -------------------------------------------------------------------------------

    static int LuaNewParticlefxNode(lua_State* L)
    {
        zvScript::LuaStackCheck check(L, 1, __FILE__, __LINE__);
        Scene* scene = GuiScriptInstance_Check(L);
        // Both arguments are read before NewNode, so one of the wrong type raises its error before
        // a slot is taken.
        Point3 position = GetPositionFromArgumentIndex(L, 1);
        zvhash_t effect = zvScript::CheckHashOrString(L, 2);
        HNode node = NewNode(scene, position, Vector3(1.0f, 1.0f, 0.0f), NODE_TYPE_PARTICLEFX);
        if (!node)
            return check.Error("Out of nodes (max %d)", (int)scene->m_NodePool.Capacity());
        if (SetNodeParticlefx(scene, node, effect) != RESULT_OK)
        {
            char buffer[128];
            return check.Error("No particlefx resource '%s' found.",
                               zvScript::GetStringFromHashOrString(L, 2, buffer, sizeof(buffer)));
        }
        LuaPushNode(L, scene, node);
        return 1;
    }

    static int LuaSetParticlefx(lua_State* L)
    {
        zvScript::LuaStackCheck check(L, 0, __FILE__, __LINE__);
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        zvhash_t effect = zvScript::CheckHashOrString(L, 2);
        Result r = SetNodeParticlefx(scene, node, effect);
        if (r == RESULT_WRONG_TYPE)
            return check.Error("Can only set particle system on particlefx nodes!");
        if (r != RESULT_OK)
        {
            char buffer[128];
            return check.Error("No particle system named: '%s'",
                               zvScript::GetStringFromHashOrString(L, 2, buffer, sizeof(buffer)));
        }
        return 0;
    }

    static int LuaGetParticlefx(lua_State* L)
    {
        zvScript::LuaStackCheck check(L, 1, __FILE__, __LINE__);
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        zvhash_t effect = 0;
        if (GetNodeParticlefx(scene, node, effect) != RESULT_OK)
            return check.Error("Can only get particle system on particlefx nodes!");
        zvScript::PushHash(L, effect);
        return 1;
    }

    static int LuaPlayParticlefx(lua_State* L)
    {
        zvScript::LuaStackCheck check(L, 0, __FILE__, __LINE__);
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        // Stays null when the second argument is missing or nil, and the effect then plays without
        // reporting events.
        GuiEmitterStateChangedData* data = 0;
        if (!lua_isnoneornil(L, 2))
        {
            // Anything but a function would only fail later, inside the particle update.
            luaL_checktype(L, 2, LUA_TFUNCTION);
            zvScript::LuaCallbackInfo* callback = zvScript::CreateCallback(L, 2);
            if (!callback)
                return check.Error("Could not create callback for particlefx.");
            data = (GuiEmitterStateChangedData*)malloc(sizeof(GuiEmitterStateChangedData));
            memset((void*)data, 0, sizeof(*data));
            data->m_ParticleCallback.m_StateChangedCallback = EmitterStateChangedCallback;
            data->m_ParticleCallback.m_DestroyCallback = EmitterStateChangedDestroy;
            // The record names itself as user data, so freeing m_UserData releases the particle
            // part and the Lua part in one step.
            data->m_ParticleCallback.m_UserData = data;
            data->m_LuaInfo.m_Callback = callback;
            data->m_LuaInfo.m_Scene = scene;
            // Kept as a handle so that PushEmitterArgs can test whether the node still exists.
            data->m_LuaInfo.m_Node = node;
        }
        Result r = PlayNodeParticlefx(scene, node, data ? &data->m_ParticleCallback : 0);
        if (r != RESULT_OK)
        {
            // Nothing took the record: its callback and memory go here.
            if (data)
            {
                // The callback is released first because its pointer is in the record. Both steps
                // come before check.Error, where the function returns.
                EmitterStateChangedDestroy(data);
                free(data);
            }
            // Only a wrong node type becomes a script error. A full list, an unset effect or an
            // unregistered one has been logged by PlayNodeParticlefx, and the script carries on.
            if (r == RESULT_WRONG_TYPE)
                return check.Error("Could not play particlefx on non-particlefx node.");
        }
        return 0;
    }

    static int LuaStopParticlefx(lua_State* L)
    {
        zvScript::LuaStackCheck check(L, 0, __FILE__, __LINE__);
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        // The only failure is a node of another type; stopping a particle node that plays nothing
        // is accepted.
        if (StopNodeParticlefx(scene, node) != RESULT_OK)
            return check.Error("Could not stop particlefx on GUI node");
        return 0;
    }

    // The pair of nulls marks the end of the table, so new entries go above it.
    const luaL_Reg Gui_particlefx_methods[] = {
        { "new_particlefx_node", LuaNewParticlefxNode },
        { "set_particlefx", LuaSetParticlefx },
        { "get_particlefx", LuaGetParticlefx },
        { "play_particlefx", LuaPlayParticlefx },
        { "stop_particlefx", LuaStopParticlefx },
        { 0, 0 },
    };
}
