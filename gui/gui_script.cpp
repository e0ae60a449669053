// GUI scripts and the gui Lua module's frame: the script record (user type "GuiScript"), the scene as
// script instance ("GuiScriptInstance"), node values ("NodeProxy"), the runner that calls a script's six
// callbacks with the scene as self, the module registration with its constants, and the node access
// functions that every other gui function is built on.
#include "gui/gui_private.h"

#include <assert.h>
#include <new>

#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/script/script_vmath.h"
#include "particle/particle.h"
#include "rsf/rsf.h"
#include "script/proto/lua_source_rsf.h"
#include "script/script_instance_meta.h"
#include "zvlib/profile.h"

namespace zvGui
{
    const char* GUI_SCRIPT_INSTANCE_TYPE_NAME = "GuiScriptInstance";
    static const char* GUI_SCRIPT_TYPE_NAME = "GuiScript";
    static const char* NODE_PROXY_TYPE_NAME = "NodeProxy";
    // The type hashes stay zero until InitializeScript registers the user types, and every check
    // in this module compares against them, so registration has to come before any script or scene
    // reaches Lua.
    static uint32_t GUI_SCRIPT_TYPE_HASH = 0;
    static uint32_t GUI_SCRIPT_INSTANCE_TYPE_HASH = 0;
    static uint32_t NODE_PROXY_TYPE_HASH = 0;

    // The order must match the ScriptFunction enumeration: RunScript uses one index both for the
    // script's function references and for the name it puts in log lines and profiler scopes.
    static const char* SCRIPT_FUNCTION_NAMES[MAX_SCRIPT_FUNCTION_COUNT] = {
        "init", "final", "update", "on_message", "on_input", "on_reload",
    };

    // Lua holds a copy of the handle, never a pointer to the node, so a proxy may outlive its
    // node. The scene pointer may be stale too; it is compared with the current scene before
    // anything is read through it.
    struct NodeProxy
    {
        HScene m_Scene;
        HNode  m_Node;
    };

    // Clears the object as raw bytes, padding included, so a new action has no id, which RunScript
    // passes to on_input as nil. This rules out virtual functions or members whose zero bytes are
    // not a valid empty state.
    InputAction::InputAction() { memset((void*)this, 0, sizeof(*this)); }

    // ---- Scripts -------------------------------------------------------------------------------------

