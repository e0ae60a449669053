// Render scripts and render script instances: loading a script's four callbacks, running them on
// behalf of an instance, the instance's command buffer and named materials, and the dispatch of the
// render context's "@render" socket.
#include <assert.h>
#include <new>
#include <string.h>

#include "render/proto/render_rsf.h"
#include "render/render_private.h"
#include "rsf/rsf.h"
#include "script/proto/lua_source_rsf.h"
#include "zvlib/profile.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/zvlib/log.h"

// Runs Lua render callbacks for an instance and carries out the draw commands they record. A
// script holds registry references to its callbacks, and RunScript picks one by function index,
// makes the instance current, calls it and then clears the current instance. During an update the
// render.* calls fill the instance's command buffer, which ParseCommands executes once the
// callback has returned; render targets and Lua objects that those commands name are released
// after that. Messages either act directly on the render context or go to on_message. The Lua
// state comes from the render context, so its script context must be initialised before scripts or
// instances are created.
#define ZV_LOG_DOMAIN "RENDER"

using namespace zvVectormath;

namespace zvRender
{
    // The order is a contract: LoadRenderScript stores the function found under name i in slot i,
    // and RunScript reads the slot by its RenderScriptFunction value. Reordering one side alone
    // would run the wrong callback.
    const char* const RENDER_SCRIPT_FUNCTION_NAMES[MAX_RENDER_SCRIPT_FUNCTION_COUNT] = {
        "init",
        "update",
        "on_message",
        "on_reload",
    };

    // The Lua state is borrowed from the script context. The buffer size is read when an instance
    // is created, so changing it later does not resize existing instances.
    void InitializeRenderScriptContext(RenderScriptContext& context, zvScript::HContext script_context,
                                       uint32_t command_buffer_size)
    {
        context.m_CommandBufferSize = command_buffer_size;
        context.m_LuaState = zvScript::GetLuaState(script_context);
        InitializeRenderScriptModule(context.m_LuaState);
    }

    void FinalizeRenderScriptContext(RenderScriptContext& context, zvScript::HContext script_context)
    {
        (void)script_context;
        // Dropping the borrowed pointer is enough here, since this context does not own the Lua
        // state. Scripts and instances must be deleted before this, because their deletion reaches
        // Lua through this field.
        context.m_LuaState = 0;
    }

    // Resetting each slot to LUA_NOREF keeps a second call from releasing a reference number that
    // the registry may have handed out again by then.
    static void ReleaseFunctions(lua_State* L, RenderScript* script)
    {
        for (uint32_t i = 0; i < MAX_RENDER_SCRIPT_FUNCTION_COUNT; ++i)
        {
            zvScript::Unref(L, LUA_REGISTRYINDEX, script->m_FunctionReferences[i]);
            script->m_FunctionReferences[i] = LUA_NOREF;
        }
    }

    // Makes the registry object behind the reference current, or clears the current instance for
    // LUA_NOREF. SetInstance takes the pushed value off the stack, so the stack is left as it was.
    static void SetCurrentInstance(lua_State* L, int reference)
    {
        if (reference == LUA_NOREF)
            lua_pushnil(L);
        else
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        zvScript::SetInstance(L);
    }

