// The spine Lua module: play, play_anim, cancel, set_constant and reset_constant post the spine model
// component's messages; get_go, set_skin and the IK functions act on a spine model of the caller's
// collection directly.
#include "gamesys/components/comp_rig.h"
#include "gamesys/components/comp_spine_model.h"
#include "gamesys/proto/spine_rsf.h"
#include "gamesys/scripts/script_rig.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script_vmath.h"

namespace zvGameSystem
{
    // Splits its work over two routes. Playback, cancelling and constants are only posted, so a
    // call returns before the component has handled them. The other functions first get the
    // component from CheckSpineModel and change or read it before they return, so they can report
    // an unknown skin, constraint or instance as a Lua error at the call. Both play functions
    // check the playback value, and no state is kept here between calls.
    static int Spine_Play(lua_State* L) { return PostRigPlay<zvGameSystemRSF::SpinePlayAnimation>(L, false, true); }

    // Here argument 4 is an optional table with blend_duration, offset and playback_rate, where
    // play demands a plain number for the blend duration.
    static int Spine_PlayAnim(lua_State* L) { return PostRigPlay<zvGameSystemRSF::SpinePlayAnimation>(L, true, true); }

    // A default message is enough, since its type alone tells the component to cancel.
    static int Spine_Cancel(lua_State* L)
    {
        PostToURLArgument(L, zvGameSystemRSF::SpineCancelAnimation());
        return 0;
    }

    // Finds the component behind argument 1, looking only in the collection of the calling script.
    // Callers use the result without a null test, so they depend on LuaError not returning.
    static SpineModelComponent* CheckSpineModel(lua_State* L)
    {
        zvGameObject::HInstance instance = CheckGoInstance(L);
        uintptr_t user_data = 0;
        void* world = 0;
        zvGameObject::GetComponentUserDataFromLua(L, 1, zvGameObject::GetCollection(instance), SPINE_MODEL_EXT,
                                                  &user_data, 0, &world);
        // world starts at 0 and is still 0 if the lookup did not fill it in. The component is
        // fetched only with a world, because user_data means something only within it.
        SpineModelComponent* c = world ? GetSpineModelComponent(world, user_data) : 0;
        // lua_tostring gives null for an argument that is neither string nor number, such as a
        // hash or URL object, so the message falls back to an empty text instead of passing null
        // to %s.
        if (!c)
            LuaError(L, "the component '%s' could not be found", lua_tostring(L, 1) ? lua_tostring(L, 1) : "");
        return c;
    }

    // The text of a hash-or-string argument for error lines.
    static const char* ArgText(lua_State* L, int index, zvhash_t hash)
    {
        // A string argument is shown just as the script wrote it; for a hash object the text has
        // to come from the reverse lookup.
        return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : zvHashReverseSafe64(hash);
    }

    static int Spine_GetGO(lua_State* L)
    {
        SpineModelComponent* c = CheckSpineModel(L);
        zvhash_t bone_id = zvScript::CheckHashOrString(L, 2);
        // The bone is looked up in the rig scene and its game object taken from the node instances
        // of this component. PushBoneGameObject's return value is passed on as the number of Lua
        // results.
        return PushBoneGameObject(L, c->m_Resource->m_RigScene, c->m_NodeInstances, bone_id, ArgText(L, 2, bone_id));
    }

    static int Spine_SetSkin(lua_State* L)
    {
        SpineModelComponent* c = CheckSpineModel(L);
        zvhash_t skin = zvScript::CheckHashOrString(L, 2);
        // The slot is optional: set_skin(url, skin) and set_skin(url, skin, nil) both apply the
        // skin without naming a slot, while a third argument limits the change to that slot.
        if (lua_gettop(L) >= 3 && !lua_isnil(L, 3))
        {
            zvhash_t slot = zvScript::CheckHashOrString(L, 3);
            if (!CompSpineModelSetSkinSlot(c, skin, slot))
                return LuaError(L, "failed to set spine skin ('%s') slot '%s' for spine component",
                                zvHashReverseSafe64(skin), zvHashReverseSafe64(slot));
            return 0;
        }
        if (!CompSpineModelSetSkin(c, skin))
            return LuaError(L, "failed to set spine skin '%s' for spine component", zvHashReverseSafe64(skin));
        return 0;
    }