    static void ResetScript(Script* script)
    {
        for (int i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = LUA_NOREF;
        script->m_Context = 0;
        script->m_SourceFileName = 0;
        script->m_InstanceReference = LUA_NOREF;
    }

    // The script lives in Lua userdata, and the registry reference is what keeps it from being
    // collected while native code holds the pointer. Taking that reference also pops the userdata,
    // so the Lua stack ends as it began.
    HScript NewScript(HContext context)
    {
        lua_State* L = context->m_LuaState;
        Script* script = (Script*)lua_newuserdata(L, sizeof(Script));
        ResetScript(script);
        script->m_Context = context;
        luaL_getmetatable(L, GUI_SCRIPT_TYPE_NAME);
        lua_setmetatable(L, -2);
        script->m_InstanceReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        return script;
    }

    // Releases the callbacks, then the reference that keeps the userdata alive; the memory itself
    // goes when Lua collects it. The handle must not be used afterwards, and no scene may still
    // have it as its script, since RunScript would read it.
    void DeleteScript(HScript script)
    {
        lua_State* L = script->m_Context->m_LuaState;
        for (int i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
        {
            if (script->m_FunctionReferences[i] != LUA_NOREF)
                zvScript::Unref(L, LUA_REGISTRYINDEX, script->m_FunctionReferences[i]);
        }
        zvScript::Unref(L, LUA_REGISTRYINDEX, script->m_InstanceReference);
        // If Lua code still holds the userdata, the cleared context makes Script_is_valid answer
        // false instead of pointing at a context that may be gone.
        ResetScript(script);
    }

    // Runs the source once as a chunk and moves the callbacks it defined from globals into
    // registry references. Calling it again on the same script replaces them, which is how a
    // reload works. If compiling or running fails, the earlier callbacks stay in force, because
    // they are only replaced after both have succeeded.
    Result SetScript(HScript script, zvLuaRSF::LuaSource* source)
    {
        lua_State* L = script->m_Context->m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        if (zvScript::LuaLoad(L, source) != 0)
        {
            ZV_LOG_ERROR("Error compiling script: %s", lua_tostring(L, -1));
            lua_pop(L, 1);
            return RESULT_SYNTAX_ERROR;
        }
        // While the chunk runs, the current instance is the script and not a scene, so functions
        // that go through GuiScriptInstance_Check raise an error at file level. The compiled chunk
        // lies below the pushed instance, and SetInstance removes the latter, leaving the chunk on
        // top for PCall.
        lua_rawgeti(L, LUA_REGISTRYINDEX, script->m_InstanceReference);
        zvScript::SetInstance(L);
        int ret = zvScript::PCall(L, 0, 0);
        // The instance is cleared before the result is looked at, so a failed chunk does not leave
        // the script set as current instance.
        lua_pushnil(L);
        zvScript::SetInstance(L);
        if (ret != 0)
            return RESULT_SCRIPT_ERROR;

        for (int i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
        {
            // The old reference goes even when the new source lacks this function: a reload that
            // drops update must stop the old update from running.
            if (script->m_FunctionReferences[i] != LUA_NOREF)
            {
                zvScript::Unref(L, LUA_REGISTRYINDEX, script->m_FunctionReferences[i]);
                script->m_FunctionReferences[i] = LUA_NOREF;
            }
            lua_getglobal(L, SCRIPT_FUNCTION_NAMES[i]);
            if (lua_type(L, -1) == LUA_TFUNCTION)
            {
                script->m_FunctionReferences[i] = zvScript::Ref(L, LUA_REGISTRYINDEX);
            }
            else
            {
                // A global with one of the reserved names but another type, such as update = 5, is
                // reported and then treated as if the callback were absent.
                if (!lua_isnil(L, -1))
                    ZV_LOG_WARNING("'%s' is not a function (%s)", SCRIPT_FUNCTION_NAMES[i], source->m_Filename);
                lua_pop(L, 1);
            }
            // The scripts share one global table, so the name is cleared once captured. Otherwise
            // a script without an update function, loaded next, would pick up the update of this
            // one.
            lua_pushnil(L);
            lua_setglobal(L, SCRIPT_FUNCTION_NAMES[i]);
        }
        // Stays null when the profiler is off or the source has no file name; RunScript hands it
        // on in either case.
        script->m_SourceFileName = 0;
        if (zvProfile::g_IsInitialized && source->m_Filename)
        {
            uint32_t length = (uint32_t)strlen(source->m_Filename);
            script->m_SourceFileName = zvProfile::Internalize(source->m_Filename, length,
                                                              zvProfile::GetNameHash(source->m_Filename, length));
        }
        assert(top == lua_gettop(L));
        return RESULT_OK;
    }

    // Only stores the pointer: init is not called, nothing is released for the script set before,
    // and the script must outlive its use here. Null is allowed and turns every later RunScript on
    // the scene into a successful no-op.
    Result SetSceneScript(HScene scene, HScript script)
    {
        scene->m_Script = script;
        return RESULT_OK;
    }

    HScript GetSceneScript(HScene scene) { return scene->m_Script; }

    // ---- The runner ----------------------------------------------------------------------------------

    struct InputArgs
    {
        const InputAction* m_Action;
        bool               m_Consumed;
    };

    // Calls one callback with the scene as self and as current instance. The type behind args
    // follows from function: a float for update, a Message for on_message, InputArgs for on_input,
    // and unused for the others. A missing script or callback counts as success. The stack must
    // end at the height it had on entry, on every path.
    static Result RunScript(HScene scene, ScriptFunction function, int custom_ref, void* args)
    {
        ZV_PROFILE("Script", "GuiScript");
        Script* script = scene->m_Script;
        if (!script)
            return RESULT_OK;
        // A custom reference replaces the script's own callback, so a message response is
        // delivered even if the script defines no on_message. The scene still needs a script,
        // because the check above comes first.
        int ref = custom_ref != LUA_NOREF ? custom_ref : script->m_FunctionReferences[function];
        if (ref == LUA_NOREF)
            return RESULT_OK;
        lua_State* L = scene->m_Context->m_LuaState;
        int top = lua_gettop(L);
        (void)top;

        // The instance is set before the function is looked up, because a custom reference is
        // resolved relative to the current instance.
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
        zvScript::SetInstance(L);
        if (custom_ref == LUA_NOREF)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        }
        else
        {
            zvScript::ResolveInInstance(L, custom_ref);
            if (!lua_isfunction(L, -1))
            {
                // Pops the value that was not a function and clears the instance, the same cleanup
                // as at the normal end. A vanished callback is only worth a warning, so the
                // message counts as handled.
                lua_pop(L, 1);
                lua_pushnil(L);
                zvScript::SetInstance(L);
                ZV_LOG_WARNING("Failed to call message response callback function, has it been deleted?");
                return RESULT_OK;
            }
            // A response callback is called once.
            zvScript::UnrefInInstance(L, custom_ref);
        }

        // First argument of every callback: self. arg_count includes it, so init, final and
        // on_reload are called with 1 argument, update with 2, on_input with 3 and on_message with
        // 4.
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
        int arg_count = 1;
        const char* message_name = 0;
        if (function == SCRIPT_FUNCTION_UPDATE)
        {
            lua_pushnumber(L, *(float*)args);
            arg_count = 2;
        }
        else if (function == SCRIPT_FUNCTION_ONMESSAGE)
        {
            zvMessage::Message* message = (zvMessage::Message*)args;
            zvScript::PushHash(L, message->m_Id);
            if (message->m_Descriptor)
            {
                const zvRSF::Descriptor* desc = (const zvRSF::Descriptor*)message->m_Descriptor;
                zvScript::PushRSF(L, desc, (const char*)message->m_Data, true);
                message_name = desc->m_Name;
            }
            else
            {
                // A message without a payload still gives the script an empty table rather than
                // nil, so on_message can index its message argument without a test.
                if (message->m_DataSize > 0)
                    zvScript::PushTable(L, (const char*)message->m_Data, message->m_DataSize);
                else
                    lua_newtable(L);
                // Messages with a descriptor have a name at hand; here it must be looked up from
                // the hash, which is only done when a profiler will show it.
                if (zvProfile::g_IsInitialized)
                    message_name = zvHashReverseSafe64(message->m_Id);
            }
            zvScript::PushURL(L, message->m_Sender);
            arg_count = 4;
        }
        else if (function == SCRIPT_FUNCTION_ONINPUT)
        {
            const InputAction* action = ((InputArgs*)args)->m_Action;
            if (action->m_ActionId != 0)
                zvScript::PushHash(L, action->m_ActionId);
            else
                lua_pushnil(L);
            zvScript::PushInputActionTable(L, action);
            arg_count = 3;
        }

        uint32_t profiler_hash = 0;
        const char* profiler_name =
            zvScript::GetProfilerString(L, custom_ref != LUA_NOREF ? -(arg_count + 1) : 0, script->m_SourceFileName,
                                        SCRIPT_FUNCTION_NAMES[function], message_name, &profiler_hash);
        (void)profiler_name;

        // Height of the stack without the function and its arguments. PCall replaces those by the
        // results, so whatever lies above base afterwards was returned by the script. With 4
        // arguments and a top of 12, base is 7; a top of 8 after the call means one result.
        int base = lua_gettop(L) - arg_count - 1;
        Result result = RESULT_OK;
        // LUA_MULTRET keeps all results so that they can be counted; asking for none would
        // silently drop a wrong return value. On failure nothing is popped here, so the closing
        // assertion relies on PCall leaving no error value behind.
        if (zvScript::PCall(L, arg_count, LUA_MULTRET) != 0)
        {
            result = RESULT_SCRIPT_ERROR;
        }
        else
        {
            int results = lua_gettop(L) - base;
            if (function == SCRIPT_FUNCTION_ONINPUT)
            {
                InputArgs* input = (InputArgs*)args;
                // Only a single boolean or no value at all is accepted. A bare return leaves
                // m_Consumed as the caller set it, while return nil yields one result that is not
                // a boolean and is reported as an error.
                if (results == 1 && lua_type(L, -1) == LUA_TBOOLEAN)
                {
                    input->m_Consumed = lua_toboolean(L, -1) != 0;
                }
                else if (results != 0)
                {
                    ZV_LOG_ERROR("The function %s must either return true/false, or no value at all.",
                                 SCRIPT_FUNCTION_NAMES[function]);
                    result = RESULT_SCRIPT_ERROR;
                }
            }
            else if (results != 0)
            {
                ZV_LOG_ERROR("The function %s must have exactly %d return values.", SCRIPT_FUNCTION_NAMES[function],
                             0);
                result = RESULT_SCRIPT_ERROR;
            }
            lua_settop(L, base);
        }
        // The instance goes to nil, not back to an earlier value. RunScript is therefore meant to
        // be entered from native code between callbacks: run inside another callback, it would
        // leave that one without its scene.
        lua_pushnil(L);
        zvScript::SetInstance(L);
        assert(top == lua_gettop(L));
        return result;
    }

    Result InitScene(HScene scene) { return RunScript(scene, SCRIPT_FUNCTION_INIT, LUA_NOREF, 0); }
    void ReloadScene(HScene scene) { RunScript(scene, SCRIPT_FUNCTION_ONRELOAD, LUA_NOREF, 0); }

    // A receiver's function reference is stored with 2 added, so that 0 can mean "no function". A
    // stored 7 is Lua reference 5, and LUA_NOREF, which is -2, would be stored as 0.
    Result DispatchMessage(HScene scene, zvMessage::Message* message)
    {
        int custom_ref = LUA_NOREF;
        if (message->m_Receiver.m_FunctionRef != 0)
            custom_ref = message->m_Receiver.m_FunctionRef - 2;
        return RunScript(scene, SCRIPT_FUNCTION_ONMESSAGE, custom_ref, message);
    }

    // Runs on_input once per action, in order. The first failure ends the loop, and consumed is
    // then left unwritten for that action and those after it, so the caller should initialise the
    // array.
    Result DispatchInput(HScene scene, const InputAction* actions, uint32_t count, bool* consumed)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            InputArgs args;
            args.m_Action = &actions[i];
            args.m_Consumed = false;
            Result r = RunScript(scene, SCRIPT_FUNCTION_ONINPUT, LUA_NOREF, &args);
            if (r != RESULT_OK)
                return r;
            consumed[i] = args.m_Consumed;
        }
        return RESULT_OK;
    }

