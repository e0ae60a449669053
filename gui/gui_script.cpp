// The scene as a Lua value: the user type "GuiScriptInstance" whose userdata is the scene record, so
// that a scene is the self of its gui script and the current script instance while it runs.
#include "gui/gui_private.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"

namespace zvGui
{
    const char* GUI_SCRIPT_INSTANCE_TYPE_NAME = "GuiScriptInstance";
    static uint32_t GUI_SCRIPT_INSTANCE_TYPE_HASH = 0;

    static Scene* CheckScene(lua_State* L, int index)
    {
        return (Scene*)zvScript::CheckUserType(L, index, GUI_SCRIPT_INSTANCE_TYPE_HASH, 0);
    }

    static int Scene_tostring(lua_State* L)
    {
        lua_pushfstring(L, "GuiScript: %p", lua_touserdata(L, 1));
        return 1;
    }

    // Fields a script sets on self live in the scene's data table.
    static int Scene_index(lua_State* L)
    {
        Scene* scene = CheckScene(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_DataReference);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        return 1;
    }

    static int Scene_newindex(lua_State* L)
    {
        Scene* scene = CheckScene(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_DataReference);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_settable(L, -3);
        lua_pop(L, 1);
        return 0;
    }

    static int Scene_get_url(lua_State* L)
    {
        Scene* scene = CheckScene(L, 1);
        zvMessage::URL url;
        zvMessage::ResetURL(&url);
        if (scene->m_Context && scene->m_Context->m_GetURLCallback)
            scene->m_Context->m_GetURLCallback(scene, &url);
        zvScript::PushURL(L, url);
        return 1;
    }

    static int Scene_get_user_data(lua_State* L)
    {
        Scene* scene = CheckScene(L, 1);
        uintptr_t user_data = 0;
        if (scene->m_Context && scene->m_Context->m_GetUserDataCallback)
            user_data = scene->m_Context->m_GetUserDataCallback(scene);
        lua_pushlightuserdata(L, (void*)user_data);
        return 1;
    }

    static int Scene_resolve_path(lua_State* L)
    {
        Scene* scene = CheckScene(L, 1);
        size_t size = 0;
        const char* path = luaL_checklstring(L, 2, &size);
        zvhash_t hash = 0;
        if (scene->m_Context && scene->m_Context->m_ResolvePathCallback)
            hash = scene->m_Context->m_ResolvePathCallback(scene, path, (uint32_t)size);
        else
            hash = zvHashBuffer64(path, (uint32_t)size);
        zvScript::PushHash(L, hash);
        return 1;
    }

    static int Scene_is_valid(lua_State* L)
    {
        Scene* scene = (Scene*)zvScript::ToUserType(L, 1, GUI_SCRIPT_INSTANCE_TYPE_HASH);
        lua_pushboolean(L, scene != 0 && scene->m_Context != 0);
        return 1;
    }

    static int Scene_get_instance_context_table_ref(lua_State* L)
    {
        Scene* scene = (Scene*)zvScript::ToUserType(L, 1, GUI_SCRIPT_INSTANCE_TYPE_HASH);
        lua_pushnumber(L, scene ? scene->m_ContextTableReference : LUA_NOREF);
        return 1;
    }

    static const luaL_Reg Scene_meta[] = {
        { "__tostring", Scene_tostring },
        { "__index", Scene_index },
        { "__newindex", Scene_newindex },
        { "__get_url", Scene_get_url },
        { "__get_user_data", Scene_get_user_data },
        { "__resolve_path", Scene_resolve_path },
        { "__is_valid", Scene_is_valid },
        { "__get_instance_context_table_ref", Scene_get_instance_context_table_ref },
        { 0, 0 },
    };

    void InitializeScript(Context* context, lua_State* L)
    {
        (void)context;
        GUI_SCRIPT_INSTANCE_TYPE_HASH = zvScript::RegisterUserType(L, GUI_SCRIPT_INSTANCE_TYPE_NAME, 0, Scene_meta);
    }

    void FinalizeScript(Context* context, lua_State* L)
    {
        (void)context;
        (void)L;
    }
}