    // Loads and runs the chunk, then moves the global functions it defined into the script's
    // slots. It returns false if the chunk fails to load, fails to run, or gives a callback name a
    // value that is not a function. The stack is balanced on each of these paths.
    static bool LoadRenderScript(lua_State* L, zvLuaRSF::LuaSource* source, RenderScript* script)
    {
        int top = lua_gettop(L);
        (void)top;
        // On a reload the old callbacks go first, so one that the new source no longer defines
        // does not linger. It also means a source that fails to load leaves the script without
        // callbacks, and RunScript then does nothing and reports success.
        ReleaseFunctions(L, script);
        bool result = false;
        if (zvScript::LuaLoad(L, source) != 0)
        {
            ZV_LOG_ERROR("Error running script: %s", lua_tostring(L, -1));
            // LuaLoad leaves its error text on the stack and it has to be popped here. The failing
            // PCall below needs no such pop, as the stack check at the end shows.
            lua_pop(L, 1);
        }
        else
        {
            // The chunk's top level runs with the script current, not an instance: render.* calls there
            // fail their instance check.
            SetCurrentInstance(L, script->m_InstanceReference);
            if (zvScript::PCall(L, 0, 0) == 0)
            {
                result = true;
                for (uint32_t i = 0; i < MAX_RENDER_SCRIPT_FUNCTION_COUNT; ++i)
                {
                    lua_getglobal(L, RENDER_SCRIPT_FUNCTION_NAMES[i]);
                    if (lua_isnil(L, -1))
                    {
                        // A missing callback is allowed: its slot stays LUA_NOREF from the release
                        // above. A script that defines just update, for example, loads with one
                        // reference and three empty slots.
                        lua_pop(L, 1);
                    }
                    else if (!lua_isfunction(L, -1))
                    {
                        ZV_LOG_ERROR("The global name '%s' in '%s' must be a function.", RENDER_SCRIPT_FUNCTION_NAMES[i],
                                     source->m_Filename);
                        lua_pop(L, 1);
                        result = false;
                        break;
                    }
                    else
                    {
                        // Ref pops the function, which balances the lua_getglobal of this round.
                        // The registry reference keeps the function alive after its global is
                        // cleared below.
                        script->m_FunctionReferences[i] = zvScript::Ref(L, LUA_REGISTRYINDEX);
                    }
                }
            }
            if (result)
            {
                script->m_SourceFileName = 0;
                if (zvProfile::g_IsInitialized && source->m_Filename)
                {
                    uint32_t length = (uint32_t)strlen(source->m_Filename);
                    // The script keeps the interned name instead of a pointer into the source,
                    // which belongs to the caller.
                    script->m_SourceFileName = zvProfile::Internalize(source->m_Filename, length,
                                                                      zvHashBuffer32(source->m_Filename, length));
                }
            }
            lua_pushnil(L);
            zvScript::SetInstance(L);
        }
        // The next script loaded into this state must not find these callbacks.
        for (uint32_t i = 0; i < MAX_RENDER_SCRIPT_FUNCTION_COUNT; ++i)
        {
            lua_pushnil(L);
            lua_setglobal(L, RENDER_SCRIPT_FUNCTION_NAMES[i]);
        }
        assert(top == lua_gettop(L));
        return result;
    }

