// The animation, flipbook and dynamic texture functions of the gui Lua module, and the bridge that
// brings an animation's completion back into Lua: the Lua function is kept as a script callback and
// the node value as a reference in the scene's context table, both released when the animation ends
// for any reason (the function runs only when it ran to its end).
#include "gui/gui_private.h"

#include "gui/gui_playback.h"

#include "zvsdk/script/script.h"
#include "zvsdk/script/script_vmath.h"

namespace zvGui
{
    // Lives on the stack of LuaAnimationComplete and reaches LuaCallbackCustomArgsCB as its user
    // context, so it is valid just for the length of that one InvokeCallback.
    struct LuaAnimationCompleteArgs
    {
        HScene m_Scene;
        // An index into the scene's context table; it means nothing in the registry.
        int    m_NodeRef;
    };

    // Supplies the argument of the Lua completion function. The net effect on the stack is one
    // value: the node value that was referenced when the animation was started.
    static void LuaCallbackCustomArgsCB(lua_State* L, void* user_context)
    {
        LuaAnimationCompleteArgs* args = (LuaAnimationCompleteArgs*)user_context;
        lua_rawgeti(L, LUA_REGISTRYINDEX, args->m_Scene->m_ContextTableReference);
        lua_rawgeti(L, -1, args->m_NodeRef);
        // Drops the context table from under the node value; left there, it would be a second
        // value on the stack.
        lua_remove(L, -2);
    }

    // Ends the life of a completion made by MakeCompletion. It takes over the callback and the
    // node reference, so it must run once per completion and neither may be used afterwards. The
    // node handle is ignored because the function gets the Lua value the script passed in.
    // LuaPlayFlipbook also calls it directly, with finished = false, to release both without
    // running the function.
    void LuaAnimationComplete(HScene scene, HNode node, bool finished, void* userdata1, void* userdata2)
    {
        (void)node;
        zvScript::LuaCallbackInfo* callback = (zvScript::LuaCallbackInfo*)userdata1;
        // The reference is an integer packed into the pointer itself, not the address of one; the
        // callers pack it with the reverse casts.
        int node_ref = (int)(intptr_t)userdata2;
        if (finished && zvScript::IsCallbackValid(callback))
        {
            LuaAnimationCompleteArgs args = { scene, node_ref };
            zvScript::InvokeCallback(callback, LuaCallbackCustomArgsCB, &args);
        }
        // The node reference goes after the call, since LuaCallbackCustomArgsCB reads the node
        // value through it during the call.
        UnrefInContextTable(scene->m_Context->m_LuaState, scene, node_ref);
        zvScript::DestroyCallback(callback);
    }

    // Undoes the reference that LuaAnimate takes on a vmath.vector used as easing. It expects the
    // scene in userdata1 and the reference, packed as an integer, in userdata2, just as LuaAnimate
    // stores them.
    static void LuaCurveRelease(zvEasing::Curve* curve)
    {
        HScene scene = (HScene)curve->userdata1;
        lua_State* L = scene->m_Context->m_LuaState;
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
        zvScript::Unref(L, -1, (int)(intptr_t)curve->userdata2);
        lua_pop(L, 1);
        // With the callback and both user values cleared, this curve object can't give the same
        // reference back twice.
        curve->release_callback = 0;
        curve->userdata1 = 0;
        curve->userdata2 = 0;
    }

    // The callback of the function at `index` and a reference to the node value at 1, or nulls.
    struct LuaCompletion
    {
        // Null means that there is nothing to call and nothing to release. Callers test this
        // field, not m_NodeRef.
        zvScript::LuaCallbackInfo* m_Callback;
        int                        m_NodeRef;
    };

    // Anything but a function, including nil or a missing argument, gives the empty pair without
    // an error. Otherwise the caller owns both parts and must see that they end up in
    // LuaAnimationComplete; a Lua error raised between this call and that hand-over would leave
    // them held.
    static LuaCompletion MakeCompletion(lua_State* L, Scene* scene, int index)
    {
        LuaCompletion c = { 0, LUA_NOREF };
        if (!lua_isfunction(L, index))
            return c;
        c.m_Callback = zvScript::CreateCallback(L, index);
        if (c.m_Callback)
        {
            // Pushes a copy, so that argument 1 stays in its place for the code that follows.
            lua_pushvalue(L, 1);
            c.m_NodeRef = RefInContextTable(L, scene);
        }
        return c;
    }

    // The text of a name argument: the string, or the hash's reverse, at most 128 bytes.
    static const char* ArgText(lua_State* L, int index, char* buffer, uint32_t size)
    {
        return zvScript::GetStringFromHashOrString(L, index, buffer, size);
    }

