// The script component "scriptc": one script instance per component, the callbacks run at the
// collection's frame passes, messages and input; the per-instance property values and the property
// callbacks through which go.get, go.set, property animation and the scene graph reach `self`.
#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "gameobject/script_private.h"
#include "rsf/rsf.h"
#include "script/script_instance_meta.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/zvlib/log.h"

// Gives each script component a Lua instance and routes the engine's calls into it. A world keeps
// its instances in an array sized once at creation: create adds to it, destroy removes from it and
// the update pass walks it. Calls into a script share one pattern: make the instance current, push
// the function and `self`, make a protected call, restore the Lua stack. Property values live in
// the layered sets of m_Properties and in the Lua table behind m_ScriptDataReference.
// CompScriptSetProperties and CompScriptOnReload write the sets into that table, while property
// get, property set and scene iteration work on the table alone, finding keys through the script
// module's declarations.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Makes the instance current for one call into the script, and clears it afterwards.
    static void PushSelf(lua_State* L, HScriptInstance si)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, si->m_InstanceReference);
    }

    // SetInstance takes the pushed value off the stack, so this leaves the stack height unchanged.
    // Callers rely on that when they count arguments or results from a saved top.
    static void SetCurrent(lua_State* L, HScriptInstance si)
    {
        PushSelf(L, si);
        zvScript::SetInstance(L);
    }

    // Nil is the "no script is running" state that ScopedCurrent tests for, so a path that sets
    // the current instance has to end here or put the previous one back.
    static void ClearCurrent(lua_State* L)
    {
        lua_pushnil(L);
        zvScript::SetInstance(L);
    }

    // ---- worlds and instances ----

    CreateResult CompScriptNewWorld(const ComponentNewWorldParams& params)
    {
        if (!params.m_World)
            return CREATE_RESULT_UNKNOWN_ERROR;
        CompScriptWorld* world = new CompScriptWorld();
        // The capacity is fixed here for the life of the world, and CompScriptCreate refuses new
        // components once it is reached rather than growing the array.
        world->m_Instances.SetCapacity(params.m_MaxInstances);
        world->m_ScriptWorld = zvScript::NewScriptWorld((zvScript::HContext)params.m_Context);
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    CreateResult CompScriptDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        CompScriptWorld* world = (CompScriptWorld*)params.m_World;
        if (!world)
            return CREATE_RESULT_UNKNOWN_ERROR;
        // The script world goes first because its handle is stored in the world object deleted
        // next. No instance is deleted here: that is the work of CompScriptDestroy, which also
        // needs this world's array.
        zvScript::DeleteScriptWorld(world->m_ScriptWorld);
        delete world;
        return CREATE_RESULT_OK;
    }

    CreateResult CompScriptCreate(const ComponentCreateParams& params)
    {
        CompScriptWorld* world = (CompScriptWorld*)params.m_World;
        // Checked before anything is allocated, so a full world fails with nothing to undo and the
        // Push below has room.
        if (world->m_Instances.Full())
        {
            ZV_LOG_ERROR("Could not create script component, out of resources.");
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        HScriptInstance si = NewScriptInstance(world, (HScript)params.m_Resource, params.m_Instance,
                                               params.m_ComponentIndex);
        if (!si)
        {
            ZV_LOG_ERROR("Could not create script component, out of memory.");
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        // The prototype keeps owning its container: the layer gets no free callback.
        PropertySet set = params.m_PropertySet;
        set.m_FreeUserDataCallback = 0;
        SetPropertySet(si->m_Properties, PROPERTY_LAYER_PROTOTYPE, set);
        world->m_Instances.Push(si);
        *params.m_UserData = (uintptr_t)si;
        return CREATE_RESULT_OK;
    }

    // Takes the instance out of the world's array before deleting it, so the update pass can't
    // reach a dead pointer. The user data is zeroed last, which makes FindScriptInstance return 0
    // for this component from then on.
    CreateResult CompScriptDestroy(const ComponentDestroyParams& params)
    {
        CompScriptWorld* world = (CompScriptWorld*)params.m_World;
        HScriptInstance si = (HScriptInstance)*params.m_UserData;
        for (uint32_t i = 0; i < world->m_Instances.Size(); ++i)
        {
            if (world->m_Instances[i] == si)
            {
                // EraseSwap fills the gap with the last element, so the order of instances, and
                // with it the order of updates, is not kept. With A, B, C, D, destroying B leaves
                // A, D, C.
                world->m_Instances.EraseSwap(i);
                break;
            }
        }
        DeleteScriptInstance(si);
        *params.m_UserData = 0;
        return CREATE_RESULT_OK;
    }

    // Runs one of the script's functions with `self` as the first argument and drops any return
    // values. Only the update function reads params, so the other callers pass a default-made one.
    ScriptResult RunScript(lua_State* L, HScript script, ScriptFunction script_function, HScriptInstance si,
                           const RunScriptParams& params)
    {
        // LUA_NOREF marks a function the script does not define. That counts as success, since
        // every callback is optional.
        int ref = script->m_FunctionReferences[script_function];
        if (ref == LUA_NOREF)
            return SCRIPT_RESULT_OK;
        int top = lua_gettop(L);
        SetCurrent(L, si);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        PushSelf(L, si);
        // nargs has to match the values pushed above the function: two for init and update, one
        // for the rest. A wrong count would make Lua call one of the arguments instead of the
        // function.
        int nargs = 1;
        if (script_function == SCRIPT_FUNCTION_INIT)
        {
            PushSelf(L, si);
            ++nargs;
        }
        else if (script_function == SCRIPT_FUNCTION_UPDATE)
        {
            lua_pushnumber(L, params.m_UpdateContext ? params.m_UpdateContext->m_DT : 0.0f);
            ++nargs;
        }
        // A script error comes back as a nonzero code rather than leaving this function, so the
        // two cleanup lines below run on failure too.
        ScriptResult result = zvScript::PCall(L, nargs, 0) == 0 ? SCRIPT_RESULT_OK : SCRIPT_RESULT_FAILED;
        ClearCurrent(L);
        lua_settop(L, top);
        return result;
    }

    // Shared by init and final. A missing function gives CREATE_RESULT_OK, and only an error
    // raised in the script becomes CREATE_RESULT_UNKNOWN_ERROR.
    static CreateResult RunCallback(const ComponentInstanceParams& params, ScriptFunction function)
    {
        HScriptInstance si = (HScriptInstance)*params.m_UserData;
        lua_State* L = GetLuaState(si);
        RunScriptParams run;
        return RunScript(L, si->m_Script, function, si, run) == SCRIPT_RESULT_FAILED ? CREATE_RESULT_UNKNOWN_ERROR
                                                                                     : CREATE_RESULT_OK;
    }

    CreateResult CompScriptInit(const ComponentInitParams& params)
    {
        return RunCallback(params, SCRIPT_FUNCTION_INIT);
    }

    CreateResult CompScriptFinal(const ComponentFinalParams& params)
    {
        return RunCallback(params, SCRIPT_FUNCTION_FINAL);
    }

    // Sets the flag that CompScriptUpdate checks, so an instance gets no update calls from that
    // pass until this has run.
    CreateResult CompScriptAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        ((HScriptInstance)*params.m_UserData)->m_Update = 1;
        return CREATE_RESULT_OK;
    }

    // Advances the script world first, then calls update on each enabled instance that has the
    // function. One failing script does not stop the others: the error is remembered and the loop
    // goes on. Both the script world and the scripts get a step of 0 when there is no update
    // context.
    UpdateResult CompScriptUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult& update_result)
    {
        CompScriptWorld* world = (CompScriptWorld*)params.m_World;
        zvScript::UpdateScriptWorld(world->m_ScriptWorld, params.m_UpdateContext ? params.m_UpdateContext->m_DT : 0.0f);
        lua_Number dt = params.m_UpdateContext ? params.m_UpdateContext->m_DT : 0.0f;
        UpdateResult result = UPDATE_RESULT_OK;
        lua_State* L = zvScript::GetLuaState((zvScript::HContext)params.m_Context);
        // RunScript for every "update", with the work that does not change between the calls done once
        // for the pass: the message handler stays on the stack below the calls, and each call makes its
        // instance current, which the next one replaces; the pass clears it at the end.
        int top = lua_gettop(L);
        zvScript::PushErrorHandler(L);
        int handler = lua_gettop(L);
        bool current_set = false;
        // Instances made during the loop wait for the next frame.
        uint32_t count = world->m_Instances.Size();
        // The first bound leaves out instances added during the pass and the second guards against
        // a shrinking array. If count was 5 and a script's update leaves 3 instances, the loop
        // ends at index 3 instead of reading past the end.
        for (uint32_t i = 0; i < count && i < world->m_Instances.Size(); ++i)
        {
            HScriptInstance si = world->m_Instances[i];
            int ref = si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_UPDATE];
            if (!si->m_Update || ref == LUA_NOREF)
                continue;
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            PushSelf(L, si);
            // SetInstance consumes the copy, and the original stays as the first argument. The
            // stack is then function, self, dt, which is what the argument count of 2 below
            // describes.
            lua_pushvalue(L, -1);
            zvScript::SetInstance(L);
            current_set = true;
            lua_pushnumber(L, dt);
            if (zvScript::PCallWithHandler(L, 2, 0, handler) != 0)
                result = UPDATE_RESULT_UNKNOWN_ERROR;
            // Drops whatever the call left, such as an error value, but keeps the handler, whose
            // index must stay valid for the next call.
            lua_settop(L, handler);
        }
        if (current_set)
            ClearCurrent(L);
        lua_settop(L, top);
        // Reported on every pass, even when no script ran, because a script can move objects and
        // nothing here tracks whether one did.
        update_result.m_TransformsUpdated = true;
        return result;
    }

    // ---- messages and input ----

    struct MessageBody
    {
        const zvMessage::Message* m_Message;
    };

    // Delivers a message either to the one-shot callback named by the receiver or to on_message,
    // never to both. The script function gets four arguments: self, the message id, the decoded
    // body and the sender's URL.
    UpdateResult CompScriptOnMessage(const ComponentOnMessageParams& params)
    {
        HScriptInstance si = (HScriptInstance)*params.m_UserData;
        lua_State* L = GetLuaState(si);
        const zvMessage::Message* message = params.m_Message;
        // 0 stands for "no callback". Other values are the Lua reference plus 2, so a stored 7
        // means reference 5. The shift maps LUA_NOREF, which is -2, to 0.
        int function_ref = message->m_Receiver.m_FunctionRef;
        int on_message = si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_ONMESSAGE];
        if (function_ref == 0 && on_message == LUA_NOREF)
            return UPDATE_RESULT_OK;
        int top = lua_gettop(L);
        // Has to come before the callback lookup, which receives no instance argument and so
        // depends on the current one.
        SetCurrent(L, si);
        if (function_ref != 0)
        {
            zvScript::ResolveInInstance(L, function_ref - 2);
            // The message is dropped with a warning when the reference no longer leads to a
            // function. It does not fall back to on_message, and the result is still OK because
            // the rest of the dispatch is unaffected.
            if (!lua_isfunction(L, -1))
            {
                lua_settop(L, top);
                ClearCurrent(L);
                ZV_LOG_WARNING("Failed to call message response callback function, has it been deleted?");
                return UPDATE_RESULT_OK;
            }
            // Each callback answers one message only.
            zvScript::UnrefInInstance(L, function_ref - 2);
        }
        else
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, on_message);
        }
        PushSelf(L, si);
        zvScript::PushHash(L, message->m_Id);
        // The body is decoded inside its own protected call, so malformed data raises its Lua
        // error there and not through this C++ code. The call leaves exactly one value: the body
        // on success, which becomes the third argument, or the error text.
        lua_pushcfunction(L, zvScript::PushMessageBody);
        lua_pushlightuserdata(L, (void*)message);
        UpdateResult result = UPDATE_RESULT_OK;
        if (lua_pcall(L, 1, 1, 0) != 0)
        {
            ZV_LOG_ERROR("The message '%s' could not be read: %s", zvHashReverseSafe64(message->m_Id),
                         lua_tostring(L, -1));
            result = UPDATE_RESULT_UNKNOWN_ERROR;
        }
        else
        {
            zvScript::PushURL(L, message->m_Sender);
            if (zvScript::PCall(L, 4, 0) != 0)
                result = UPDATE_RESULT_UNKNOWN_ERROR;
        }
        ClearCurrent(L);
        lua_settop(L, top);
        return result;
    }

    // Calls on_input with self, the action id and the action table, and turns what it returns into
    // an input result. A script without the function ignores all input.
    InputResult CompScriptOnInput(const ComponentOnInputParams& params)
    {
        HScriptInstance si = (HScriptInstance)*params.m_UserData;
        int ref = si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_ONINPUT];
        if (ref == LUA_NOREF)
            return INPUT_RESULT_IGNORED;
        lua_State* L = GetLuaState(si);
        int top = lua_gettop(L);
        const InputAction* action = params.m_InputAction;
        SetCurrent(L, si);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        PushSelf(L, si);
        // An action without an id has 0 here and reaches the script as nil, so scripts can tell it
        // apart from a named action.
        if (action->m_ActionId != 0)
            zvScript::PushHash(L, action->m_ActionId);
        else
            lua_pushnil(L);
        zvScript::PushInputActionTable(L, action);
        InputResult result = INPUT_RESULT_IGNORED;
        // LUA_MULTRET keeps all the return values, so "returned nothing" can be told from
        // "returned nil".
        if (zvScript::PCall(L, 3, LUA_MULTRET) != 0)
        {
            result = INPUT_RESULT_UNKNOWN_ERROR;
        }
        else
        {
            // Everything above the saved top is a return value, because the call consumed the
            // function and its arguments. `return true` gives 1 and consumes the input, a plain
            // `return` gives 0 and ignores it, and `return nil` gives 1 value that is not a
            // boolean, which is an error.
            int results = lua_gettop(L) - top;
            if (results == 1 && lua_isboolean(L, -1))
            {
                result = lua_toboolean(L, -1) ? INPUT_RESULT_CONSUMED : INPUT_RESULT_IGNORED;
            }
            else if (results != 0)
            {
                ZV_LOG_ERROR("Script %s must return a boolean value (true/false), or no value at all.", "on_input");
                result = INPUT_RESULT_UNKNOWN_ERROR;
            }
        }
        lua_settop(L, top);
        ClearCurrent(L);
        return result;
    }

    // Writes the stored property sets into the data table again before on_reload runs, so the
    // callback sees values that fit the reloaded script. RunScript makes the instance current
    // again for itself.
    void CompScriptOnReload(const ComponentOnReloadParams& params)
    {
        HScriptInstance si = (HScriptInstance)*params.m_UserData;
        lua_State* L = GetLuaState(si);
        int top = lua_gettop(L);
        SetCurrent(L, si);
        lua_rawgeti(L, LUA_REGISTRYINDEX, si->m_ScriptDataReference);
        PropertiesToLuaTable(si->m_Instance, si->m_Script, si->m_Properties, L, -1);
        lua_settop(L, top);
        ClearCurrent(L);
        RunScriptParams run;
        RunScript(L, si->m_Script, SCRIPT_FUNCTION_ONRELOAD, si, run);
    }

    // ---- properties ----

    PropertyResult CompScriptSetProperties(const ComponentSetPropertiesParams& params)
    {
        HScriptInstance si = (HScriptInstance)*params.m_UserData;
        lua_State* L = GetLuaState(si);
        int top = lua_gettop(L);
        SetPropertySet(si->m_Properties, PROPERTY_LAYER_INSTANCE, params.m_PropertySet);
        // This may run inside another script's callback (a spawn): that script stays current after.
        zvScript::GetInstance(L);
        int previous = lua_gettop(L);
        SetCurrent(L, si);
        lua_rawgeti(L, LUA_REGISTRYINDEX, si->m_ScriptDataReference);
        PropertyResult result = PropertiesToLuaTable(si->m_Instance, si->m_Script, si->m_Properties, L, -1);
        lua_pushvalue(L, previous);
        zvScript::SetInstance(L);
        lua_settop(L, top);
        // On failure the caller keeps the set and destroys it: the instance must not free it again.
        if (result != PROPERTY_RESULT_OK)
            SetPropertySet(si->m_Properties, PROPERTY_LAYER_INSTANCE, PropertySet());
        return result;
    }

    // Returns 0 when the id is unknown, when the component is of another type or when it has no
    // user data. The type is recognised by its create function, which is what makes the cast of
    // the user data valid.
    HScriptInstance FindScriptInstance(Instance* instance, zvhash_t component_id)
    {
        uint16_t index;
        if (GetComponentIndex(instance, component_id, &index) != RESULT_OK ||
            instance->m_Prototype->m_Components[index].m_Type->m_CreateFunction != CompScriptCreate)
            return 0;
        uintptr_t* user_data = ComponentUserData(instance, index);
        return user_data ? (HScriptInstance)*user_data : 0;
    }

    // Hands the per-instance property values of an old object over to its reloaded replacement.
    // Components are paired by id and not by index, so reordering them in the prototype does not
    // mix up their values.
    void MoveScriptProperties(Instance* old, Instance* fresh)
    {
        for (uint32_t i = 0; i < fresh->m_Prototype->m_ComponentCount; ++i)
        {
            zvhash_t id = fresh->m_Prototype->m_Components[i].m_Id;
            HScriptInstance si = FindScriptInstance(fresh, id);
            if (!si)
                continue;
            HScriptInstance from = FindScriptInstance(old, id);
            ComponentSetPropertiesParams params;
            params.m_Instance = fresh;
            // Taking the set moves it out of the old instance, so only one of the two ever frees
            // it. A script component with no counterpart in the old object gets an empty set.
            params.m_PropertySet = from ? TakePropertySet(from->m_Properties, PROPERTY_LAYER_INSTANCE) : PropertySet();
            params.m_UserData = ComponentUserData(fresh, i);
            if (CompScriptSetProperties(params) != PROPERTY_RESULT_OK)
            {
                ZV_LOG_ERROR("Could not load properties when reloading '%s'.", zvHashReverseSafe64(fresh->m_Identifier));
                // After a failure the set belongs to this function again, so it is freed here. An
                // empty set has no callback and needs nothing.
                if (params.m_PropertySet.m_FreeUserDataCallback)
                    params.m_PropertySet.m_FreeUserDataCallback(params.m_PropertySet.m_UserData);
            }
        }
    }

    // The declaration entry of a property id, or of one of its elements.
    static const zvPropertiesRSF::PropertyDeclarationEntry* FindEntry(const zvPropertiesRSF::PropertyDeclarations* decls,
                                                                      zvhash_t property_id, PropertyType* out_type,
                                                                      bool* out_is_element, uint32_t* out_element_index)
    {
        struct List { const zvPropertiesRSF::PropertyDeclarationEntry* m_Entries; uint32_t m_Count; PropertyType m_Type; bool m_Elements; };
        // The order decides which entry wins if an id occurs twice. m_Elements marks the types
        // whose single components have ids of their own.
        const List lists[] = {
            { decls->m_BoolEntries.m_Data, decls->m_BoolEntries.m_Count, PROPERTY_TYPE_BOOLEAN, false },
            { decls->m_NumberEntries.m_Data, decls->m_NumberEntries.m_Count, PROPERTY_TYPE_NUMBER, false },
            { decls->m_HashEntries.m_Data, decls->m_HashEntries.m_Count, PROPERTY_TYPE_HASH, false },
            { decls->m_UrlEntries.m_Data, decls->m_UrlEntries.m_Count, PROPERTY_TYPE_URL, false },
            { decls->m_Vector3Entries.m_Data, decls->m_Vector3Entries.m_Count, PROPERTY_TYPE_VECTOR3, true },
            { decls->m_Vector4Entries.m_Data, decls->m_Vector4Entries.m_Count, PROPERTY_TYPE_VECTOR4, true },
            { decls->m_QuatEntries.m_Data, decls->m_QuatEntries.m_Count, PROPERTY_TYPE_QUAT, true },
        };
        for (const List& list : lists)
        {
            for (uint32_t i = 0; i < list.m_Count; ++i)
            {
                if (list.m_Entries[i].m_Id == property_id)
                {
                    *out_type = list.m_Type;
                    *out_is_element = false;
                    *out_element_index = 0;
                    return &list.m_Entries[i];
                }
            }
            if (!list.m_Elements)
                continue;
            // Runs only after no whole property in this list matched. If a vector3 property lists
            // ids for x, y and z, asking for the id of y returns the entry of the whole vector,
            // with type NUMBER and element index 1.
            for (uint32_t i = 0; i < list.m_Count; ++i)
            {
                const zvPropertiesRSF::PropertyDeclarationEntry& e = list.m_Entries[i];
                uint32_t count = e.m_ElementIds.m_Count < 4 ? e.m_ElementIds.m_Count : 4;
                for (uint32_t k = 0; k < count; ++k)
                {
                    if (e.m_ElementIds.m_Data[k] == property_id)
                    {
                        *out_type = PROPERTY_TYPE_NUMBER;
                        *out_is_element = true;
                        *out_element_index = k;
                        return &e;
                    }
                }
            }
        }
        return 0;
    }

    // Wraps FindEntry for callers that want the key and the element ids. Both outputs point into
    // the declarations, so they are valid only as long as those are, and the id array may hold
    // fewer than four entries. On false no output has been written.
    bool FindPropertyName(const zvPropertiesRSF::PropertyDeclarations* decls, zvhash_t property_id,
                          const char** out_key, PropertyType* out_type, zvhash_t** out_element_ids,
                          bool* out_is_element, uint32_t* out_element_index)
    {
        const zvPropertiesRSF::PropertyDeclarationEntry* e =
            FindEntry(decls, property_id, out_type, out_is_element, out_element_index);
        if (!e)
            return false;
        *out_key = e->m_Key;
        *out_element_ids = (zvhash_t*)e->m_ElementIds.m_Data;
        return true;
    }

    // Makes the instance current for a property access from native code when no script runs.
    struct ScopedCurrent
    {
        ScopedCurrent(lua_State* L, HScriptInstance si) : m_L(L), m_Set(false)
        {
            zvScript::GetInstance(L);
            bool none = lua_isnil(L, -1);
            lua_pop(L, 1);
            if (none)
            {
                SetCurrent(L, si);
                m_Set = true;
            }
        }
        ~ScopedCurrent()
        {
            if (m_Set)
                ClearCurrent(m_L);
        }
        lua_State* m_L;
        bool       m_Set;
    };

    // Returns 0 for types without elements, which makes any element access to them fail the range
    // checks and copies no element ids.
    static uint32_t ElementCount(PropertyType type)
    {
        return type == PROPERTY_TYPE_VECTOR3 ? 3 : (type == PROPERTY_TYPE_VECTOR4 || type == PROPERTY_TYPE_QUAT) ? 4 : 0;
    }

    // Reads the live value from the script's data table, so changes the script made to `self` are
    // seen. The type in out_value comes from that value and not from the declaration. element_ids
    // may be null, in which case no ids are filled in.
    PropertyResult RetrieveVarFromScript(HScriptInstance si, const char* property_name, PropertyType type,
                                         zvhash_t* element_ids, bool is_element, uint32_t element_index,
                                         PropertyDesc& out_value)
    {
        (void)type;
        lua_State* L = GetLuaState(si);
        int top = lua_gettop(L);
        ScopedCurrent current(L, si);
        lua_rawgeti(L, LUA_REGISTRYINDEX, si->m_ScriptDataReference);
        lua_pushstring(L, property_name);
        // A raw read looks only at the table itself and runs no metamethod, so no script code can
        // run here.
        lua_rawget(L, -2);
        PropertyResult result = PROPERTY_RESULT_OK;
        if (lua_isnil(L, -1))
        {
            result = PROPERTY_RESULT_NOT_FOUND;
        }
        else
        {
            result = LuaToVar(L, -1, out_value.m_Variant);
            if (result == PROPERTY_RESULT_OK)
            {
                uint32_t count = ElementCount(out_value.m_Variant.m_Type);
                if (!is_element && element_ids)
                {
                    for (uint32_t i = 0; i < count; ++i)
                        out_value.m_ElementIds[i] = element_ids[i];
                }
                if (is_element)
                {
                    // The range comes from the value now in the table. If a script replaced a
                    // vector4 with a vector3, element 3 fails because 3 < 3 is false, and the
                    // result is a type mismatch.
                    if (element_index < count)
                        out_value.m_Variant = PropertyVar((double)out_value.m_Variant.m_V4[element_index]);
                    else
                        result = PROPERTY_RESULT_TYPE_MISMATCH;
                }
            }
        }
        lua_settop(L, top);
        // The value lives in a Lua table, so there is no native address to offer.
        out_value.m_ValuePtr = 0;
        return result;
    }

    static const zvPropertiesRSF::PropertyDeclarations* Decls(HScriptInstance si)
    {
        return &si->m_Script->m_LuaModule->m_Properties;
    }

    PropertyResult CompScriptGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out_value)
    {
        HScriptInstance si = (HScriptInstance)*params.m_UserData;
        PropertyType type;
        bool is_element = false;
        uint32_t element_index = 0;
        const zvPropertiesRSF::PropertyDeclarationEntry* e =
            FindEntry(Decls(si), params.m_PropertyId, &type, &is_element, &element_index);
        if (!e)
            return PROPERTY_RESULT_NOT_FOUND;
        // The compiled list may carry fewer ids than the type has elements: the rest stay zero.
        zvhash_t element_ids[4] = { 0, 0, 0, 0 };
        for (uint32_t i = 0; i < e->m_ElementIds.m_Count && i < 4; ++i)
            element_ids[i] = e->m_ElementIds.m_Data[i];
        return RetrieveVarFromScript(si, e->m_Key, type, element_ids, is_element, element_index, out_value);
    }

    // Writes into the script's data table only; the layered property sets stay as they are. An
    // element is set by reading the whole value, changing one component and storing the whole
    // value again.
    PropertyResult CompScriptSetProperty(const ComponentSetPropertyParams& params)
    {
        HScriptInstance si = (HScriptInstance)*params.m_UserData;
        const char* key = 0;
        PropertyType type;
        zvhash_t* element_ids = 0;
        bool is_element = false;
        uint32_t element_index = 0;
        if (!FindPropertyName(Decls(si), params.m_PropertyId, &key, &type, &element_ids, &is_element, &element_index))
            return PROPERTY_RESULT_NOT_FOUND;
        lua_State* L = GetLuaState(si);
        int top = lua_gettop(L);
        ScopedCurrent current(L, si);
        lua_rawgeti(L, LUA_REGISTRYINDEX, si->m_ScriptDataReference);
        PropertyVar value = params.m_Value;
        if (is_element)
        {
            lua_pushstring(L, key);
            lua_rawget(L, -2);
            if (lua_isnil(L, -1))
            {
                lua_settop(L, top);
                return PROPERTY_RESULT_NOT_FOUND;
            }
            PropertyVar whole;
            PropertyResult r = LuaToVar(L, -1, whole);
            // Removes the old value so that the data table is back on top, as the rawset further
            // down expects.
            lua_pop(L, 1);
            if (r != PROPERTY_RESULT_OK || element_index >= ElementCount(whole.m_Type))
            {
                lua_settop(L, top);
                return r != PROPERTY_RESULT_OK ? r : PROPERTY_RESULT_TYPE_MISMATCH;
            }
            if (params.m_Value.m_Type != PROPERTY_TYPE_NUMBER)
            {
                lua_settop(L, top);
                return PROPERTY_RESULT_TYPE_MISMATCH;
            }
            // The other components keep their values: setting element 1 of (1, 2, 3, 4) to 9
            // stores (1, 9, 3, 4).
            whole.m_V4[element_index] = (float)params.m_Value.m_Number;
            value = whole;
        }
        lua_pushstring(L, key);
        LuaPushVar(L, value);
        // At this point the table is at -3, the key at -2 and the value on top. The raw write
        // bypasses any __newindex on the table.
        lua_rawset(L, -3);
        lua_settop(L, top);
        return PROPERTY_RESULT_OK;
    }

    // m_Next: the declaration list (number, hash, URL, vector3, vector4, quat, bool) in the upper 16 bits,
    // the entry in the lower 16.
    static bool CompScriptIterPropertiesGetNext(SceneNodePropertyIterator* it)
    {
        SceneNode* node = it->m_Node;
        HScriptInstance si = (HScriptInstance)node->m_Component;
        if (!si)
            return false;
        DeclList lists[7];
        DeclLists(Decls(si), lists);
        uint32_t list = (uint32_t)(it->m_Next >> 16);
        uint32_t entry = (uint32_t)(it->m_Next & 0xFFFF);
        // Skips exhausted and empty lists. With two numbers, no hashes or URLs and one vector3, a
        // position of list 0, entry 2 moves through lists 1 and 2 to list 3, entry 0.
        while (list < 7 && entry >= lists[list].m_Count)
        {
            ++list;
            entry = 0;
        }
        if (list >= 7)
            return false;
        const zvPropertiesRSF::PropertyDeclarationEntry& e = lists[list].m_Entries[entry];
        PropertyDesc desc;
        if (RetrieveVarFromScript(si, e.m_Key, lists[list].m_Type, 0, false, 0, desc) != PROPERTY_RESULT_OK)
            return false;
        // The entry may now equal the list's count; the loop above resolves that on the next call.
        it->m_Next = ((uint64_t)list << 16) | (uint64_t)(entry + 1);
        SceneNodeProperty& p = it->m_Property;
        p.m_NameHash = zvHashString64(e.m_Key);
        // The cast needs both enums to give the same value to the same type.
        p.m_Type = (SceneNodePropertyType)lists[list].m_Type;
        const PropertyVar& v = desc.m_Variant;
        switch (v.m_Type)
        {
        case PROPERTY_TYPE_NUMBER: p.m_Value.m_Number = v.m_Number; break;
        case PROPERTY_TYPE_HASH: p.m_Value.m_Hash = v.m_Hash; break;
        case PROPERTY_TYPE_BOOLEAN: p.m_Value.m_Bool = v.m_Bool; break;
        case PROPERTY_TYPE_URL:
        {
            zvMessage::URL url;
            // The variant keeps the URL as raw storage, so it is copied into a real URL object
            // before its fields are read.
            memcpy(&url, v.m_URL, sizeof(url));
            const char* socket_name = zvMessage::GetSocketName(url.m_Socket);
            // Builds text such as "main:/player#gun", leaving out the "#" when the fragment is 0.
            // snprintf cuts a longer text to the size of the buffer and still terminates it.
            snprintf(p.m_Value.m_URL, sizeof(p.m_Value.m_URL), "%s:%s%s%s", socket_name ? socket_name : "",
                     zvHashReverseSafe64(url.m_Path), url.m_Fragment ? "#" : "",
                     url.m_Fragment ? zvHashReverseSafe64(url.m_Fragment) : "");
            break;
        }
        default: memcpy(p.m_Value.m_V4, v.m_V4, sizeof(p.m_Value.m_V4)); break;
        }
        return true;
    }

    // Only sets the start position; values are read one at a time as the iterator advances. A node
    // whose m_Component is null yields no properties.
    void CompScriptIterProperties(SceneNodePropertyIterator* it, SceneNode* node)
    {
        assert(node->m_Type == SCENE_NODE_TYPE_COMPONENT && node->m_ComponentType);
        it->m_Node = node;
        it->m_Next = 0;
        it->m_FnIterateNext = CompScriptIterPropertiesGetNext;
    }
}