    // Returns null if the source does not load. Otherwise the handle points into Lua user data and
    // stays valid until DeleteRenderScript drops the registry reference.
    HRenderScript NewRenderScript(HRenderContext render_context, zvLuaRSF::LuaSource* source)
    {
        lua_State* L = render_context->m_RenderScriptContext.m_LuaState;
        assert(L && "the render context has no script context");
        int top = lua_gettop(L);
        (void)top;
        RenderScript* script = (RenderScript*)lua_newuserdata(L, sizeof(RenderScript));
        // lua_newuserdata returns uninitialised memory, and LoadRenderScript starts by releasing
        // these slots. Without this loop it would unref garbage numbers.
        for (uint32_t i = 0; i < MAX_RENDER_SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = LUA_NOREF;
        script->m_RenderContext = render_context;
        script->m_SourceFileName = 0;
        luaL_getmetatable(L, "RenderScript");
        lua_setmetatable(L, -2);
        // The reference has to exist before loading: the chunk runs Lua code, which can trigger
        // the collector, and LoadRenderScript uses the reference to make the script current.
        script->m_InstanceReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        if (!LoadRenderScript(L, source, script))
        {
            // The failed script may already hold some callback references, for example init when
            // update turned out to be a number. Deleting it releases those along with its own
            // reference.
            DeleteRenderScript(render_context, script);
            script = 0;
        }
        assert(top == lua_gettop(L));
        return script;
    }

    // The script object keeps its address and its own reference, so instances that point at it
    // pick up the new callbacks on their next call. Neither init nor on_reload is run here.
    bool ReloadRenderScript(HRenderContext render_context, HRenderScript render_script, zvLuaRSF::LuaSource* source)
    {
        return LoadRenderScript(render_context->m_RenderScriptContext.m_LuaState, source, render_script);
    }

    // Instances are not told about this. One that still points at the script must be given
    // another, or be deleted, before its next callback.
    void DeleteRenderScript(HRenderContext render_context, HRenderScript render_script)
    {
        lua_State* L = render_context->m_RenderScriptContext.m_LuaState;
        ReleaseFunctions(L, render_script);
        zvScript::Unref(L, LUA_REGISTRYINDEX, render_script->m_InstanceReference);
        render_script->m_InstanceReference = LUA_NOREF;
        render_script->m_RenderContext = 0;
        render_script->m_SourceFileName = 0;
    }

    HRenderScriptInstance NewRenderScriptInstance(HRenderContext render_context, HRenderScript render_script)
    {
        lua_State* L = render_context->m_RenderScriptContext.m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        RenderScriptInstance* instance = (RenderScriptInstance*)lua_newuserdata(L, sizeof(RenderScriptInstance));
        // Lua supplies raw memory, so the arrays and the hash table must be constructed by hand.
        // DeleteRenderScriptInstance makes the matching destructor call.
        new (instance) RenderScriptInstance();
        instance->m_CommandBuffer.SetCapacity(render_context->m_RenderScriptContext.m_CommandBufferSize);
        instance->m_Materials.SetCapacity(16, 8);
        instance->m_RenderContext = render_context;
        instance->m_RenderScript = render_script;
        // The script world is captured at creation, and initialising, updating and finalising the
        // instance use this copy, so the three agree on one world.
        instance->m_ScriptWorld = render_context->m_ScriptWorld;
        // Ref consumes one copy of the user data. The other stays on the stack, keeps the object
        // reachable while the tables are created, and is consumed by SetInstance further down.
        lua_pushvalue(L, -1);
        instance->m_InstanceReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        instance->m_RenderScriptDataReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        instance->m_ContextTableReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        instance->m_DrawPinsReference = zvScript::Ref(L, LUA_REGISTRYINDEX);
        instance->m_DrawPinCount = 0;
        luaL_getmetatable(L, "RenderScriptInstance");
        lua_setmetatable(L, -2);
        // InitializeInstance is given just the world and finds the instance through the
        // current-instance slot, so this must come first and the slot is cleared again afterwards.
        zvScript::SetInstance(L);
        zvScript::InitializeInstance(instance->m_ScriptWorld);
        lua_pushnil(L);
        zvScript::SetInstance(L);
        assert(top == lua_gettop(L));
        return instance;
    }

    static void DeleteRenderTargets(RenderScriptInstance* instance)
    {
        for (uint32_t i = 0; i < instance->m_DeletedRenderTargets.Size(); ++i)
            zvGraphics::DeleteRenderTarget(instance->m_DeletedRenderTargets[i]);
        // Emptying the list prevents the next release from deleting the same targets twice.
        instance->m_DeletedRenderTargets.SetSize(0);
    }

    // What the commands of the buffer referred to is released once they have run or been dropped.
    static void ReleaseCommandReferences(RenderScriptInstance* instance)
    {
        DeleteRenderTargets(instance);
        // Most of the Lua work is skipped when no draw command pinned an object. The render
        // targets above are handled first because they can be pending without a pin.
        if (instance->m_DrawPinCount == 0)
            return;
        lua_State* L = instance->m_RenderContext->m_RenderScriptContext.m_LuaState;
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_DrawPinsReference);
        for (uint32_t i = 1; i <= instance->m_DrawPinCount; ++i)
        {
            // Setting the entries to nil lets the collector take the pinned objects while the
            // table itself is reused. With a count of 3, entries 1, 2 and 3 are cleared and the
            // next pin can start from 1 again.
            lua_pushnil(L);
            lua_rawseti(L, -2, (int)i);
        }
        lua_pop(L, 1);
        instance->m_DrawPinCount = 0;
    }

    // For commands that will not be executed. After ParseCommands this must not be used, since
    // execution has already freed the operands and they would be freed a second time.
    static void DropCommands(RenderScriptInstance* instance)
    {
        for (uint32_t i = 0; i < instance->m_CommandBuffer.Size(); ++i)
            FreeCommandOperands(instance->m_CommandBuffer[i]);
        instance->m_CommandBuffer.SetSize(0);
        ReleaseCommandReferences(instance);
    }