    // Arguments: node, property, target, easing, duration, then optionally delay, completion
    // function and playback. The property must be one GetPropertyDesc knows, and a bad name raises
    // an error before anything is created.
    static int LuaAnimate(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        zvhash_t property = zvScript::CheckHashOrString(L, 2);
        const PropDesc* desc = GetPropertyDesc(property);
        if (!desc)
        {
            char buffer[128];
            return luaL_error(L, "property '%s' not found", ArgText(L, 2, buffer, sizeof(buffer)));
        }

        Vector4 to;
        // One number fills all four components, so 0.5 becomes (0.5, 0.5, 0.5, 0.5). lua_isnumber
        // also accepts a string that reads as a number.
        if (lua_isnumber(L, 3))
        {
            to = Vector4((float)lua_tonumber(L, 3));
        }
        else if (Vector3* v3 = zvScript::ToVector3(L, 3))
        {
            // A vector3 has no w, so the property's present w is used as its target: with w = 1
            // now, a target of (2, 3, 4) becomes (2, 3, 4, 1) and w ends where it began.
            Vector4 current = GetNodePropertyHash(scene, node, property);
            to = Vector4(*v3, current.getW());
        }
        else
        {
            to = *zvScript::CheckVector4(L, 3);
        }

        zvEasing::Curve curve;
        if (lua_isnumber(L, 4))
        {
            int type = (int)luaL_checkinteger(L, 4);
            // TYPE_FLOAT_VECTOR itself is refused as a constant, because that type needs a vector
            // to go with it, which the next branch alone supplies.
            if (type < 0 || type >= zvEasing::TYPE_FLOAT_VECTOR)
                return luaL_error(L, "invalid easing constant");
            curve.type = (zvEasing::Type)type;
        }
        else if (zvScript::IsVector(L, 4))
        {
            curve.type = zvEasing::TYPE_FLOAT_VECTOR;
            // The vector is a Lua value. Until it is referenced further down, its place at index 4
            // of the stack is what keeps it from being collected.
            curve.vector = zvScript::CheckVector(L, 4);
        }
        else
        {
            return luaL_error(L, "easing must be either a easing constant or a vmath.vector");
        }

        float duration = (float)luaL_checknumber(L, 5);
        float delay = 0.0f;
        LuaCompletion completion = { 0, LUA_NOREF };
        // lua_isnone is true for a missing argument but not for an explicit nil, which goes on to
        // luaL_checknumber and raises an error. A script that wants a completion function without
        // a delay passes 0 here.
        if (!lua_isnone(L, 6))
        {
            delay = (float)luaL_checknumber(L, 6);
            // Anything else at 7 is passed over silently, which lets a script give nil there and
            // still set the playback at 8.
            if (lua_isfunction(L, 7))
                completion = MakeCompletion(L, scene, 7);
        }
        Playback playback = lua_isnumber(L, 8) ? ToPlayback(lua_tonumber(L, 8)) : PLAYBACK_ONCE_FORWARD;

        // Only now, with every argument checked, is the curve's vector referenced: an error above must
        // not leave a reference behind.
        if (curve.type == zvEasing::TYPE_FLOAT_VECTOR)
        {
            // The context table lies under the copied vector, hence the -2 given to Ref.
            // LuaCurveRelease fetches the same table to give the reference back.
            lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
            lua_pushvalue(L, 4);
            curve.userdata2 = (void*)(intptr_t)zvScript::Ref(L, -2);
            lua_pop(L, 1);
            curve.release_callback = LuaCurveRelease;
            curve.userdata1 = scene;
        }

        // The completion handler is passed only together with a callback, so LuaAnimationComplete
        // isn't registered with a null one when the script gave no function.
        AnimateNodeHash(scene, node, property, to, curve, playback, duration, delay,
                        completion.m_Callback ? LuaAnimationComplete : 0, completion.m_Callback,
                        (void*)(intptr_t)completion.m_NodeRef);
        return 0;
    }

    // The property is looked up before the cancel so that a misspelt name raises an error instead
    // of quietly cancelling nothing.
    static int LuaCancelAnimation(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        zvhash_t property = zvScript::CheckHashOrString(L, 2);
        if (!GetPropertyDesc(property))
        {
            char buffer[128];
            return luaL_error(L, "property '%s' not found", ArgText(L, 2, buffer, sizeof(buffer)));
        }
        CancelAnimationHash(scene, node, property);
        return 0;
    }

    // ---- Flipbooks -----------------------------------------------------------------------------------

