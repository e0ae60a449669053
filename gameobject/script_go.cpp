// The go Lua module: what game object scripts call to read and write properties and transforms,
// re-parent, animate and delete game objects and declare script properties; and the lookups that the
// component modules' Lua bindings use to turn a URL argument into a component. Every function but
// go.property works relative to the running script instance and only on its own collection.
#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "gameobject/proto/gameobject_rsf.h"
#include "gameobject/script_private.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_vmath.h"
#include "zvsdk/zvlib/log.h"
#include "zvlib/vmath.h"

#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Set once InitializeScript runs and read by FindCollectionBySocket. Until then it is null,
    // and lookups by URL find no collection instead of failing.
    HRegister g_Register = 0;

    void RegisterScriptUserTypes(lua_State* L);

    // What the stop callback of an animation started by go.animate hands to the Lua function.
    struct LuaAnimationStoppedArgs
    {
        // Names the animated object and component, which need not be the ones of the script that
        // started the animation. LuaAnimationStopped fills it from the instance it is handed.
        zvMessage::URL m_URL;
        zvhash_t       m_PropertyId;
    };

    // ---- argument helpers ----

    static Collection* CallerCollection(HScriptInstance si)
    {
        return si->m_Instance->m_Collection;
    }

    // The text of an argument as the empty string concatenated with it gives it: a url in square
    // brackets, a hash by its name, "nil" for nil or none. Pushed, so that it lives until the error.
    static const char* ConcatText(lua_State* L, int index)
    {
        // A relative index would name another slot as soon as something is pushed, so it is made
        // absolute first: -1 with three values on the stack becomes 3.
        if (index < 0)
            index = lua_gettop(L) + index + 1;
        int type = lua_type(L, index);
        if (type == LUA_TNONE || type == LUA_TNIL)
        {
            lua_pushliteral(L, "nil");
        }
        else if (type == LUA_TSTRING || type == LUA_TNUMBER)
        {
            // lua_tostring turns a number into a string in its own stack slot, so the argument
            // itself changes type here. The callers raise an error right after, so nothing reads
            // it as a number again.
            lua_pushstring(L, lua_tostring(L, index));
        }
        else if (zvScript::IsURL(L, index))
        {
            // The buffer is local, but lua_pushfstring copies the text into a Lua string, so the
            // pointer returned below stays valid for as long as that string is on the stack.
            char text[256];
            lua_pushfstring(L, "[%s]", zvScript::URLToString(zvScript::CheckURL(L, index), text, sizeof(text)));
        }
        else if (zvScript::IsHash(L, index))
        {
            lua_pushstring(L, zvHashReverseSafe64(zvScript::CheckHash(L, index)));
        }
        else
        {
            lua_pushstring(L, luaL_typename(L, index));
        }
        return lua_tostring(L, -1);
    }

    // The text form of a resolved URL, in square brackets. Pushed.
    static const char* URLText(lua_State* L, const zvMessage::URL& url)
    {
        char text[256];
        lua_pushfstring(L, "[%s]", zvScript::URLToString(&url, text, sizeof(text)));
        return lua_tostring(L, -1);
    }

    // A string (or number, by its text) is hashed; anything else must be a hash.
    static zvhash_t PropertyId(lua_State* L, int index, const char** out_name)
    {
        int type = lua_type(L, index);
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
        {
            // The length comes from Lua and not from strlen, so a name with embedded zeros is
            // hashed whole. A number is hashed by its digits: 5 gives the same id as "5".
            size_t size = 0;
            const char* text = lua_tolstring(L, index, &size);
            *out_name = text;
            return zvHashBuffer64(text, (uint32_t)size);
        }
        // CheckHash raises for a value that is not a hash, so no id is returned for nil, a table
        // or a boolean. The reverse lookup only supplies a name for error messages.
        zvhash_t id = zvScript::CheckHash(L, index);
        *out_name = zvHashReverseSafe64(id);
        return id;
    }

    // The game object a URL argument names in the caller's collection; raises same_collection_error for
    // another collection and the not-found error for an unknown path.
    static HInstance ResolveTarget(lua_State* L, HScriptInstance si, int index, const char* same_collection_error,
                                   const char* not_found_error, zvMessage::URL* out_url)
    {
        // luaL_error does not return, so the lines after each check run only when it passed. The
        // socket is compared first because the path is looked up in the caller's collection, where
        // the same path could name a different object.
        Collection* collection = CallerCollection(si);
        zvMessage::URL url;
        zvScript::ResolveURL(L, index, &url, 0);
        if (url.m_Socket != collection->m_ComponentSocket)
            luaL_error(L, "%s", same_collection_error);
        HInstance instance = GetInstanceFromIdentifier(collection, url.m_Path);
        // The text is used as a format and needs exactly one %s, for the path. Callers that pass
        // null get a null instance back and must test it themselves; out_url is filled in even
        // then, so they can still name the path.
        if (!instance && not_found_error)
            luaL_error(L, not_found_error, zvHashReverseSafe64(url.m_Path));
        *out_url = url;
        return instance;
    }

    // The optional instance argument of the transform functions: it names the target only when it is
    // the last argument given and not nil; otherwise the caller's own game object.
    static HInstance ResolveInstance(lua_State* L, int instance_arg)
    {
        // With instance_arg 1, one argument selects the target; with none, or with two, the
        // caller's own object is used. With instance_arg 2, as in the setters, go.set_position(v)
        // has a top of 1 and so moves the caller, while go.set_position(v, url) moves the object
        // at url. The stack must hold just the call's arguments when this runs.
        HScriptInstance si = ScriptInstance_Check(L);
        if (lua_gettop(L) != instance_arg || lua_isnil(L, instance_arg))
            return si->m_Instance;
        Collection* collection = CallerCollection(si);
        zvMessage::URL url;
        zvScript::ResolveURL(L, instance_arg, &url, 0);
        if (url.m_Socket != collection->m_ComponentSocket)
            luaL_error(L, "function called can only access instances within the same collection.");
        HInstance instance = GetInstanceFromIdentifier(collection, url.m_Path);
        if (!instance)
            luaL_error(L, "Instance %s not found", ConcatText(L, instance_arg));
        return instance;
    }

    // ---- go.get, go.set ----

    static int Script_Get(lua_State* L)
    {
        // Resolves the object, then the property name, then reads the value through GetProperty
        // with the URL's fragment as the component id. Each failure becomes a Lua error, so a
        // script gets either one value or no return at all.
        ZV_LUA_STACK_CHECK(L, 1);
        HScriptInstance si = ScriptInstance_Check(L);
        zvMessage::URL url;
        const char* name = 0;
        HInstance instance = ResolveTarget(L, si, 1, "go.get can only access instances within the same collection.",
                                           "Could not find any instance with id '%s'.", &url);
        zvhash_t property_id = PropertyId(L, 2, &name);
        PropertyDesc desc;
        PropertyResult r = GetProperty(instance, url.m_Fragment, property_id, desc);
        switch (r)
        {
        case PROPERTY_RESULT_OK:
            LuaPushVar(L, desc.m_Variant);
            return 1;
        case PROPERTY_RESULT_COMP_NOT_FOUND:
            return luaL_error(L, "could not find component '%s' when resolving '%s'", zvHashReverseSafe64(url.m_Fragment),
                              ConcatText(L, 1));
        case PROPERTY_RESULT_NOT_FOUND:
            // A fragment of 0 means that the URL names the game object itself, so the message
            // leaves out the component part: '/enemy' in place of '/enemy#sprite'.
            if (url.m_Fragment == 0)
                return luaL_error(L, "'%s' does not have any property called '%s'", zvHashReverseSafe64(url.m_Path), name);
            return luaL_error(L, "'%s#%s' does not have any property called '%s'", zvHashReverseSafe64(url.m_Path),
                              zvHashReverseSafe64(url.m_Fragment), name);
        default:
            return luaL_error(L, "go.get failed with error code %d", (int)r);
        }
    }

    // Converts argument 3 and writes it to the property. Conversion and write share one result
    // variable, so the switch below reports the failures of both, and a value that could not be
    // converted never reaches SetProperty.
    static int Script_Set(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        HScriptInstance si = ScriptInstance_Check(L);
        zvMessage::URL url;
        const char* name = 0;
        HInstance instance = ResolveTarget(L, si, 1, "go.set can only access instances within the same collection.",
                                           "could not find any instance with id '%s'.", &url);
        zvhash_t property_id = PropertyId(L, 2, &name);
        PropertyVar value;
        PropertyResult r = LuaToVar(L, 3, value);
        if (r == PROPERTY_RESULT_OK)
            r = SetProperty(instance, url.m_Fragment, property_id, value);
        switch (r)
        {
        case PROPERTY_RESULT_OK:
            return 0;
        case PROPERTY_RESULT_UNSUPPORTED_OPERATION:
            return luaL_error(L, "could not perform unsupported operation on '%s'", name);
        case PROPERTY_RESULT_UNSUPPORTED_VALUE:
            return luaL_error(L, "go.set failed because the value is unsupported");
        case PROPERTY_RESULT_COMP_NOT_FOUND:
            return luaL_error(L, "could not find component '%s' when resolving '%s'", zvHashReverseSafe64(url.m_Fragment),
                              ConcatText(L, 1));
        case PROPERTY_RESULT_TYPE_MISMATCH:
        case PROPERTY_RESULT_UNSUPPORTED_TYPE:
        {
            // The property is read only to learn its type, so that the message can tell the script
            // which type to pass.
            PropertyDesc desc;
            GetProperty(instance, url.m_Fragment, property_id, desc);
            return luaL_error(L, "the property '%s' of '%s' must be a %s", name, ConcatText(L, 1),
                              GetPropertyTypeName(desc.m_Variant.m_Type));
        }
        case PROPERTY_RESULT_NOT_FOUND:
            return luaL_error(L, "'%s' does not have any property called '%s'", ConcatText(L, 1), name);
        default:
            return luaL_error(L, "go.set failed with error code %d", (int)r);
        }
    }

    // ---- transforms ----

    static int Script_GetPosition(lua_State* L)
    {
        // ResolveInstance is evaluated before the push, and has to be: it decides by the number of
        // stack entries, and a result pushed earlier would count as an argument. The other getters
        // below rely on the same order.
        zvScript::PushVector3(L, Vector3(GetPosition(ResolveInstance(L, 1))));
        return 1;
    }

    static int Script_GetRotation(lua_State* L)
    {
        zvScript::PushQuat(L, GetRotation(ResolveInstance(L, 1)));
        return 1;
    }

    static int Script_GetScale(lua_State* L)
    {
        zvScript::PushVector3(L, GetScale(ResolveInstance(L, 1)));
        return 1;
    }

    static int Script_GetScaleUniform(lua_State* L)
    {
        lua_pushnumber(L, GetUniformScale(ResolveInstance(L, 1)));
        return 1;
    }

    static int Script_GetParent(lua_State* L)
    {
        // An object without a parent gives nil, so a script can walk up the hierarchy until it
        // meets nil. The parent is returned as its identifier hash, which the other functions
        // accept as a target.
        HInstance parent = GetParent(ResolveInstance(L, 1));
        if (parent)
            zvScript::PushHash(L, GetIdentifier(parent));
        else
            lua_pushnil(L);
        return 1;
    }

    static int Script_SetPosition(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        // CheckVector3 raises on any other type, so the target is resolved and moved only with a
        // valid value. The vector is copied out of the Lua object before it is used.
        Vector3 position = *zvScript::CheckVector3(L, 1);
        SetPosition(ResolveInstance(L, 2), Point3(position));
        return 0;
    }

    static int Script_SetRotation(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        Quat rotation = *zvScript::CheckQuat(L, 1);
        SetRotation(ResolveInstance(L, 2), rotation);
        return 0;
    }

    // Accepts a vector3 for a scale per axis or a number for a uniform one, each going to its own
    // SetScale overload. Zero and negative values are refused for both, before the target is
    // resolved.
    static int Script_SetScale(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        if (zvScript::IsVector3(L, 1))
        {
            Vector3 scale = *zvScript::CheckVector3(L, 1);
            // One bad axis is enough to refuse the whole vector: (1, 0, 1) raises and leaves the
            // scale as it was.
            if (scale.getX() <= 0.0f || scale.getY() <= 0.0f || scale.getZ() <= 0.0f)
                return luaL_error(L, "Vector passed to go.set_scale contains components that are below or equal to zero");
            SetScale(ResolveInstance(L, 2), scale);
            return 0;
        }
        // Whatever is not a vector3 must be a number here; luaL_checknumber raises for the rest
        // and takes numeric strings such as "2".
        lua_Number scale = luaL_checknumber(L, 1);
        if (scale <= 0.0)
            return luaL_error(L, "The scale supplied to go.set_scale must be greater than 0.");
        SetScale(ResolveInstance(L, 2), (float)scale);
        return 0;
    }

    // Checks both objects and then posts a SetParent message to the child; this function does not
    // touch the hierarchy itself. A script that calls go.get_parent right after should therefore
    // not count on seeing the new parent.
    static int Script_SetParent(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        HScriptInstance si = ScriptInstance_Check(L);
        static const char* SAME = "go.set_parent can only access instances within the same collection.";
        static const char* NOT_FOUND = "Could not find any instance with id '%s'.";
        zvMessage::URL child_url;
        HInstance child = ResolveTarget(L, si, 1, SAME, NOT_FOUND, &child_url);
        // The skeletal component poses its bone objects through their place under it.
        if (IsBone(child))
            return luaL_error(L, "Can not re-parent subinstances of spine or model components. '%s'",
                              zvHashReverseSafe64(GetIdentifier(child)));
        // A missing or nil second argument leaves the parent null, which is sent as identifier 0
        // and stands for having no parent.
        HInstance parent = 0;
        if (lua_gettop(L) > 1 && !lua_isnil(L, 2))
        {
            zvMessage::URL parent_url;
            zvScript::ResolveURL(L, 2, &parent_url, 0);
            parent = GetInstanceFromIdentifier(CallerCollection(si), parent_url.m_Path);
            if (!parent)
                return luaL_error(L, NOT_FOUND, zvHashReverseSafe64(parent_url.m_Path));
            if (parent_url.m_Socket != CallerCollection(si)->m_ComponentSocket)
                return luaL_error(L, "%s", SAME);
        }
        zvGameObjectRSF::SetParent message;
        message.m_ParentId = parent ? GetIdentifier(parent) : 0;
        // lua_toboolean gives false for a missing argument, so the world transform is kept only
        // when the script asks for it with a third argument that is neither nil nor false.
        message.m_KeepWorldTransform = lua_toboolean(L, 3) ? 1 : 0;
        zvMessage::URL receiver;
        receiver.m_Socket = child->m_Collection->m_ComponentSocket;
        receiver.m_Path = GetIdentifier(child);
        // A fragment of 0 addresses the message to the game object and not to one of its
        // components.
        receiver.m_Fragment = 0;
        const zvRSF::Descriptor* desc = zvGameObjectRSF::SetParent::m_RSFDescriptor;
        if (zvMessage::Post(0, &receiver, desc->m_NameHash, (uintptr_t)child, (uintptr_t)desc, &message,
                            sizeof(message), 0) != zvMessage::RESULT_OK)
            return luaL_error(L, "Could not send parenting message!");
        return 0;
    }

    static int Script_GetWorldPosition(lua_State* L)
    {
        zvScript::PushVector3(L, Vector3(GetWorldPosition(ResolveInstance(L, 1))));
        return 1;
    }

    static int Script_GetWorldRotation(lua_State* L)
    {
        zvScript::PushQuat(L, GetWorldRotation(ResolveInstance(L, 1)));
        return 1;
    }

    static int Script_GetWorldScale(lua_State* L)
    {
        zvScript::PushVector3(L, GetWorldScale(ResolveInstance(L, 1)));
        return 1;
    }

    static int Script_GetWorldScaleUniform(lua_State* L)
    {
        lua_pushnumber(L, GetWorldUniformScale(ResolveInstance(L, 1)));
        return 1;
    }

    static int Script_GetWorldTransform(lua_State* L)
    {
        zvScript::PushMatrix4(L, GetWorldMatrix(ResolveInstance(L, 1)));
        return 1;
    }

    static int Script_GetId(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        HScriptInstance si = ScriptInstance_Check(L);
        // Tests the argument count and not for nil: go.get_id() gives the caller's own id, while
        // go.get_id(nil) goes on to luaL_checklstring and raises.
        if (lua_gettop(L) == 0)
        {
            zvScript::PushHash(L, GetIdentifier(si->m_Instance));
            return 1;
        }
        // The path is made absolute relative to the caller's object and hashed. This function does
        // not look the object up, so getting an id back does not show that the object exists.
        size_t size = 0;
        const char* path = luaL_checklstring(L, 1, &size);
        zvScript::PushHash(L, GetAbsoluteIdentifier(si->m_Instance, path, (uint32_t)size));
        return 1;
    }

    // ---- property animation ----

    static void LuaAnimationStoppedCallback(lua_State* L, void* user_context)
    {
        // Pushes the URL and then the property hash; this order is the order of the Lua function's
        // parameters. The record lives on the stack of LuaAnimationStopped, so it may be read only
        // during the call and no pointer to it may be kept.
        LuaAnimationStoppedArgs* args = (LuaAnimationStoppedArgs*)user_context;
        zvScript::PushURL(L, args->m_URL);
        zvScript::PushHash(L, args->m_PropertyId);
    }

    // Listener key: the script instance (userdata1), so that deleting the instance detaches exactly its
    // own callbacks. The callback record (userdata2) is destroyed on every stop: each is called at most
    // once, and only when the animation finished.
    static void LuaAnimationStopped(HInstance instance, zvhash_t component_id, zvhash_t property_id, bool finished,
                                    void* userdata1, void* userdata2)
    {
        (void)userdata1;
        zvScript::LuaCallbackInfo* cbk = (zvScript::LuaCallbackInfo*)userdata2;
        if (finished && zvScript::IsCallbackValid(cbk))
        {
            // The URL is rebuilt from the instance and component id of the stopped animation, so
            // the script receives a full address however it wrote the target in go.animate.
            LuaAnimationStoppedArgs args;
            args.m_URL.m_Socket = instance->m_Collection->m_ComponentSocket;
            args.m_URL.m_Path = GetIdentifier(instance);
            args.m_URL.m_Fragment = component_id;
            args.m_PropertyId = property_id;
            zvScript::InvokeCallback(cbk, LuaAnimationStoppedCallback, &args);
        }
        // Destroyed after the call, since the invocation still needs the record, and on every
        // path, since this function owns it once the animation has started. A cancelled animation
        // ends here without its function being called.
        zvScript::DestroyCallback(cbk);
    }

    // A go.animate callback is bound to the script instance that started it; handed to another one
    // (the same script component of a re-created instance) it is bound anew to that one, with the
    // same function.
    static void* RebindLuaAnimationStopped(AnimationStopped stopped, void* userdata2, void* context)
    {
        zvScript::LuaCallbackInfo* cbk = (zvScript::LuaCallbackInfo*)userdata2;
        HScriptInstance si = (HScriptInstance)context;
        // The order of the tests matters: userdata2 is a callback record only if the listener is
        // LuaAnimationStopped, so it must not be examined as one before that is known. Listeners
        // of other kinds keep their userdata unchanged.
        if (stopped != LuaAnimationStopped || !zvScript::IsCallbackValid(cbk))
            return userdata2;
        lua_State* L = cbk->m_L;
        // The slots are addressed from this top: top + 1 holds the callback's context table, top +
        // 2 the Lua function, top + 3 the instance that was current. Adding a push in between
        // shifts these numbers and breaks the code below.
        int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, cbk->m_ContextTableRef);
        if (!lua_istable(L, -1))
        {
            lua_settop(L, top);
            return userdata2;
        }
        lua_rawgeti(L, -1, cbk->m_Callback);
        // CreateCallback binds to the current script instance, so the new one is made current for
        // just that call. The previous instance stays at top + 3 and is set again afterwards,
        // whether or not a callback was created, so the running script does not go on under a
        // foreign instance.
        zvScript::GetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, si->m_InstanceReference);
        zvScript::SetInstance(L);
        zvScript::LuaCallbackInfo* fresh = lua_isfunction(L, top + 2) ? zvScript::CreateCallback(L, top + 2) : 0;
        lua_pushvalue(L, top + 3);
        zvScript::SetInstance(L);
        lua_settop(L, top);
        // Without a new record the old one is returned untouched, so the listener still holds
        // something that LuaAnimationStopped can destroy.
        if (!fresh)
            return userdata2;
        // The old record goes only now that its replacement exists. Its function stays reachable
        // throughout, first through the stack and then through the new callback.
        zvScript::DestroyCallback(cbk);
        return fresh;
    }

    // Pairs the script components of both instances by component id and hands the listeners of
    // each old script instance to its counterpart. Components without a script instance on either
    // side are passed over, and their listeners stay as they are.
    void MoveScriptAnimationCallbacks(Collection* collection, Instance* old, Instance* fresh)
    {
        for (uint32_t i = 0; i < old->m_Prototype->m_ComponentCount; ++i)
        {
            zvhash_t id = old->m_Prototype->m_Components[i].m_Id;
            HScriptInstance from = FindScriptInstance(old, id);
            HScriptInstance to = from ? FindScriptInstance(fresh, id) : 0;
            // The new script instance is passed twice: once as the key that replaces the old one,
            // and once as the context from which RebindLuaAnimationStopped learns what to bind to.
            if (to)
                RetargetAnimationListeners(collection, from, to, RebindLuaAnimationStopped, to);
        }
    }

    // Undoes the reference taken in Script_Animate: userdata1 carries the Lua state and userdata2
    // the registry reference, an integer stored in a pointer. Clearing the fields keeps the same
    // curve struct from giving up its reference a second time.
    static void LuaCurveRelease(zvEasing::Curve* curve)
    {
        lua_State* L = (lua_State*)curve->userdata1;
        zvScript::Unref(L, LUA_REGISTRYINDEX, (int)(intptr_t)curve->userdata2);
        curve->release_callback = 0;
        curve->userdata1 = 0;
        curve->userdata2 = 0;
    }

    // Runs in two phases: first every argument is checked, with nothing to undo if one raises;
    // then the references for curve and callback are taken and the animation is started. If it
    // starts, they belong to the animation; if not, they are released here before the error.
    static int Script_Animate(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        HScriptInstance si = ScriptInstance_Check(L);
        zvMessage::URL url;
        // No not-found text is passed, so an unknown object comes back as null and is reported
        // only after the property argument has been checked.
        HInstance instance = ResolveTarget(L, si, 1, "go.animate can only animate instances within the same collection.",
                                           0, &url);
        const char* name = 0;
        zvhash_t property_id = PropertyId(L, 2, &name);
        if (!instance)
            return luaL_error(L, "Could not find any instance with id '%s'.", zvHashReverseSafe64(url.m_Path));
        // The valid modes run from 0 to PLAYBACK_COUNT - 1. The check comes before the cast to
        // Playback further down, so no value outside the enumeration gets through.
        lua_Integer playback = luaL_checkinteger(L, 3);
        if (playback < 0 || playback >= PLAYBACK_COUNT)
            return luaL_error(L, "invalid playback mode when starting an animation");
        PropertyVar to;
        if (LuaToVar(L, 4, to) != PROPERTY_RESULT_OK)
            return luaL_error(L, "only numerical values can be used as target values for animation");
        zvEasing::Curve curve;
        // lua_type is used because lua_isnumber would also accept numeric strings; an easing of
        // "3" ends in the error below.
        if (lua_type(L, 5) == LUA_TNUMBER)
        {
            lua_Integer easing = luaL_checkinteger(L, 5);
            // The upper bound is inclusive: the custom curve constant passes here and is replaced
            // by linear just after, whereas the next higher value raises.
            if (easing < 0 || easing > zvEasing::TYPE_FLOAT_VECTOR)
                return luaL_error(L, "invalid easing constant");
            curve.type = (zvEasing::Type)easing;
            // A custom curve needs its samples: a constant of 41 without a vector eases linearly.
            if (curve.type == zvEasing::TYPE_FLOAT_VECTOR)
                curve.type = zvEasing::TYPE_LINEAR;
        }
        else if (zvScript::IsVector(L, 5))
        {
            curve.type = zvEasing::TYPE_FLOAT_VECTOR;
            // The curve only points at the vector, which belongs to the Lua value. The registry
            // reference taken further down keeps that value from being collected while the
            // animation reads its samples.
            curve.vector = zvScript::CheckVector(L, 5);
        }
        else
        {
            return luaL_error(L, "easing must be either a easing constant or a vmath.vector");
        }
        float duration = (float)luaL_checknumber(L, 6);
        // The delay may be left out only at the end. With a callback as argument 8, a number must
        // stand in seventh place, because a nil there makes luaL_checknumber raise.
        float delay = lua_gettop(L) > 6 ? (float)luaL_checknumber(L, 7) : 0.0f;

        // Everything that can raise has been checked: from here on references are taken.
        if (curve.type == zvEasing::TYPE_FLOAT_VECTOR)
        {
            // Ref takes the value from the top of the stack, so a copy is pushed for it and the
            // argument itself stays in place.
            lua_pushvalue(L, 5);
            curve.userdata1 = L;
            curve.userdata2 = (void*)(intptr_t)zvScript::Ref(L, LUA_REGISTRYINDEX);
            curve.release_callback = LuaCurveRelease;
        }
        AnimationStopped stopped = 0;
        zvScript::LuaCallbackInfo* cbk = 0;
        // An eighth argument that is not a function is ignored without an error, and the animation
        // then runs without a stop callback.
        if (lua_gettop(L) > 7 && lua_isfunction(L, 8))
        {
            cbk = zvScript::CreateCallback(L, 8);
            if (cbk)
                stopped = LuaAnimationStopped;
        }
        // The script instance is passed as the listener key only together with a callback. With no
        // stop function, key and record are both null and there is nothing to detach or rebind
        // later.
        PropertyResult r = Animate(instance->m_Collection->m_HCollection, instance, url.m_Fragment, property_id,
                                   (Playback)playback, to, curve, duration, delay, stopped, stopped ? si : 0, cbk);
        if (r != PROPERTY_RESULT_OK)
        {
            // Nothing started keeps the callback or the curve: release them before raising.
            if (cbk)
                zvScript::DestroyCallback(cbk);
            if (curve.release_callback)
                curve.release_callback(&curve);
        }
        // luaL_error leaves the function at once, so cleanup placed after this switch would not
        // run for a failure.
        switch (r)
        {
        case PROPERTY_RESULT_OK:
            return 0;
        case PROPERTY_RESULT_UNSUPPORTED_OPERATION:
            return luaL_error(L, "Animation of the property '%s' of '%s' is unsupported", name, URLText(L, url));
        case PROPERTY_RESULT_COMP_NOT_FOUND:
            return luaL_error(L, "could not find component '%s' when resolving '%s'", zvHashReverseSafe64(url.m_Fragment),
                              ConcatText(L, 1));
        case PROPERTY_RESULT_TYPE_MISMATCH:
        case PROPERTY_RESULT_UNSUPPORTED_TYPE:
            return luaL_error(L, "The property '%s' of '%s' has incorrect type", name, URLText(L, url));
        case PROPERTY_RESULT_NOT_FOUND:
            return luaL_error(L, "'%s' does not have any property called '%s'", URLText(L, url), name);
        default:
            return luaL_error(L, "go.animate failed with error code %d", (int)r);
        }
    }

    // Follows the order of Script_Animate: the property argument is checked before an unknown
    // object is reported, so the same wrong arguments give the same kind of error in both.
    static int Script_CancelAnimations(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        HScriptInstance si = ScriptInstance_Check(L);
        zvMessage::URL url;
        HInstance instance = ResolveTarget(L, si, 1, "go.animate can only animate instances within the same collection.",
                                           0, &url);
        const char* name = 0;
        zvhash_t property_id = PropertyId(L, 2, &name);
        if (!instance)
            return luaL_error(L, "Could not find any instance with id '%s'.", zvHashReverseSafe64(url.m_Path));
        PropertyResult r = CancelAnimations(instance->m_Collection->m_HCollection, instance, url.m_Fragment, property_id);
        switch (r)
        {
        case PROPERTY_RESULT_OK:
            return 0;
        case PROPERTY_RESULT_COMP_NOT_FOUND:
            return luaL_error(L, "could not find component '%s' when resolving '%s'", zvHashReverseSafe64(url.m_Fragment),
                              ConcatText(L, 1));
        case PROPERTY_RESULT_NOT_FOUND:
            return luaL_error(L, "'%s' does not have any property called '%s'", URLText(L, url), name);
        case PROPERTY_RESULT_TYPE_MISMATCH:
        case PROPERTY_RESULT_UNSUPPORTED_TYPE:
            return luaL_error(L, "The property '%s' must be of a numerical type", name);
        default:
            return luaL_error(L, "go.cancel_animations failed with error code %d", (int)r);
        }
    }

    // ---- deletion ----

    static void DeleteInstance(lua_State* L, Collection* collection, HInstance instance, bool recursive)
    {
        // Bone objects belong to the component that poses them, so scripts may not delete them.
        // The error leaves the function before the hash is released or the object deleted.
        if (IsBone(instance))
            luaL_error(L, "Can not delete subinstances of spine or model components. '%s'",
                       zvHashReverseSafe64(GetIdentifier(instance)));
        // The identifier is read before Delete is called, while the instance is certain to be
        // intact. Only instances marked as generated have their hash released.
        if (instance->m_Generated)
            zvScript::ReleaseHash(L, GetIdentifier(instance));
        Delete(collection, instance, recursive);
    }

    // Every value of the table at `index` names an object to delete; unknown ones are skipped.
    static void DeleteTable(lua_State* L, HScriptInstance si, int index, bool recursive)
    {
        Collection* collection = CallerCollection(si);
        // A nil key starts the traversal. Each lua_next replaces the key with the next key and its
        // value, so the value is at -1 in the loop and only it may be popped at the end; the key
        // has to stay for the next step. The table index must be absolute, since these pushes
        // would shift a relative one.
        lua_pushnil(L);
        while (lua_next(L, index) != 0)
        {
            zvMessage::URL url;
            zvScript::ResolveURL(L, -1, &url, 0);
            // This raises in the middle of the table: entries visited before it have already been
            // handed to DeleteInstance. The order of lua_next is unspecified, so a script cannot
            // tell which ones those were.
            if (url.m_Socket != collection->m_ComponentSocket)
                luaL_error(L, "Function called can only access instances within the same collection.");
            HInstance instance = GetInstanceFromIdentifier(collection, url.m_Path);
            if (!instance)
                ZV_LOG_WARNING("go.delete(): instance could not be resolved");
            else
                DeleteInstance(L, collection, instance, recursive);
            lua_pop(L, 1);
        }
    }

    // Accepts an optional target, which can be a table of targets, and an optional recursive flag.
    // The flag is taken off the stack first, so that what remains is either nothing or the target
    // as argument 1, the form ResolveInstance expects.
    static int Script_Delete(lua_State* L)
    {
        HScriptInstance si = ScriptInstance_Check(L);
        int args = lua_gettop(L);
        if (args > 2)
            return luaL_error(L, "go.delete invoked with too many argumengs");
        bool recursive = false;
        if (args >= 1)
        {
            // A boolean in first place is the flag itself and means the caller's own object:
            // go.delete(true) leaves an empty stack and deletes self recursively. Nothing may
            // follow it.
            if (lua_isboolean(L, 1))
            {
                if (args == 2)
                    return luaL_error(L, "go.delete expected one argument when argument #1 is boolean type");
                recursive = lua_toboolean(L, 1) != 0;
                lua_remove(L, 1);
            }
            else if (args == 2)
            {
                if (!lua_isboolean(L, 2))
                    return luaL_error(L, "go.delete expected boolean as argument #2");
                recursive = lua_toboolean(L, 2) != 0;
                lua_remove(L, 2);
            }
        }
        // The check starts after the flag has been removed, so that the removal does not count as
        // a change in the stack's height.
        ZV_LUA_STACK_CHECK(L, 0);
        if (lua_gettop(L) == 1 && lua_istable(L, 1))
        {
            DeleteTable(L, si, 1, recursive);
            return 0;
        }
        // Only a warning: ResolveInstance treats nil like a missing argument, so a variable that
        // is unexpectedly nil makes the script delete its own object.
        if (lua_gettop(L) == 1 && lua_isnil(L, 1))
            ZV_LOG_WARNING("go.delete() invoked with nil and self will be deleted");
        HInstance instance = ResolveInstance(L, 1);
        DeleteInstance(L, CallerCollection(si), instance, recursive);
        return 0;
    }

    // Deletes the objects in a table without their children, as the flag passed on is always
    // false. A wrong argument is logged and ignored, where go.delete raises for its own misuse.
    static int Script_DeleteAll(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        HScriptInstance si = ScriptInstance_Check(L);
        if (lua_gettop(L) != 1 || !lua_istable(L, 1))
        {
            ZV_LOG_WARNING("go.delete_all() needs a table as its first argument");
            return 0;
        }
        DeleteTable(L, si, 1, false);
        return 0;
    }

    // ---- the rest ----

    static int Script_ScreenRay(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 2);
        // Returns an origin and a direction. The coordinates pass through unchanged and no camera
        // is applied: (10, 20) gives the origin (10, 20, 1) and the direction (0, 0, -1), a ray
        // straight down the z axis.
        float x = (float)luaL_checknumber(L, 1);
        float y = (float)luaL_checknumber(L, 2);
        zvScript::PushVector3(L, Vector3(x, y, 1.0f));
        zvScript::PushVector3(L, Vector3(0.0f, 0.0f, -1.0f));
        return 2;
    }

    // The values reach the engine precompiled in the script's declarations: at run time this only
    // checks that the call is well placed and well typed.
    static int Script_Property(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        // A null script means that the call came from a running function and not from the script's
        // top level, where declarations belong.
        if (!GetScript(L))
            return luaL_error(L, "go.property can only be called outside the functions.");
        luaL_checklstring(L, 1, 0);
        // lua_type keeps numeric strings out, which lua_isnumber would let through: a default of
        // "5" is refused while 5 is accepted.
        bool valid = lua_type(L, 2) == LUA_TNUMBER || lua_isboolean(L, 2) || zvScript::IsHash(L, 2) ||
                     zvScript::IsURL(L, 2) || zvScript::IsVector3(L, 2) || zvScript::IsVector4(L, 2) ||
                     zvScript::IsQuat(L, 2);
        if (!valid)
            return luaL_error(L, "Invalid type (%s) supplied to go.property, must be either a number, boolean, hash, URL, vector3, vector4 or quaternion.",
                              luaL_typename(L, 2));
        return 0;
    }

    // The names scripts see in the go table. get_scale and get_scale_vector share one function,
    // and the closing pair of zeros is what ends the list for luaL_register.
    static const luaL_Reg GO_methods[] = {
        { "get", Script_Get },
        { "set", Script_Set },
        { "get_position", Script_GetPosition },
        { "get_rotation", Script_GetRotation },
        { "get_scale", Script_GetScale },
        { "get_scale_vector", Script_GetScale },
        { "get_scale_uniform", Script_GetScaleUniform },
        { "get_parent", Script_GetParent },
        { "set_position", Script_SetPosition },
        { "set_rotation", Script_SetRotation },
        { "set_scale", Script_SetScale },
        { "set_parent", Script_SetParent },
        { "get_world_position", Script_GetWorldPosition },
        { "get_world_rotation", Script_GetWorldRotation },
        { "get_world_scale", Script_GetWorldScale },
        { "get_world_scale_uniform", Script_GetWorldScaleUniform },
        { "get_world_transform", Script_GetWorldTransform },
        { "get_id", Script_GetId },
        { "animate", Script_Animate },
        { "cancel_animations", Script_CancelAnimations },
        { "delete", Script_Delete },
        { "delete_all", Script_DeleteAll },
        { "screen_ray", Script_ScreenRay },
        { "property", Script_Property },
        { 0, 0 },
    };

    // Indexed by the Playback value, so the order must follow that enumeration: a name out of
    // place would make scripts start a different mode.
    static const char* PLAYBACK_NAMES[PLAYBACK_COUNT] = {
        "PLAYBACK_NONE", "PLAYBACK_ONCE_FORWARD", "PLAYBACK_ONCE_BACKWARD", "PLAYBACK_ONCE_PINGPONG",
        "PLAYBACK_LOOP_FORWARD", "PLAYBACK_LOOP_BACKWARD", "PLAYBACK_LOOP_PINGPONG",
    };

    // EASING_ followed by the name of each zvEasing::Type below TYPE_FLOAT_VECTOR.
    static const char* EASING_NAMES[zvEasing::TYPE_FLOAT_VECTOR] = {
        "LINEAR", "INQUAD", "OUTQUAD", "INOUTQUAD", "OUTINQUAD", "INCUBIC", "OUTCUBIC", "INOUTCUBIC", "OUTINCUBIC",
        "INQUART", "OUTQUART", "INOUTQUART", "OUTINQUART", "INQUINT", "OUTQUINT", "INOUTQUINT", "OUTINQUINT",
        "INSINE", "OUTSINE", "INOUTSINE", "OUTINSINE", "INEXPO", "OUTEXPO", "INOUTEXPO", "OUTINEXPO", "INCIRC",
        "OUTCIRC", "INOUTCIRC", "OUTINCIRC", "INELASTIC", "OUTELASTIC", "INOUTELASTIC", "OUTINELASTIC", "INBACK",
        "OUTBACK", "INOUTBACK", "OUTINBACK", "INBOUNCE", "OUTBOUNCE", "INOUTBOUNCE", "OUTINBOUNCE",
    };

    // Stores the register for the URL lookups, registers the script types and fills the go table
    // with functions and constants. The Lua stack is left at the height it had on entry, which the
    // assert confirms in debug builds.
    void InitializeScript(HRegister reg, zvScript::HContext context)
    {
        lua_State* L = zvScript::GetLuaState(context);
        int top = lua_gettop(L);
        g_Register = reg;
        RegisterScriptUserTypes(L);
        // Leaves the go table on top of the stack. Each constant below is pushed above it, which
        // is why lua_setfield addresses the table as -2, and the final pop removes it.
        luaL_register(L, "go", GO_methods);
        for (uint32_t i = 0; i < PLAYBACK_COUNT; ++i)
        {
            lua_pushnumber(L, (lua_Number)i);
            lua_setfield(L, -2, PLAYBACK_NAMES[i]);
        }
        // The name is built from the table entry and the value is its index: 1 gives EASING_INQUAD
        // = 1. The custom curve constant lies beyond the loop and gets no name, as scripts pass a
        // vector for it.
        for (uint32_t i = 0; i < zvEasing::TYPE_FLOAT_VECTOR; ++i)
        {
            char name[32];
            snprintf(name, sizeof(name), "EASING_%s", EASING_NAMES[i]);
            lua_pushnumber(L, (lua_Number)i);
            lua_setfield(L, -2, name);
        }
        lua_pop(L, 1);
        assert(lua_gettop(L) == top);
        (void)top;
    }

    // ---- component lookups for the component modules ----

    HInstance GetInstanceFromLua(lua_State* L)
    {
        // The type hash guards the cast: if the current script instance is of another kind, its
        // user data is not a game object and null is returned.
        uintptr_t user_data = 0;
        if (!zvScript::GetUserData(L, &user_data, SCRIPTINSTANCE_TYPE_HASH))
            return 0;
        return (HInstance)user_data;
    }

    // Finds a component by id in the prototype's list and returns its type index with its user
    // data. The outputs are written only on success, so a caller must test the result before using
    // them.
    Result GetComponentUserData(HInstance instance, zvhash_t component_id, uint32_t* component_type,
                                uintptr_t* user_data)
    {
        Prototype* proto = instance->m_Prototype;
        for (uint32_t i = 0; i < proto->m_ComponentCount; ++i)
        {
            if (proto->m_Components[i].m_Id != component_id)
                continue;
            *component_type = proto->m_Components[i].m_TypeIndex;
            // Some components have no user data word. They still count as found and give 0, so a
            // value of 0 does not mean that the component is missing.
            uintptr_t* word = ComponentUserData(instance, i);
            *user_data = word ? *word : 0;
            return RESULT_OK;
        }
        return RESULT_COMPONENT_NOT_FOUND;
    }

    // Turns the URL argument into a component's user data and, if asked for, its world and
    // resolved URL. Failures raise Lua errors, so a caller that gets control back has a valid
    // result. The world and component_ext arguments may be null.
    void GetComponentUserDataFromLua(lua_State* L, int index, HCollection collection, const char* component_ext,
                                     uintptr_t* user_data, zvMessage::URL* out_url, void** world)
    {
        zvMessage::URL sender;
        // The sender's URL tells which collection the running script belongs to. A script without
        // one cannot be compared with the target, so the call is refused.
        if (!zvScript::GetURL(L, &sender))
        {
            luaL_error(L, "function called is not available from this script-type.");
            return;
        }
        zvMessage::URL url;
        zvScript::ResolveURL(L, index, &url, 0);
        Collection* c = collection->m_Collection;
        // All three sockets must agree: the target's, the calling script's and that of the
        // collection passed in. The lookup below searches that collection only.
        if (url.m_Socket != sender.m_Socket || sender.m_Socket != c->m_ComponentSocket)
            luaL_error(L, "function called can only access instances within the same collection.");
        HInstance instance = GetInstanceFromIdentifier(c, url.m_Path);
        if (!instance)
            luaL_error(L, "Instance %s not found", ConcatText(L, index));
        uint32_t type_index = 0;
        if (GetComponentUserData(instance, url.m_Fragment, &type_index, user_data) != RESULT_OK)
            luaL_error(L, "The component could not be found");
        // Worlds are kept per component type, so the component's type index selects the one it
        // lives in.
        if (world)
            *world = c->m_ComponentWorlds[type_index];
        if (component_ext)
        {
            // The extension is turned into a resource type and compared with that of the component
            // found. This keeps a module from reading the user data of a foreign component as its
            // own; with a null component_ext any type is accepted.
            zvResource::ResourceType resource_type;
            if (zvResource::GetTypeFromExtension(c->m_Factory, component_ext, &resource_type) != zvResource::RESULT_OK)
                luaL_error(L, "Component type '%s' not found", component_ext);
            const ComponentType& type = c->m_Register->m_ComponentTypes[type_index];
            if (type.m_ResourceType != resource_type)
                luaL_error(L, "Component expected to be of type '%s' but was '%s'", component_ext,
                           type.m_Name ? type.m_Name : "");
        }
        if (out_url)
            *out_url = url;
    }

    static Collection* FindCollectionBySocket(zvMessage::HSocket socket)
    {
        // Socket 0 is refused before the search, so that an empty URL cannot match a collection
        // whose own socket is 0.
        if (!g_Register || socket == 0)
            return 0;
        // The mutex is held while the register's list is walked and is released on each way out by
        // the scoped lock.
        zvMutex::ScopedLock lock(g_Register->m_Mutex);
        for (uint32_t i = 0; i < g_Register->m_Collections.Size(); ++i)
        {
            if (g_Register->m_Collections[i]->m_ComponentSocket == socket)
                return g_Register->m_Collections[i];
        }
        return 0;
    }

    HCollection GetCollectionFromURL(const zvMessage::URL& url)
    {
        Collection* collection = FindCollectionBySocket(url.m_Socket);
        return collection ? collection->m_HCollection : 0;
    }

    // The lookup for callers without a Lua state: a collection, object, component or getter that
    // cannot be found gives null and never an error, so the result must be tested.
    void* GetComponentFromURL(const zvMessage::URL& url)
    {
        Collection* collection = FindCollectionBySocket(url.m_Socket);
        if (!collection)
            return 0;
        Instance** instance = collection->m_IDToInstance.Get(url.m_Path);
        if (!instance)
            return 0;
        uint32_t type_index = 0;
        uintptr_t user_data = 0;
        if (GetComponentUserData(*instance, url.m_Fragment, &type_index, &user_data) != RESULT_OK)
            return 0;
        const ComponentType& type = collection->m_Register->m_ComponentTypes[type_index];
        // Only component types that supply a getter can be reached this way; for the others the
        // result is null even though the component exists.
        if (!type.m_GetFunction)
            return 0;
        ComponentGetParams params;
        params.m_World = collection->m_ComponentWorlds[type_index];
        // The getter receives the address of a local copy of the user data. It can read the value
        // during the call, but writing to it does not change the component's own word.
        params.m_UserData = &user_data;
        return type.m_GetFunction(params);
    }
}