    void DeleteRenderScriptInstance(HRenderScriptInstance instance)
    {
        lua_State* L = instance->m_RenderContext->m_RenderScriptContext.m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        // Finalising needs the instance to be current, and making it current goes through its
        // registry reference, so this has to happen before the references are released.
        SetCurrentInstance(L, instance->m_InstanceReference);
        zvScript::FinalizeInstance(instance->m_ScriptWorld);
        lua_pushnil(L);
        zvScript::SetInstance(L);
        zvScript::Unref(L, LUA_REGISTRYINDEX, instance->m_InstanceReference);
        zvScript::Unref(L, LUA_REGISTRYINDEX, instance->m_RenderScriptDataReference);
        zvScript::Unref(L, LUA_REGISTRYINDEX, instance->m_ContextTableReference);
        // The pins are cleared through m_DrawPinsReference and the render context, so the drop
        // must come before that reference is released and before the fields are reset below.
        DropCommands(instance);
        zvScript::Unref(L, LUA_REGISTRYINDEX, instance->m_DrawPinsReference);
        instance->~RenderScriptInstance();
        // Lua may still hold the user data (a stored self): it then answers as an instance without a
        // render context, which every render.* function refuses.
        new (instance) RenderScriptInstance();
        instance->m_RenderContext = 0;
        instance->m_RenderScript = 0;
        instance->m_ScriptWorld = 0;
        instance->m_InstanceReference = LUA_NOREF;
        instance->m_RenderScriptDataReference = LUA_NOREF;
        instance->m_ContextTableReference = LUA_NOREF;
        instance->m_DrawPinsReference = LUA_NOREF;
        instance->m_DrawPinCount = 0;
        assert(top == lua_gettop(L));
    }

    void SetRenderScriptInstanceRenderScript(HRenderScriptInstance instance, HRenderScript render_script)
    {
        // The command buffer, the materials and the self table are kept, and init is not run.
        // RunScript reads this pointer on each call, so the next callback already comes from the
        // new script.
        instance->m_RenderScript = render_script;
    }

    void AddRenderScriptInstanceMaterial(HRenderScriptInstance instance, const char* name, HMaterial material)
    {
        zvHashTable64<HMaterial>& materials = instance->m_Materials;
        zvhash_t name_hash = zvHashString64(name);
        // Grows just for a new name, since putting a known one replaces its material in place. The
        // first growth goes from 8 entries to 16, with a table size of 32, keeping the two-to-one
        // ratio set at creation.
        if (materials.Full() && !materials.Get(name_hash))
        {
            uint32_t capacity = materials.Capacity() * 2;
            materials.SetCapacity(capacity * 2, capacity);
        }
        materials.Put(name_hash, material);
    }

    void ClearRenderScriptInstanceMaterials(HRenderScriptInstance instance)
    {
        instance->m_Materials.Clear();
    }

    // Arguments of one callback after self.
    struct RunArguments
    {
        // init and on_reload run with these defaults. RunScript dereferences m_Message for
        // on_message, so it must be set there; it is borrowed for the length of the call.
        RunArguments() : m_Dt(0.0f), m_Message(0) {}
        float                     m_Dt;
        const zvMessage::Message* m_Message;
    };

    // The message as a table: a payload from another script or thread may be malformed, so it is
    // decoded inside a protected call.
    static int PushMessageBody(lua_State* L)
    {
        // Runs as a Lua C function: RunScript passes the message as light user data in argument 1,
        // and the one returned value becomes the callback's message table.
        const zvMessage::Message* message = (const zvMessage::Message*)lua_touserdata(L, 1);
        // A descriptor means a typed structure, whose fields become table entries. Bytes without a
        // descriptor are a serialised Lua table. With neither, the script gets an empty table, so
        // on_message can index its argument without testing for nil.
        if (message->m_Descriptor)
            zvScript::PushRSF(L, (const zvRSF::Descriptor*)message->m_Descriptor, (const char*)message->m_Data, true);
        else if (message->m_DataSize > 0)
            zvScript::PushTable(L, (const char*)message->m_Data, message->m_DataSize);
        else
            lua_newtable(L);
        return 1;
    }