    // Retires effects whose every emitter sleeps; a headless node goes with its last effect.
    static void RetireSleepingParticlefxs(HScene scene)
    {
        zvArray<ParticlefxComponent>& alive = scene->m_AliveParticlefxs;
        for (uint32_t i = 0; i < alive.Size();)
        {
            ParticlefxComponent& c = alive[i];
            if (!zvParticle::IsSleeping(scene->m_ParticlefxContext, c.m_Instance))
            {
                ++i;
                continue;
            }
            HNode node = c.m_Node;
            // The entry may refer to a node that is already gone, hence the check. It uses
            // IsNodeValid and not IsValidNode, because the latter rejects headless nodes, which
            // are the ones that need cleaning up below.
            if (node && IsNodeValid(scene, node))
            {
                InternalNode* n = GetNode(scene, node);
                // The node may meanwhile play a newer effect; its instance is cleared only if it
                // is the one being retired.
                if (n->m_Node.m_ParticleInstance == c.m_Instance)
                    n->m_Node.m_ParticleInstance = 0;
                if (n->m_Node.m_HasHeadlessPfx)
                {
                    // Clears the handle in every entry of this node, so that no remaining effect
                    // refers to it once it is deleted.
                    for (uint32_t j = 0; j < alive.Size(); ++j)
                    {
                        if (alive[j].m_Node == node)
                            alive[j].m_Node = 0;
                    }
                    n->m_Node.m_HasHeadlessPfx = 0;
                    n->m_Deleted = 0;
                    DeleteNode(scene, node, true);
                }
            }
            zvParticle::DestroyInstance(scene->m_ParticlefxContext, alive[i].m_Instance);
            // The last entry moves into slot i, so i is not advanced. With three entries and the
            // first one retired, the third lands in slot 0 and is examined next.
            alive.EraseSwap(i);
        }
    }