    static int Spine_SetIKTargetPosition(lua_State* L)
    {
        SpineModelComponent* c = CheckSpineModel(L);
        zvhash_t constraint = zvScript::CheckHashOrString(L, 2);
        // CheckVector3 returns a pointer, and the vector is copied out of it at once.
        zvVectormath::Vector3 position = *zvScript::CheckVector3(L, 3);
        if (!CompSpineModelSetIKTargetPosition(c, constraint, position, 1.0f))
            return LuaError(L, "the IK constraint target '%s' could not be found", ArgText(L, 2, constraint));
        return 0;
    }

    // Makes a game object the target, in contrast to the fixed position of
    // Spine_SetIKTargetPosition. Three checks come in order: same collection, existing instance,
    // known constraint.
    static int Spine_SetIKTarget(lua_State* L)
    {
        SpineModelComponent* c = CheckSpineModel(L);
        zvhash_t constraint = zvScript::CheckHashOrString(L, 2);
        zvMessage::URL target, sender;
        zvScript::ResolveURL(L, 3, &target, &sender);
        zvGameObject::HCollection collection = zvGameObject::GetCollection(c->m_Instance);
        // Only the path of the target is handed to the component, and a path identifies an
        // instance just within one collection. The socket comparison therefore has to come first.
        if (target.m_Socket != zvGameObject::GetMessageSocket(collection))
            return LuaError(L, "spine.set_ik_target can only use instances within the same collection.");
        // The instance itself is not kept from this lookup. It serves to report a mistyped id at
        // the call, before the path is handed on.
        if (!zvGameObject::GetInstanceFromIdentifier(collection, target.m_Path))
            return LuaError(L, "Could not find any instance with id '%s'.", zvHashReverseSafe64(target.m_Path));
        if (!CompSpineModelSetIKTargetInstance(c, constraint, 1.0f, target.m_Path))
            return LuaError(L, "the IK constraint target '%s' could not be found", ArgText(L, 2, constraint));
        return 0;
    }

    // Needs only the constraint name. A name the component does not know is an error, as it is
    // when a target is set.
    static int Spine_ResetIKTarget(lua_State* L)
    {
        SpineModelComponent* c = CheckSpineModel(L);
        zvhash_t constraint = zvScript::CheckHashOrString(L, 2);
        if (!CompSpineModelResetIKTarget(c, constraint))
            return LuaError(L, "the IK constraint target '%s' could not be found", ArgText(L, 2, constraint));
        return 0;
    }

    // Name and value are read before the URL is used, so a wrong type raises an error and nothing
    // is posted.
    static int Spine_SetConstant(lua_State* L)
    {
        zvGameSystemRSF::SetConstantSpineModel message;
        message.m_NameHash = zvScript::CheckHashOrString(L, 2);
        message.m_Value = *zvScript::CheckVector4(L, 3);
        PostToURLArgument(L, message);
        return 0;
    }

    static int Spine_ResetConstant(lua_State* L)
    {
        zvGameSystemRSF::ResetConstantSpineModel message;
        message.m_NameHash = zvScript::CheckHashOrString(L, 2);
        PostToURLArgument(L, message);
        return 0;
    }

    // The null entry at the end stops luaL_register.
    static const luaL_Reg SPINE_FUNCTIONS[] = {
        {"play", Spine_Play},
        {"play_anim", Spine_PlayAnim},
        {"cancel", Spine_Cancel},
        {"get_go", Spine_GetGO},
        {"set_skin", Spine_SetSkin},
        {"set_ik_target_position", Spine_SetIKTargetPosition},
        {"set_ik_target", Spine_SetIKTarget},
        {"reset_ik_target", Spine_ResetIKTarget},
        {"set_constant", Spine_SetConstant},
        {"reset_constant", Spine_ResetConstant},
        {0, 0},
    };

    // The pop removes the module table that luaL_register leaves behind.
    void ScriptSpineModelRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        luaL_register(L, "spine", SPINE_FUNCTIONS);
        lua_pop(L, 1);
    }
}