    // Calls one callback with self and the arguments its kind takes: none more for init and
    // on_reload, dt for update, and id, message table and sender for on_message. An error inside
    // Lua becomes RENDER_SCRIPT_RESULT_FAILED.
    static RenderScriptResult RunScript(HRenderScriptInstance instance, RenderScriptFunction function,
                                        const RunArguments& args)
    {
        ZV_PROFILE("Script", "RenderScript");
        RenderScript* script = instance->m_RenderScript;
        int reference = script->m_FunctionReferences[function];
        // A callback the script does not define counts as success, and Lua is not touched.
        if (reference == LUA_NOREF)
            return RENDER_SCRIPT_RESULT_OK;
        lua_State* L = instance->m_RenderContext->m_RenderScriptContext.m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        RenderScriptResult result = RENDER_SCRIPT_RESULT_OK;
        SetCurrentInstance(L, instance->m_InstanceReference);
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_InstanceReference);
        int arg_count = 1;
        bool ready = true;
        if (function == RENDER_SCRIPT_FUNCTION_UPDATE)
        {
            lua_pushnumber(L, args.m_Dt);
            ++arg_count;
        }
        else if (function == RENDER_SCRIPT_FUNCTION_ONMESSAGE)
        {
            zvScript::PushHash(L, args.m_Message->m_Id);
            lua_pushcfunction(L, PushMessageBody);
            lua_pushlightuserdata(L, (void*)args.m_Message);
            // The callback, self and the message id already lie below this nested call. On success
            // its single result lands right after the id, which is the place of the third
            // argument.
            if (zvScript::PCall(L, 1, 1) != 0)
            {
                ready = false;
                // Removes the callback, self and id that were waiting for the call, so the stack
                // is level again and the callback is skipped.
                lua_settop(L, top);
                result = RENDER_SCRIPT_RESULT_FAILED;
            }
            else
            {
                zvScript::PushURL(L, args.m_Message->m_Sender);
                // Id, message table and sender join self, so on_message is called with 4
                // arguments.
                arg_count += 3;
            }
        }
        if (ready && zvScript::PCall(L, arg_count, 0) != 0)
            result = RENDER_SCRIPT_RESULT_FAILED;
        // Reached after success and failure alike, so a failed callback does not leave its
        // instance current for unrelated Lua code.
        lua_pushnil(L);
        zvScript::SetInstance(L);
        assert(top == lua_gettop(L));
        return result;
    }

    RenderScriptResult InitRenderScriptInstance(HRenderScriptInstance instance)
    {
        return RunScript(instance, RENDER_SCRIPT_FUNCTION_INIT, RunArguments());
    }

    RenderScriptResult OnReloadRenderScriptInstance(HRenderScriptInstance instance)
    {
        return RunScript(instance, RENDER_SCRIPT_FUNCTION_ONRELOAD, RunArguments());
    }

    // The order is fixed: drop stale commands, update the script world, run the callback, execute
    // the buffer, release what it referred to. The result is that of the callback, not of the
    // execution.
    RenderScriptResult UpdateRenderScriptInstance(HRenderScriptInstance instance, float dt)
    {
        ZV_PROFILE("RenderScript", "UpdateRSI");
        // Commands recorded outside update (init, on_message, on_reload) are never run: drop them and
        // what they own.
        DropCommands(instance);
        zvScript::UpdateScriptWorld(instance->m_ScriptWorld, dt);
        RunArguments args;
        args.m_Dt = dt;
        RenderScriptResult result = RunScript(instance, RENDER_SCRIPT_FUNCTION_UPDATE, args);
        // Also after an error: the commands recorded before it run.
        if (instance->m_CommandBuffer.Size() > 0)
        {
            ParseCommands(instance->m_RenderContext, instance->m_CommandBuffer.Begin(),
                          instance->m_CommandBuffer.Size());
            // Execution freed what the commands owned.
            instance->m_CommandBuffer.SetSize(0);
        }
        // Runs even if the buffer is empty, because the script may have deleted a render target
        // without recording a command. Doing it before ParseCommands would pull targets and
        // predicates away from commands that still name them.
        ReleaseCommandReferences(instance);
        return result;
    }

    // Travels through the message system as the callback's user pointer and brings the result back
    // to DispatchRenderScriptInstance.
    struct DispatchContext
    {
        HRenderScriptInstance m_Instance;
        RenderScriptResult    m_Result;
    };

    // The text of a string field, stored as an offset from the start of the message data; null when
    // it does not lie (zero-terminated) inside the payload.
    static const char* MessageString(const zvMessage::Message* message, const char* field)
    {
        uintptr_t offset = (uintptr_t)field;
        // The field holds an offset, not an address. With 40 bytes of data, offset 32 leaves 8
        // bytes to search for the terminating zero, while offset 40 is refused. This test also
        // keeps the subtraction below from wrapping around.
        if (offset >= message->m_DataSize)
            return 0;
        const char* text = (const char*)message->m_Data + offset;
        if (!memchr(text, 0, message->m_DataSize - offset))
            return 0;
        return text;
    }

    static void DrawMessageText(DispatchContext* context, const zvMessage::Message* message, const Point3& position,
                                const char* text_field, const Vector4& color)
    {
        HRenderContext render_context = context->m_Instance->m_RenderContext;
        // A message cannot name a font, so the system font map is required. Without one the text
        // is dropped and the dispatch result is set to failed.
        if (!render_context->m_SystemFontMap)
        {
            ZV_LOG_WARNING("The text can not be rendered since the system font is not set.");
            context->m_Result = RENDER_SCRIPT_RESULT_FAILED;
            return;
        }
        const char* text = MessageString(message, text_field);
        if (!text)
        {
            ZV_LOG_ERROR("The text of a draw message to \"@render\" lies outside the message.");
            context->m_Result = RENDER_SCRIPT_RESULT_FAILED;
            return;
        }
        DrawTextParams params;
        // Only the translation is written, so the text is placed at the position, and the other
        // parameters keep what DrawTextParams starts with.
        params.m_WorldTransform.setTranslation(Vector3(position));
        params.m_FaceColor = color;
        params.m_Text = text;
        DrawText(render_context, render_context->m_SystemFontMap, 0, 0, params);
    }

    // Checked before the data is read as a structure, so that its fields lie inside the payload.
    // Text behind a string field is checked separately by MessageString.
    static bool HasPayload(const zvMessage::Message* message, uint32_t size)
    {
        return message->m_DataSize >= size;
    }

    static void DispatchCallback(zvMessage::Message* message, void* user_ptr)
    {
        DispatchContext* context = (DispatchContext*)user_ptr;
        HRenderContext render_context = context->m_Instance->m_RenderContext;
        const zvRSF::Descriptor* descriptor = (const zvRSF::Descriptor*)message->m_Descriptor;
        // Message types are told apart by the address of their descriptor, and the payload size
        // must fit as well before a built-in message is handled here.
        if (descriptor == zvRenderRSF::DrawText::m_RSFDescriptor && HasPayload(message, sizeof(zvRenderRSF::DrawText)))
        {
            const zvRenderRSF::DrawText* m = (const zvRenderRSF::DrawText*)message->m_Data;
            // This message has no colour of its own, so it is drawn in opaque blue; the debug
            // variant below brings its colour along.
            DrawMessageText(context, message, m->m_Position, m->m_Text, Vector4(0.0f, 0.0f, 1.0f, 1.0f));
        }
        else if (descriptor == zvRenderRSF::DrawDebugText::m_RSFDescriptor &&
                 HasPayload(message, sizeof(zvRenderRSF::DrawDebugText)))
        {
            const zvRenderRSF::DrawDebugText* m = (const zvRenderRSF::DrawDebugText*)message->m_Data;
            DrawMessageText(context, message, m->m_Position, m->m_Text, m->m_Color);
        }
        else if (descriptor == zvRenderRSF::DrawLine::m_RSFDescriptor && HasPayload(message, sizeof(zvRenderRSF::DrawLine)))
        {
            const zvRenderRSF::DrawLine* m = (const zvRenderRSF::DrawLine*)message->m_Data;
            // The one colour is given for both end points, so the line does not fade.
            Line3D(render_context, m->m_StartPoint, m->m_EndPoint, m->m_Color, m->m_Color);
        }
        else if (descriptor == zvRenderRSF::Resize::m_RSFDescriptor && HasPayload(message, sizeof(zvRenderRSF::Resize)))
        {
            const zvRenderRSF::Resize* m = (const zvRenderRSF::Resize*)message->m_Data;
            zvGraphics::ResizeWindow(render_context->m_GraphicsContext, m->m_Width, m->m_Height);
        }
        else
        {
            RunArguments args;
            args.m_Message = message;
            context->m_Result = RunScript(context->m_Instance, RENDER_SCRIPT_FUNCTION_ONMESSAGE, args);
        }
    }

    // The socket belongs to the render context and not to the instance, so the pending messages go
    // to whichever instance is passed here. With none pending the result stays
    // RENDER_SCRIPT_RESULT_OK.
    RenderScriptResult DispatchRenderScriptInstance(HRenderScriptInstance instance)
    {
        ZV_PROFILE("RenderScript", "DispatchRSI");
        DispatchContext context;
        context.m_Instance = instance;
        context.m_Result = RENDER_SCRIPT_RESULT_OK;
        // The context lives on this stack frame, so the callback must not keep the pointer beyond
        // the dispatch.
        zvMessage::Dispatch(instance->m_RenderContext->m_Socket, DispatchCallback, &context);
        return context.m_Result;
    }
}