    // One frame of the scene: script, animations, pending node deletions, then effects. A failing
    // update callback does not cut the frame short; its result is returned after the rest has run.
    Result UpdateScene(HScene scene, float dt)
    {
        Result result = RunScript(scene, SCRIPT_FUNCTION_UPDATE, LUA_NOREF, &dt);
        // Picks up texture sets that were reloaded.
        if (zvLib::IsDebugMode())
            UpdateTextureSetAnimData(scene);
        UpdateAnimations(scene, dt);

        uint32_t total = 0, active = 0;
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            // Skips free slots, which are marked by an invalid index, and headless nodes, which
            // wait for their effect and are deleted by RetireSleepingParticlefxs.
            if (n->m_Index == INVALID_INDEX || n->m_Node.m_HasHeadlessPfx)
                continue;
            // Carries out what gui.delete_node only marked. Waiting until the callback and the
            // animations are done means no node disappears while the script is still running.
            if (n->m_Deleted)
            {
                n->m_Deleted = 0;
                DeleteNode(scene, GetNodeHandle(n), false);
                continue;
            }
            ++total;
            // Looks at the node's own flag only, so an enabled child under a disabled parent still
            // counts as active.
            if (n->m_Node.m_Enabled)
                ++active;
        }
        RetireSleepingParticlefxs(scene);