    static int LuaGetFlipbook(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        zvScript::PushHash(L, GetNodeFlipbookAnimId(scene, node));
        return 1;
    }

    // Arguments: node, animation id, then optionally a completion function and a table with
    // "offset" and "playback_rate". The table and the id are checked before MakeCompletion, so an
    // error in them leaves no callback or reference behind.
    static int LuaPlayFlipbook(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        InternalNode* n = LuaCheckNode(L, 1, &node);
        int top = lua_gettop(L);
        float offset = 0.0f, rate = 1.0f;
        // lua_gettop counts an explicit nil, so passing nil as the fourth argument raises a type
        // error, while leaving it out gives offset 0 and rate 1.
        if (top > 3)
        {
            luaL_checktype(L, 4, LUA_TTABLE);
            lua_getfield(L, 4, "offset");
            // A missing key takes the default, but a value that isn't a number raises an error.
            offset = lua_isnil(L, -1) ? 0.0f : (float)luaL_checknumber(L, -1);
            lua_pop(L, 1);
            lua_getfield(L, 4, "playback_rate");
            rate = lua_isnil(L, -1) ? 1.0f : (float)luaL_checknumber(L, -1);
            lua_pop(L, 1);
        }
        // lua_type is used rather than lua_isstring, which is also true for numbers: a number goes
        // to CheckHash instead of being hashed as text.
        zvhash_t anim = lua_type(L, 2) == LUA_TSTRING ? zvHashString64(lua_tostring(L, 2)) : zvScript::CheckHash(L, 2);
        LuaCompletion completion = MakeCompletion(L, scene, 3);
        Result r = PlayNodeFlipbookAnim(scene, node, anim, offset, rate,
                                        completion.m_Callback ? LuaAnimationComplete : 0, completion.m_Callback,
                                        (void*)(intptr_t)completion.m_NodeRef);
        // luaL_error doesn't return, so whatever has to be released must be released ahead of it.
        if (r != RESULT_OK)
        {
            // The play took nothing: the references go before the error.
            if (completion.m_Callback)
                LuaAnimationComplete(scene, node, false, completion.m_Callback, (void*)(intptr_t)completion.m_NodeRef);
            char buffer[128];
            const char* anim_text = ArgText(L, 2, buffer, sizeof(buffer));
            return luaL_error(L, "Animation '%s' invalid for node '%s' (no animation set)", anim_text,
                              zvHashReverseSafe64(n->m_NameHash));
        }
        return 0;
    }

    static int LuaCancelFlipbook(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        CancelNodeFlipbookAnim(scene, node);
        return 0;
    }

    // The cursor and playback rate functions go through LuaCheckNotBone, each with a message of
    // its own, where the other flipbook functions take the node with LuaCheckNode.
    static int LuaGetFlipbookCursor(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(L, "cannot get cursor for bone");
        lua_pushnumber(L, GetNodeFlipbookCursor(scene, node));
        return 1;
    }

    static int LuaSetFlipbookCursor(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(L, "cannot set cursor for bone");
        SetNodeFlipbookCursor(scene, node, (float)luaL_checknumber(L, 2));
        return 0;
    }

    static int LuaGetFlipbookPlaybackRate(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(L, "cannot get playback rate for bone");
        lua_pushnumber(L, GetNodeFlipbookPlaybackRate(scene, node));
        return 1;
    }

    static int LuaSetFlipbookPlaybackRate(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(L, "cannot set playback rate for bone");
        SetNodeFlipbookPlaybackRate(scene, node, (float)luaL_checknumber(L, 2));
        return 0;
    }

    // ---- Dynamic textures ----------------------------------------------------------------------------

    static zvImage::Type ToImageType(lua_State* L, const char* name)
    {
        // The names are compared exactly and in lower case, so "RGB" is refused.
        if (strcmp(name, "rgb") == 0)
            return zvImage::TYPE_RGB;
        if (strcmp(name, "rgba") == 0)
            return zvImage::TYPE_RGBA;
        if (strcmp(name, "l") == 0)
            return zvImage::TYPE_LUMINANCE;
        luaL_error(L, "unsupported texture format '%s'", name);
        // Not reached, since luaL_error doesn't return; it gives the function a value on this path
        // too.
        return zvImage::TYPE_RGB;
    }

    // The checked arguments that new_texture and set_texture_data have in common.
    struct TextureArgs
    {
        Scene*        m_Scene;
        zvhash_t      m_Name;
        uint32_t      m_Width;
        uint32_t      m_Height;
        zvImage::Type m_Type;
        // Points into the Lua string at index 5 and isn't owned. It is valid as long as that
        // string stays on the stack, so for the running call.
        const char*   m_Buffer;
        uint32_t      m_BufferSize;
        bool          m_Flip;
    };

