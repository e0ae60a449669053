// Game object scripts and property animation: the two component types the game object system brings
// itself, and the go Lua module through which scripts reach game objects.
//
// A game object script is a "scriptc" resource: a compiled Lua file (zvLuaRSF::LuaModule) defining up
// to six callbacks (init, final, update, on_message, on_input, on_reload) and declaring properties with
// go.property. All scripts share the Lua state of the game object script context. The script component
// ("scriptc", update priority 200) gives each game object that names a script one script instance, the
// `self` of its callbacks; property animation ("animc", priority 250) keeps one world of running
// animations per collection.
//
// Start-up, in call order: RegisterResourceTypes (gameobject.h; "goc", "scriptc", "luac",
// "collectionc", "animc"), InitializeScript once per script context (the user types and the go
// module), RegisterComponentTypes (before the game systems' component types). Main thread only.
#ifndef ZVSDK_GAMEOBJECT_GAMEOBJECT_SCRIPT_H
#define ZVSDK_GAMEOBJECT_GAMEOBJECT_SCRIPT_H

#include <stdint.h>

#include "zvsdk/gameobject/gameobject.h"
#include "zvsdk/zvlib/array.h"
#include "zvlib/easing.h"

namespace zvLuaRSF { struct LuaModule; }

namespace zvGameObject
{
    typedef struct Script*         HScript;
    typedef struct ScriptInstance* HScriptInstance;

    enum ScriptFunction
    {
        SCRIPT_FUNCTION_INIT = 0,
        SCRIPT_FUNCTION_FINAL = 1,
        SCRIPT_FUNCTION_UPDATE = 2,
        SCRIPT_FUNCTION_ONMESSAGE = 3,
        SCRIPT_FUNCTION_ONINPUT = 4,
        SCRIPT_FUNCTION_ONRELOAD = 5,
        MAX_SCRIPT_FUNCTION_COUNT = 6,
    };
    // The global names of the callbacks, indexed by ScriptFunction.
    extern const char* SCRIPT_FUNCTION_NAMES[MAX_SCRIPT_FUNCTION_COUNT];

    enum ScriptResult
    {
        SCRIPT_RESULT_FAILED = -1,
        SCRIPT_RESULT_NO_FUNCTION = 0,
        SCRIPT_RESULT_OK = 1,
    };

    // The user type hashes of "GOScript" and "GOScriptInstance", set by InitializeScript.
    extern uint32_t SCRIPT_TYPE_HASH;
    extern uint32_t SCRIPTINSTANCE_TYPE_HASH;
    // The register handed to InitializeScript; URL lookups across collections go through it.
    extern HRegister g_Register;

    // The context of the "luac" type: the script contexts a reloaded Lua module is run again in.
    struct ModuleContext
    {
        zvArray<zvScript::HContext> m_ScriptContexts;
    };

    // ---- scripts ----

    // Null (with log lines) when the file does not compile, raises while it runs, or binds a callback
    // name to something other than a function. The Lua stack is unchanged.
    HScript    NewScript(lua_State* L, zvLuaRSF::LuaModule* lua_module);
    // Loads the new module's code over the script; false when it fails (the script keeps the
    // callbacks that the failed load left).
    bool       ReloadScript(HScript script, zvLuaRSF::LuaModule* lua_module);
    void       DeleteScript(HScript script);
    // The script being loaded (the current instance while its file runs), else null.
    HScript    GetScript(lua_State* L);
    lua_State* GetLuaState(HScriptInstance script_instance);
    // Makes every module the file requires, and theirs, available to require in the context.
    bool       RegisterSubModules(zvResource::HFactory factory, zvScript::HContext script_context,
                                  zvLuaRSF::LuaModule* lua_module);
    // Runs one module in the context after making its required modules available: RESULT_OK (also when
    // the chunk raises), RESULT_COMPONENT_NOT_FOUND for missing modules, RESULT_UNKNOWN_ERROR when it
    // does not compile.
    Result     LuaLoad(zvResource::HFactory factory, zvScript::HContext context, zvLuaRSF::LuaModule* module);

    // Registers the user types and the go module in the context's Lua state. Stack unchanged.
    void   InitializeScript(HRegister reg, zvScript::HContext context);
    // "scriptc" (priority 200) then "animc" (250); the first failure is answered and ends the call.
    Result RegisterComponentTypes(zvResource::HFactory factory, HRegister reg, zvScript::HContext script_context);

    // Gives every script component of a freshly spawned instance the values of a serialised Lua table.
    bool SetScriptPropertiesFromBuffer(HInstance instance, const char* prototype_name, uint8_t* property_buffer,
                                       uint32_t property_buffer_size);

    // ---- for the Lua bindings of component modules ----

    // The game object of the running script instance, or null outside a game object script.
    HInstance   GetInstanceFromLua(lua_State* L);
    // Resolves the URL argument at `index` to a component of the caller's collection; raises Lua errors
    // for another collection, an unknown instance or component, or (with component_ext) a component of
    // another type. url and world may be null.
    void        GetComponentUserDataFromLua(lua_State* L, int index, HCollection collection, const char* component_ext,
                                            uintptr_t* user_data, zvMessage::URL* url, void** world);
    // RESULT_COMPONENT_NOT_FOUND when the instance has no such component; the user data is 0 for a
    // type that keeps none.
    Result      GetComponentUserData(HInstance instance, zvhash_t component_id, uint32_t* component_type,
                                     uintptr_t* user_data);
    // The component a URL names anywhere in g_Register, through its type's Get callback; null if none.
    void*       GetComponentFromURL(const zvMessage::URL& url);
    HCollection GetCollectionFromURL(const zvMessage::URL& url);

    // ---- property animation ----

    enum Playback
    {
        PLAYBACK_NONE = 0,
        PLAYBACK_ONCE_FORWARD = 1,
        PLAYBACK_ONCE_BACKWARD = 2,
        PLAYBACK_ONCE_PINGPONG = 3,
        PLAYBACK_LOOP_FORWARD = 4,
        PLAYBACK_LOOP_BACKWARD = 5,
        PLAYBACK_LOOP_PINGPONG = 6,
        PLAYBACK_COUNT = 7,
    };

    // finished: a once-playback reached its end; false when cancelled or replaced. Called exactly once
    // for every animation started with a callback, unless CancelAnimationCallbacks detached it first.
    typedef void (*AnimationStopped)(HInstance instance, zvhash_t component_id, zvhash_t property_id, bool finished,
                                     void* userdata1, void* userdata2);

    // Tweens a number, vector or quaternion property (a number target fills every element of a
    // vector). userdata1 is the listener key of CancelAnimationCallbacks.
    PropertyResult Animate(HCollection collection, HInstance instance, zvhash_t component_id, zvhash_t property_id,
                           Playback playback, PropertyVar& to, zvEasing::Curve easing, float duration, float delay,
                           AnimationStopped animation_stopped, void* userdata1, void* userdata2);
    // Stops the animations of one property; they are removed, with their callbacks, in the next update.
    PropertyResult CancelAnimations(HCollection collection, HInstance instance, zvhash_t component_id,
                                    zvhash_t property_id);
    // Stops and removes every animation of an instance (their callbacks get finished false).
    void           CancelAnimations(HCollection collection, HInstance instance);
    // Tells every callback registered under userdata1 that it is done (finished false) and detaches it;
    // the animations go on without callbacks.
    void           CancelAnimationCallbacks(HCollection collection, void* userdata1);
    // The number of animations the collection holds (running or awaiting clean-up); 0 without "animc".
    uint32_t       GetAnimationCount(HCollection collection);
}

#endif
