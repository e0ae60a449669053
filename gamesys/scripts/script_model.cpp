// The model Lua module: play, play_anim, cancel, set_constant and reset_constant post the model
// component's messages; get_go reads the bone game objects of a model of the caller's collection.
#include "gamesys/components/comp_model.h"
#include "gamesys/components/comp_rig.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "gamesys/proto/model_rsf.h"
#include "gamesys/scripts/script_rig.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script_vmath.h"

namespace zvGameSystem
{
    // play and play_anim share PostRigPlay and the same message type; the second flag is the one
    // thing that tells the two calls apart.
    static int Model_Play(lua_State* L) { return PostRigPlay<zvModelRSF::ModelPlayAnimation>(L, false, false); }

    static int Model_PlayAnim(lua_State* L) { return PostRigPlay<zvModelRSF::ModelPlayAnimation>(L, true, false); }

    static int Model_Cancel(lua_State* L)
    {
        PostToURLArgument(L, zvModelRSF::ModelCancelAnimation());
        return 0;
    }

    // Finds the model component through the caller's own collection, then hands its rig scene and
    // node instances to PushBoneGameObject, which produces the Lua result.
    static int Model_GetGO(lua_State* L)
    {
        zvGameObject::HInstance instance = CheckGoInstance(L);
        uintptr_t user_data = 0;
        void* world = 0;
        zvGameObject::GetComponentUserDataFromLua(L, 1, zvGameObject::GetCollection(instance), "modelc", &user_data, 0,
                                                  &world);
        // Stays null when the lookup gave no world, so GetModelComponent is not called without
        // one.
        ModelComponent* c = world ? GetModelComponent(world, user_data) : 0;
        // lua_tostring gives null for a hash or URL passed as userdata; the error then shows an
        // empty name.
        if (!c)
            return LuaError(L, "the component '%s' could not be found", lua_tostring(L, 1) ? lua_tostring(L, 1) : "");
        zvhash_t bone_id = zvScript::CheckHashOrString(L, 2);
        // A bone given as text is passed on as typed; a hash is turned back into text by the
        // reverse lookup.
        const char* bone_text = lua_isstring(L, 2) ? lua_tostring(L, 2) : zvHashReverseSafe64(bone_id);
        return PushBoneGameObject(L, c->m_Resource->m_RigScene, c->m_NodeInstances, bone_id, bone_text);
    }

    static int Model_SetConstant(lua_State* L)
    {
        zvGameSystemRSF::SetConstant message;
        // Both values are read before the post, so an argument that raises leaves nothing posted.
        message.m_NameHash = zvScript::CheckHashOrString(L, 2);
        message.m_Value = *zvScript::CheckVector4(L, 3);
        PostToURLArgument(L, message);
        return 0;
    }

    static int Model_ResetConstant(lua_State* L)
    {
        zvGameSystemRSF::ResetConstant message;
        message.m_NameHash = zvScript::CheckHashOrString(L, 2);
        PostToURLArgument(L, message);
        return 0;
    }

    static const luaL_Reg MODEL_FUNCTIONS[] = {
        {"play", Model_Play},
        {"play_anim", Model_PlayAnim},
        {"cancel", Model_Cancel},
        {"get_go", Model_GetGO},
        {"set_constant", Model_SetConstant},
        {"reset_constant", Model_ResetConstant},
        {0, 0},
    };

    void ScriptModelRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        luaL_register(L, "model", MODEL_FUNCTIONS);
        // luaL_register leaves the module table on the stack; popping it keeps the stack balanced.
        lua_pop(L, 1);
    }
}