        if (zvProfile::g_IsInitialized)
        {
            ZV_COUNTER("Gui.Nodes", total);
            ZV_COUNTER("Gui.ActiveNodes", active);
            ZV_COUNTER("Gui.StaticTextures", scene->m_Textures.Size());
            ZV_COUNTER("Gui.DynamicTextures", scene->m_DynamicTextures.Size());
            ZV_COUNTER("Gui.Textures", scene->m_Textures.Size() + scene->m_DynamicTextures.Size());
            ZV_COUNTER("Gui.Particlefx", scene->m_AliveParticlefxs.Size());
        }
        return result;
    }

    // The final callback runs first, while nodes and effects still exist for it to use; cleanup
    // follows even if it fails. Nodes marked for deletion and spine nodes are deleted here, and
    // other nodes stay in place. All effects are destroyed, whether they sleep or not.
    Result FinalScene(HScene scene)
    {
        Result result = RunScript(scene, SCRIPT_FUNCTION_FINAL, LUA_NOREF, 0);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index == INVALID_INDEX)
                continue;
            if (n->m_Deleted || n->m_Node.m_NodeType == NODE_TYPE_SPINE)
            {
                n->m_Deleted = 0;
                DeleteNode(scene, GetNodeHandle(n), true);
            }
        }
        for (uint32_t i = 0; i < scene->m_AliveParticlefxs.Size(); ++i)
            zvParticle::DestroyInstance(scene->m_ParticlefxContext, scene->m_AliveParticlefxs[i].m_Instance);
        scene->m_AliveParticlefxs.SetSize(0);
        ClearLayouts(scene);
        return result;
    }

    // ---- Finding the scene and its nodes -------------------------------------------------------------

    Scene* GuiScriptInstance_Check(lua_State* L)
    {
        zvScript::GetInstance(L);
        Scene* scene = (Scene*)zvScript::CheckUserType(
            L, -1, GUI_SCRIPT_INSTANCE_TYPE_HASH,
            "You can only access gui.* functions and values from a gui script instance (.gui_script file)");
        lua_pop(L, 1);
        return scene;
    }

    // Returns null when the current instance is not a GUI scene, for instance while SetScript runs
    // a chunk or between callbacks.
    Scene* GetScene(lua_State* L)
    {
        zvScript::GetInstance(L);
        Scene* scene = (Scene*)zvScript::ToUserType(L, -1, GUI_SCRIPT_INSTANCE_TYPE_HASH);
        lua_pop(L, 1);
        return scene;
    }

    HScene GetSceneFromLua(lua_State* L) { return GetScene(L); }

    // A headless node still occupies its slot to keep its effect alive, but the script has already
    // deleted it, so for scripts it no longer exists.
    bool IsValidNode(HScene scene, HNode node)
    {
        return IsNodeValid(scene, node) && !GetNode(scene, node)->m_Node.m_HasHeadlessPfx;
    }

    // The gate through which a node argument reaches native code. The scene is compared first,
    // since the proxy's scene may no longer exist and must not be read until it is known to be the
    // current one. Outside a scene GetScene gives null, which also ends in the wrong scene error.
    // luaL_error does not return, so the code after each check can rely on it.
    InternalNode* LuaCheckNode(lua_State* L, int index, HNode* out_node)
    {
        NodeProxy* proxy = (NodeProxy*)zvScript::CheckUserType(L, index, NODE_PROXY_TYPE_HASH, 0);
        if (proxy->m_Scene != GetScene(L))
            luaL_error(L, "Node used in the wrong scene");
        if (!IsValidNode(proxy->m_Scene, proxy->m_Node))
            luaL_error(L, "Deleted node");
        if (out_node)
            *out_node = proxy->m_Node;
        return GetNode(proxy->m_Scene, proxy->m_Node);
    }

    // Checks argument 1, and raises the caller's message if the node is a bone. The stack check
    // expects the Lua stack to be unchanged on return.
    HNode LuaCheckNotBone(lua_State* L, const char* error)
    {
        zvScript::LuaStackCheck check(L, 0, __FILE__, __LINE__);
        HNode node = 0;
        InternalNode* n = LuaCheckNode(L, 1, &node);
        if (n->m_Node.m_IsBone)
            check.Error("%s", error);
        return node;
    }

    // Makes a new proxy each time, so two proxies of one node are different Lua objects. They
    // compare equal with == through NodeProxy_eq, but as table keys they are distinct, because Lua
    // tables do not consult __eq.
    void LuaPushNode(lua_State* L, HScene scene, HNode node)
    {
        NodeProxy* proxy = (NodeProxy*)lua_newuserdata(L, sizeof(NodeProxy));
        proxy->m_Scene = scene;
        proxy->m_Node = node;
        luaL_getmetatable(L, NODE_PROXY_TYPE_NAME);
        lua_setmetatable(L, -2);
    }

    // Shared end of the functions that create nodes: leaves the new proxy on the stack and returns
    // 1, the number of Lua results. A full node pool raises a Lua error that names the capacity,
    // so callers do not have to test for it.
    int LuaDoNewNode(lua_State* L, HScene scene, const Point3& position, const Vector3& size, NodeType type,
                     const char* text, void* font)
    {
        HNode node = NewNode(scene, position, size, type);
        if (!node)
            return luaL_error(L, "Out of nodes (max %d)", (int)scene->m_NodePool.Capacity());
        InternalNode* n = GetNode(scene, node);
        n->m_Node.m_Font = font;
        SetNodeText(scene, node, text);
        LuaPushNode(L, scene, node);
        return 1;
    }

    // Accepts a vector3 or a vector4, dropping the w of the latter; any other type fails in
    // CheckVector3.
    Point3 GetPositionFromArgumentIndex(lua_State* L, int index)
    {
        if (zvScript::IsVector4(L, index))
        {
            Vector4* v = zvScript::CheckVector4(L, index);
            return Point3(v->getX(), v->getY(), v->getZ());
        }
        return Point3(*zvScript::CheckVector3(L, index));
    }

    // Drops the fraction towards zero, so 2.7 gives 2 and -2.7 gives -2. Values outside the range
    // raise an error first, because converting them to int64_t is undefined in C++.
    int64_t LuaCheckTruncatedInteger(lua_State* L, int index, const char* what)
    {
        lua_Number n = luaL_checknumber(L, index);
        // 2^63 is exact in a double; the negated test also catches NaN.
        if (!(n > -9223372036854775808.0 && n < 9223372036854775808.0))
            luaL_error(L, "Invalid %s: %s", what, lua_tostring(L, index));
        return (int64_t)n;
    }

    // A missing argument and an explicit nil both give the default, so scripts can skip an
    // optional argument in the middle of a list. Any other value that is not convertible to a
    // number raises an error.
    float LuaUtilGetDefaultFloat(lua_State* L, int index, float default_value)
    {
        if (lua_isnoneornil(L, index))
            return default_value;
        return (float)luaL_checknumber(L, index);
    }

    // Follows Lua's idea of truth: only false and nil are false, and nil already gave the default,
    // so a script passing 0 gets true.
    bool LuaUtilGetDefaultBool(lua_State* L, int index, bool default_value)
    {
        if (lua_isnoneornil(L, index))
            return default_value;
        return lua_toboolean(L, index) != 0;
    }

    // An __index function for tables keyed by hashes: a string key is hashed first, so t["a"] and
    // t[hash("a")] find the same entry. A number is hashed as its text, 5 as "5". The raw read
    // keeps a missing key from calling this function again; it gives nil.
    int HashTableIndex(lua_State* L)
    {
        if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER)
        {
            size_t length = 0;
            const char* key = lua_tolstring(L, 2, &length);
            zvScript::PushHash(L, zvHashBuffer64(key, (uint32_t)length));
        }
        else
        {
            lua_pushvalue(L, 2);
        }
        lua_rawget(L, 1);
        return 1;
    }

    // Pops the value on top of the stack and keeps it in the scene's context table. The insert
    // puts the table below the value, the order luaL_ref needs. A nil value gives LUA_REFNIL,
    // which UnrefInContextTable ignores.
    int RefInContextTable(lua_State* L, HScene scene)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
        lua_insert(L, -2);
        int ref = luaL_ref(L, -2);
        lua_pop(L, 1);
        return ref;
    }

    void UnrefInContextTable(lua_State* L, HScene scene, int ref)
    {
        if (ref == LUA_NOREF || ref == LUA_REFNIL)
            return;
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
        luaL_unref(L, -1, ref);
        lua_pop(L, 1);
    }

    // ---- Meta functions ------------------------------------------------------------------------------

    static int Script_is_valid(lua_State* L)
    {
        Script* script = (Script*)zvScript::ToUserType(L, 1, GUI_SCRIPT_TYPE_HASH);
        lua_pushboolean(L, script != 0 && script->m_Context != 0);
        return 1;
    }

    static const luaL_Reg Script_meta[] = {
        { "__get_url", zvScript::ScriptMetaGetURL },
        { "__resolve_path", zvScript::ScriptMetaResolvePath },
        { "__is_valid", Script_is_valid },
        { 0, 0 },
    };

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
        return zvScript::InstanceMetaIndex(L, CheckScene(L, 1)->m_DataReference);
    }

    // Counterpart of Scene_index: self.speed = 3 is stored in the data table, since the scene
    // itself is userdata and has no fields of its own.
    static int Scene_newindex(lua_State* L)
    {
        return zvScript::InstanceMetaNewIndex(L, CheckScene(L, 1)->m_DataReference);
    }

    // Without a callback the script gets a reset URL rather than an error.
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
        // The owner decides how a path becomes an id, for example relative to the scene; without a
        // callback the path is hashed as written.
        if (scene->m_Context && scene->m_Context->m_ResolvePathCallback)
            hash = scene->m_Context->m_ResolvePathCallback(scene, path, (uint32_t)size);
        else
            hash = zvHashBuffer64(path, (uint32_t)size);
        zvScript::PushHash(L, hash);
        return 1;
    }

    // Uses ToUserType, so a value of another type answers false instead of raising an error, as a
    // validity test should.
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

    // Text for print and tostring. A node of another scene gets a fixed text without touching that
    // scene, while a deleted node of this scene raises an error. A box at 10, 20, 0 gives box@(10,
    // 20, 0); a text node shows its text in place of the type.
    static int NodeProxy_tostring(lua_State* L)
    {
        NodeProxy* proxy = (NodeProxy*)zvScript::CheckUserType(L, 1, NODE_PROXY_TYPE_HASH, 0);
        if (proxy->m_Scene != GetScene(L))
        {
            lua_pushstring(L, "<foreign scene node>");
            return 1;
        }
        if (!IsValidNode(proxy->m_Scene, proxy->m_Node))
            return luaL_error(L, "Deleted node");
        InternalNode* n = GetNode(proxy->m_Scene, proxy->m_Node);
        Vector4 p = n->m_Node.m_Properties[PROPERTY_POSITION];
        double x = p.getX(), y = p.getY(), z = p.getZ();
        switch (n->m_Node.m_NodeType)
        {
        case NODE_TYPE_BOX: lua_pushfstring(L, "box@(%f, %f, %f)", x, y, z); break;
        case NODE_TYPE_TEXT:
            lua_pushfstring(L, "%s@(%f, %f, %f)", n->m_Node.m_Text ? n->m_Node.m_Text : "", x, y, z);
            break;
        case NODE_TYPE_SPINE: lua_pushfstring(L, "spine@(%f, %f, %f)", x, y, z); break;
        case NODE_TYPE_PARTICLEFX: lua_pushfstring(L, "particlefx@(%f, %f, %f)", x, y, z); break;
        default: lua_pushfstring(L, "unknown@(%f, %f, %f)", x, y, z); break;
        }
        return 1;
    }

    // Nodes have no fields. Reading node.position fails with a hint to use
    // gui.get_position(<node>); the node is checked first, so a deleted one reports that instead.
    static int NodeProxy_index(lua_State* L)
    {
        LuaCheckNode(L, 1, 0);
        const char* key = luaL_checkstring(L, 2);
        return luaL_error(L, "Illegal operation, try %s.get_%s(<node>)", "gui", key);
    }

    static int NodeProxy_newindex(lua_State* L)
    {
        LuaCheckNode(L, 1, 0);
        const char* key = luaL_checkstring(L, 2);
        return luaL_error(L, "Illegal operation, try %s.set_%s(<node>, <value>)", "gui", key);
    }

    // Values that are not nodes, or nodes of different scenes, are simply unequal. Within one
    // scene both nodes must be alive: comparing a deleted one raises an error, except that Lua
    // skips this function when both sides are the same proxy object.
    static int NodeProxy_eq(lua_State* L)
    {
        NodeProxy* a = (NodeProxy*)zvScript::ToUserType(L, 1, NODE_PROXY_TYPE_HASH);
        NodeProxy* b = (NodeProxy*)zvScript::ToUserType(L, 2, NODE_PROXY_TYPE_HASH);
        if (!a || !b || a->m_Scene != b->m_Scene)
        {
            lua_pushboolean(L, 0);
            return 1;
        }
        HNode ha = 0, hb = 0;
        LuaCheckNode(L, 1, &ha);
        LuaCheckNode(L, 2, &hb);
        lua_pushboolean(L, ha == hb);
        return 1;
    }

    static const luaL_Reg NodeProxy_meta[] = {
        { "__tostring", NodeProxy_tostring },
        { "__index", NodeProxy_index },
        { "__newindex", NodeProxy_newindex },
        { "__eq", NodeProxy_eq },
        { 0, 0 },
    };

    // ---- Node access ---------------------------------------------------------------------------------

    static int LuaGetNode(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        // lua_type instead of lua_isstring, which would also accept numbers; a number goes to
        // CheckHash and is rejected there.
        if (lua_type(L, 1) == LUA_TSTRING)
        {
            const char* id = lua_tostring(L, 1);
            node = GetNodeById(scene, id);
            if (!node)
                return luaL_error(L, "No such node: %s", id);
        }
        else
        {
            zvhash_t id = zvScript::CheckHash(L, 1);
            node = GetNodeById(scene, id);
            if (!node)
                return luaL_error(L, "No such node: '%s'", zvHashReverseSafe64(id));
        }
        LuaPushNode(L, scene, node);
        return 1;
    }

    static int LuaGetId(lua_State* L)
    {
        HNode node = 0;
        InternalNode* n = LuaCheckNode(L, 1, &node);
        zvScript::PushHash(L, n->m_NameHash);
        return 1;
    }

    static int LuaSetId(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        SetNodeId(scene, node, zvScript::CheckHashOrString(L, 2));
        return 0;
    }

    // Position among the siblings, counted from 0 by walking the list from its head: the parent's
    // children, or the root nodes if there is no parent. The third sibling gives 2. The cost grows
    // with the position.
    static int LuaGetIndex(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        InternalNode* n = LuaCheckNode(L, 1, 0);
        uint16_t index = n->m_ParentIndex != INVALID_INDEX ? scene->m_Nodes[n->m_ParentIndex].m_ChildHead
                                                           : scene->m_RenderHead;
        uint32_t count = 0;
        while (index != INVALID_INDEX && index != n->m_Index)
        {
            ++count;
            index = scene->m_Nodes[index].m_NextIndex;
        }
        lua_pushnumber(L, count);
        return 1;
    }

    // Only marks the node; UpdateScene or FinalScene deletes it later. Bones are refused because
    // they belong to their spine node and go with it.
    static int LuaDeleteNode(lua_State* L)
    {
        GuiScriptInstance_Check(L);
        InternalNode* n = LuaCheckNode(L, 1, 0);
        if (n->m_Node.m_IsBone)
            return luaL_error(L, "Unable to delete bone nodes of a spine node.");
        n->m_Deleted = 1;
        return 0;
    }

    static const luaL_Reg Gui_access_methods[] = {
        { "get_node", LuaGetNode },
        { "get_id", LuaGetId },
        { "set_id", LuaSetId },
        { "get_index", LuaGetIndex },
        { "delete_node", LuaDeleteNode },
        { 0, 0 },
    };

    // ---- Registration --------------------------------------------------------------------------------

    struct NumberConstant
    {
        const char* m_Name;
        int         m_Value;
    };

    // The values are plain strings, so gui.PROP_POSITION and "position" are the same value to any
    // function that takes a property.
    static const char* PROPERTY_CONSTANTS[][2] = {
        { "PROP_POSITION", "position" }, { "PROP_ROTATION", "rotation" },     { "PROP_SCALE", "scale" },
        { "PROP_COLOR", "color" },       { "PROP_OUTLINE", "outline" },       { "PROP_SHADOW", "shadow" },
        { "PROP_SIZE", "size" },         { "PROP_FILL_ANGLE", "fill_angle" }, { "PROP_INNER_RADIUS", "inner_radius" },
        { "PROP_SLICE9", "slice9" },
    };

    // Most entries follow their enumerations, but the easings from EASING_LINEAR to
    // EASING_OUTINBOUNCE are literal numbers, which a reordering of zvEasing would not update.
    // Each value is set as a field of gui, so a name listed twice would keep the later value.
    static const NumberConstant NUMBER_CONSTANTS[] = {
        { "EASING_NONE", zvEasing::TYPE_LINEAR },
        { "EASING_IN", zvEasing::TYPE_INCUBIC },
        { "EASING_OUT", zvEasing::TYPE_OUTCUBIC },
        { "EASING_INOUT", zvEasing::TYPE_INOUTCUBIC },
        { "EASING_LINEAR", 0 },       { "EASING_INQUAD", 1 },       { "EASING_OUTQUAD", 2 },
        { "EASING_INOUTQUAD", 3 },    { "EASING_OUTINQUAD", 4 },    { "EASING_INCUBIC", 5 },
        { "EASING_OUTCUBIC", 6 },     { "EASING_INOUTCUBIC", 7 },   { "EASING_OUTINCUBIC", 8 },
        { "EASING_INQUART", 9 },      { "EASING_OUTQUART", 10 },    { "EASING_INOUTQUART", 11 },
        { "EASING_OUTINQUART", 12 },  { "EASING_INQUINT", 13 },     { "EASING_OUTQUINT", 14 },
        { "EASING_INOUTQUINT", 15 },  { "EASING_OUTINQUINT", 16 },  { "EASING_INSINE", 17 },
        { "EASING_OUTSINE", 18 },     { "EASING_INOUTSINE", 19 },   { "EASING_OUTINSINE", 20 },
        { "EASING_INEXPO", 21 },      { "EASING_OUTEXPO", 22 },     { "EASING_INOUTEXPO", 23 },
        { "EASING_OUTINEXPO", 24 },   { "EASING_INCIRC", 25 },      { "EASING_OUTCIRC", 26 },
        { "EASING_INOUTCIRC", 27 },   { "EASING_OUTINCIRC", 28 },   { "EASING_INELASTIC", 29 },
        { "EASING_OUTELASTIC", 30 },  { "EASING_INOUTELASTIC", 31 }, { "EASING_OUTINELASTIC", 32 },
        { "EASING_INBACK", 33 },      { "EASING_OUTBACK", 34 },     { "EASING_INOUTBACK", 35 },
        { "EASING_OUTINBACK", 36 },   { "EASING_INBOUNCE", 37 },    { "EASING_OUTBOUNCE", 38 },
        { "EASING_INOUTBOUNCE", 39 }, { "EASING_OUTINBOUNCE", 40 },
        { "BLEND_ALPHA", BLEND_MODE_ALPHA },
        { "BLEND_ADD", BLEND_MODE_ADD },
        { "BLEND_ADD_ALPHA", BLEND_MODE_ADD_ALPHA },
        { "BLEND_MULT", BLEND_MODE_MULT },
        { "CLIPPING_MODE_NONE", CLIPPING_MODE_NONE },
        { "CLIPPING_MODE_STENCIL", CLIPPING_MODE_STENCIL },
        { "KEYBOARD_TYPE_DEFAULT", 0 },
        { "KEYBOARD_TYPE_NUMBER_PAD", 1 },
        { "KEYBOARD_TYPE_EMAIL", 2 },
        { "KEYBOARD_TYPE_PASSWORD", 3 },
        { "ANCHOR_NONE", 0 },
        { "ANCHOR_LEFT", XANCHOR_LEFT },
        { "ANCHOR_RIGHT", XANCHOR_RIGHT },
        { "ANCHOR_TOP", YANCHOR_TOP },
        { "ANCHOR_BOTTOM", YANCHOR_BOTTOM },
        { "PIVOT_CENTER", PIVOT_CENTER }, { "PIVOT_N", PIVOT_N },   { "PIVOT_NE", PIVOT_NE },
        { "PIVOT_E", PIVOT_E },           { "PIVOT_SE", PIVOT_SE }, { "PIVOT_S", PIVOT_S },
        { "PIVOT_SW", PIVOT_SW },         { "PIVOT_W", PIVOT_W },   { "PIVOT_NW", PIVOT_NW },
        { "ADJUST_FIT", ADJUST_MODE_FIT },
        { "ADJUST_ZOOM", ADJUST_MODE_ZOOM },
        { "ADJUST_STRETCH", ADJUST_MODE_STRETCH },
        { "PLAYBACK_ONCE_FORWARD", PLAYBACK_ONCE_FORWARD },
        { "PLAYBACK_ONCE_BACKWARD", PLAYBACK_ONCE_BACKWARD },
        { "PLAYBACK_ONCE_PINGPONG", PLAYBACK_ONCE_PINGPONG },
        { "PLAYBACK_LOOP_FORWARD", PLAYBACK_LOOP_FORWARD },
        { "PLAYBACK_LOOP_BACKWARD", PLAYBACK_LOOP_BACKWARD },
        { "PLAYBACK_LOOP_PINGPONG", PLAYBACK_LOOP_PINGPONG },
        { "PIEBOUNDS_RECTANGLE", PIEBOUNDS_RECTANGLE },
        { "PIEBOUNDS_ELLIPSE", PIEBOUNDS_ELLIPSE },
        { "RESULT_TEXTURE_ALREADY_EXISTS", RESULT_TEXTURE_ALREADY_EXISTS },
        { "RESULT_OUT_OF_RESOURCES", RESULT_OUT_OF_RESOURCES },
        { "RESULT_DATA_ERROR", RESULT_DATA_ERROR },
        { "SIZE_MODE_MANUAL", SIZE_MODE_MANUAL },
        { "SIZE_MODE_AUTO", SIZE_MODE_AUTO },
    };

    // Expects the target table on top of the stack and leaves it there. The list must end with a
    // null name.
    static void SetFunctions(lua_State* L, const luaL_Reg* functions)
    {
        for (; functions->name; ++functions)
        {
            lua_pushcfunction(L, functions->func);
            lua_setfield(L, -2, functions->name);
        }
    }

    // Registers the types before the module, since the gui functions check their arguments against
    // the type hashes. The lists from the other gui sources go into the same table, so a name used
    // in two of them would keep the function set last.
    void InitializeScript(Context* context, lua_State* L)
    {
        (void)context;
        int top = lua_gettop(L);
        (void)top;
        GUI_SCRIPT_TYPE_HASH = zvScript::RegisterUserType(L, GUI_SCRIPT_TYPE_NAME, 0, Script_meta);
        GUI_SCRIPT_INSTANCE_TYPE_HASH = zvScript::RegisterUserType(L, GUI_SCRIPT_INSTANCE_TYPE_NAME, 0, Scene_meta);
        NODE_PROXY_TYPE_HASH = zvScript::RegisterUserType(L, NODE_PROXY_TYPE_NAME, 0, NodeProxy_meta);

        // Registering an empty list makes luaL_register create or find the global gui table and
        // leave it on the stack, where the functions and constants are then added; the pop below
        // removes it.
        static const luaL_Reg none[] = { { 0, 0 } };
        luaL_register(L, "gui", none);
        SetFunctions(L, Gui_access_methods);
        SetFunctions(L, Gui_animation_methods);
        SetFunctions(L, Gui_node_methods);
        SetFunctions(L, Gui_spine_methods);
        SetFunctions(L, Gui_particlefx_methods);
        for (const auto& p : PROPERTY_CONSTANTS)
        {
            lua_pushstring(L, p[1]);
            lua_setfield(L, -2, p[0]);
        }
        for (const NumberConstant& c : NUMBER_CONSTANTS)
        {
            lua_pushnumber(L, c.m_Value);
            lua_setfield(L, -2, c.m_Name);
        }
        lua_pop(L, 1);
        assert(top == lua_gettop(L));
    }

    void FinalizeScript(Context* context, lua_State* L)
    {
        (void)context;
        (void)L;
    }
}