    // Reads name, width, height, format, pixel data and an optional boolean. Nothing is held while
    // the checks run, so a Lua error at any of them leaves nothing to release.
    static TextureArgs CheckTextureArgs(lua_State* L)
    {
        TextureArgs a;
        a.m_Name = zvScript::CheckHashOrString(L, 1);
        lua_Integer width = luaL_checkinteger(L, 2);
        lua_Integer height = luaL_checkinteger(L, 3);
        const char* type = luaL_checkstring(L, 4);
        // A strict type test: luaL_checkstring would also take a number and turn it into text.
        luaL_checktype(L, 5, LUA_TSTRING);
        size_t size = 0;
        // The length comes from Lua, not from a terminator, so pixel data with zero bytes in it is
        // taken whole.
        a.m_Buffer = lua_tolstring(L, 5, &size);
        a.m_BufferSize = (uint32_t)size;
        a.m_Scene = GuiScriptInstance_Check(L);
        bool keep_rows = false;
        if (lua_gettop(L) > 5)
        {
            luaL_checktype(L, 6, LUA_TBOOLEAN);
            keep_rows = lua_toboolean(L, 6) != 0;
        }
        // The script's flag is the reverse of m_Flip: left out or false means flip, true keeps the
        // rows as given.
        a.m_Flip = !keep_rows;
        // Negative sizes wrap to huge ones, which the size checks of the core refuse.
        a.m_Width = (uint32_t)width;
        // For example, -1 becomes 4294967295.
        a.m_Height = (uint32_t)height;
        a.m_Type = ToImageType(L, type);
        return a;
    }

    // A refusal is returned, not raised: the script gets true and nil, or false and the numeric
    // result code.
    static int LuaNewTexture(lua_State* L)
    {
        TextureArgs a = CheckTextureArgs(L);
        Result r = NewDynamicTexture(a.m_Scene, a.m_Name, a.m_Width, a.m_Height, a.m_Type, a.m_Flip, a.m_Buffer,
                                     a.m_BufferSize);
        lua_pushboolean(L, r == RESULT_OK);
        if (r == RESULT_OK)
            lua_pushnil(L);
        else
            lua_pushnumber(L, r);
        return 2;
    }

    // Unlike new_texture and set_texture_data, a failure here raises a Lua error.
    static int LuaDeleteTexture(lua_State* L)
    {
        zvhash_t name = zvScript::CheckHashOrString(L, 1);
        Scene* scene = GuiScriptInstance_Check(L);
        Result r = DeleteDynamicTexture(scene, name);
        if (r != RESULT_OK)
        {
            char buffer[128];
            return luaL_error(L, "failed to delete texture '%s' (result = %d)", ArgText(L, 1, buffer, sizeof(buffer)),
                              (int)r);
        }
        return 0;
    }

    // Returns one boolean. The result code goes to the log only, not to the script.
    static int LuaSetTextureData(lua_State* L)
    {
        TextureArgs a = CheckTextureArgs(L);
        Result r = SetDynamicTextureData(a.m_Scene, a.m_Name, a.m_Width, a.m_Height, a.m_Type, a.m_Flip, a.m_Buffer,
                                         a.m_BufferSize);
        if (r != RESULT_OK)
            ZV_LOG_WARNING("Failed to set texture data (%d)", (int)r);
        lua_pushboolean(L, r == RESULT_OK);
        return 1;
    }

    // The strings are the names scripts call, so changing one breaks scripts. The pair of zeros
    // marks the end of the list and must stay last.
    const luaL_Reg Gui_animation_methods[] = {
        { "animate", LuaAnimate },
        { "cancel_animation", LuaCancelAnimation },
        { "get_flipbook", LuaGetFlipbook },
        { "play_flipbook", LuaPlayFlipbook },
        { "cancel_flipbook", LuaCancelFlipbook },
        { "new_texture", LuaNewTexture },
        { "delete_texture", LuaDeleteTexture },
        { "set_texture_data", LuaSetTextureData },
        { "get_flipbook_cursor", LuaGetFlipbookCursor },
        { "set_flipbook_cursor", LuaSetFlipbookCursor },
        { "get_flipbook_playback_rate", LuaGetFlipbookPlaybackRate },
        { "set_flipbook_playback_rate", LuaSetFlipbookPlaybackRate },
        { 0, 0 },
    };
}
