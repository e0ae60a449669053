// What the script resource, the script component, the go module and property animation share: the
// records behind HScript and HScriptInstance, the component worlds and the internal operations.
#ifndef GAMEOBJECT_SCRIPT_PRIVATE_H
#define GAMEOBJECT_SCRIPT_PRIVATE_H

#include <stdint.h>

#include "gameobject/gameobject_private.h"
#include "gameobject/proto/lua_rsf.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script.h"

namespace zvGameObject
{
    // A full userdata of the shared Lua state (metatable "GOScript"), kept alive by m_InstanceReference.
    struct Script
    {
        lua_State*           m_LuaState;
        int                  m_FunctionReferences[MAX_SCRIPT_FUNCTION_COUNT]; // LUA_NOREF where undefined
        PropertySet          m_PropertySet;       // the default layer; owned by the script
        zvLuaRSF::LuaModule* m_LuaModule;         // owned by the resource
        int                  m_InstanceReference;
        zvArray<void*>       m_PropertyResources;
    };

    struct CompScriptWorld;

    // A full userdata (metatable "GOScriptInstance"): the `self` of the callbacks. Its fields live in the
    // data table; the userdata itself holds none.
    struct ScriptInstance
    {
        HScript                m_Script;
        HInstance              m_Instance;
        zvScript::HScriptWorld m_ScriptWorld;
        CompScriptWorld*       m_World;
        int                    m_InstanceReference;
        int                    m_ScriptDataReference;
        int                    m_ContextTableReference;
        uint16_t               m_ComponentIndex;
        HProperties            m_Properties;
        uint32_t               m_Update : 1;
    };

    struct CompScriptWorld
    {
        zvArray<HScriptInstance> m_Instances; // capacity fixed at creation
        zvScript::HScriptWorld   m_ScriptWorld;
    };

    struct RunScriptParams
    {
        RunScriptParams() : m_UpdateContext(0) {}
        const UpdateContext* m_UpdateContext;
    };

    // The declaration lists in the order the default layer and PropertiesToLuaTable read them.
    struct DeclList
    {
        const zvPropertiesRSF::PropertyDeclarationEntry* m_Entries;
        uint32_t                                         m_Count;
        PropertyType                                     m_Type;
    };
    // number, hash, URL, vector3, vector4, quat, bool.
    void DeclLists(const zvPropertiesRSF::PropertyDeclarations* decls, DeclList out[7]);
    // The value of one declaration entry of the given type; URL texts resolve through `properties`.
    PropertyResult DeclValue(HProperties properties, const zvPropertiesRSF::PropertyDeclarations* decls,
                             PropertyType type, const zvPropertiesRSF::PropertyDeclarationEntry& entry,
                             PropertyVar& out);

    // Script instances
    HScriptInstance NewScriptInstance(CompScriptWorld* script_world, HScript script, HInstance instance,
                                      uint16_t component_index);
    void            DeleteScriptInstance(HScriptInstance script_instance);
    PropertyResult  PropertiesToLuaTable(HInstance instance, HScript script, HProperties properties, lua_State* L,
                                         int index);
    // The current instance when it is a script instance; raises the go module's error otherwise.
    HScriptInstance ScriptInstance_Check(lua_State* L);
    // The component URL of a script instance.
    zvMessage::URL  ScriptInstanceURL(HScriptInstance script_instance);
    zvResource::Result RegisterScriptType(zvResource::HFactory factory, zvScript::HContext script_context);
    zvResource::Result RegisterLuaType(zvResource::HFactory factory, ModuleContext* module_context);
    zvResource::Result RegisterAnimType(zvResource::HFactory factory);

    // Script component
    ScriptResult   RunScript(lua_State* L, HScript script, ScriptFunction script_function,
                             HScriptInstance script_instance, const RunScriptParams& params);
    bool           FindPropertyName(const zvPropertiesRSF::PropertyDeclarations* decls, zvhash_t property_id,
                                    const char** out_key, PropertyType* out_type, zvhash_t** out_element_ids,
                                    bool* out_is_element, uint32_t* out_element_index);
    PropertyResult RetrieveVarFromScript(HScriptInstance script_instance, const char* property_name, PropertyType type,
                                         zvhash_t* element_ids, bool is_element, uint32_t element_index,
                                         PropertyDesc& out_value);
    CreateResult   CompScriptNewWorld(const ComponentNewWorldParams& params);
    CreateResult   CompScriptDeleteWorld(const ComponentDeleteWorldParams& params);
    CreateResult   CompScriptCreate(const ComponentCreateParams& params);
    CreateResult   CompScriptDestroy(const ComponentDestroyParams& params);
    CreateResult   CompScriptInit(const ComponentInitParams& params);
    CreateResult   CompScriptFinal(const ComponentFinalParams& params);
    CreateResult   CompScriptAddToUpdate(const ComponentAddToUpdateParams& params);
    UpdateResult   CompScriptUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult& result);
    UpdateResult   CompScriptOnMessage(const ComponentOnMessageParams& params);
    InputResult    CompScriptOnInput(const ComponentOnInputParams& params);
    void           CompScriptOnReload(const ComponentOnReloadParams& params);
    PropertyResult CompScriptSetProperties(const ComponentSetPropertiesParams& params);
    PropertyResult CompScriptGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out_value);
    PropertyResult CompScriptSetProperty(const ComponentSetPropertyParams& params);
    void           CompScriptIterProperties(SceneNodePropertyIterator* it, SceneNode* node);

    // Property animation component
    CreateResult CompAnimNewWorld(const ComponentNewWorldParams& params);
    CreateResult CompAnimDeleteWorld(const ComponentDeleteWorldParams& params);
    CreateResult CompAnimAddToUpdate(const ComponentAddToUpdateParams& params);
    UpdateResult CompAnimUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult& result);

    // Re-created instances (a prototype reload)
    // Moves every animation of `old` to `fresh`, which stands in its slot: the chains, and the value
    // pointers, asked of the new record (animations of properties it lacks stop, as cancelled).
    void RetargetAnimations(Collection* collection, Instance* old, Instance* fresh);
    // What a listener's callback data becomes when its animations move to another listener.
    typedef void* (*RebindAnimationListener)(AnimationStopped stopped, void* userdata2, void* context);
    // Moves the callbacks of listener `old_userdata1` to `new_userdata1`, rebinding each callback's data.
    void RetargetAnimationListeners(Collection* collection, void* old_userdata1, void* new_userdata1,
                                    RebindAnimationListener rebind, void* context);
    // The script instance of the script component with that id, or null.
    HScriptInstance FindScriptInstance(Instance* instance, zvhash_t component_id);
    // The script components of `old` hand their animation callbacks to those of `fresh` with the same id.
    void MoveScriptAnimationCallbacks(Collection* collection, Instance* old, Instance* fresh);
    // Gives the scripts of `fresh`, not yet initialised, their property values as spawning does: the
    // instance layer of the same script component of `old` moves over (the defaults where there is none).
    void MoveScriptProperties(Instance* old, Instance* fresh);
}

#endif
