// What the units of the game systems share: the resource and Lua module entry points that the
// registration in gamesys.cpp wires up.
#ifndef GAMESYS_GAMESYS_PRIVATE_H
#define GAMESYS_GAMESYS_PRIVATE_H

#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys.h"
#include "particle/particle.h"
#include "sound/sound.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/zvlib/message.h"

// Declares the callbacks that load resources, run components in their worlds and open the Lua
// modules, along with the records these pass between units. Data goes from a resource's create
// function to the component that uses it, and from Lua modules to components by message:
// PostToURLArgument sends typed messages, and a particle play hands its Lua function over by
// number through TakeParticleFXCallback. A unit that includes this header also gets the log domain
// below and may not define it again with another text.
#define ZV_LOG_DOMAIN "GAMESYS"

struct lua_State;
namespace zvGamesysRSF { struct CameraDesc; }

namespace zvGameSystem
{
    // resources/res_input_binding.cpp
    zvResource::Result ResInputBindingCreate(const zvResource::ResourceCreateParams& params);
    // Takes back what the create function built. The same pairing holds for the other destroy
    // functions below, so whatever a create function newly allocates needs its release in the
    // matching one.
    zvResource::Result ResInputBindingDestroy(const zvResource::ResourceDestroyParams& params);
    // Serves a resource that already exists, where create makes a new one, so anything that still
    // points at the old content has to be considered when changing it. The OnReload functions of
    // some component types below are the component side of this.
    zvResource::Result ResInputBindingRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_gamepads.cpp
    zvResource::Result ResGamepadMapCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResGamepadMapDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResGamepadMapRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_texture.cpp
    zvResource::Result ResTexturePreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResTextureCreate(const zvResource::ResourceCreateParams& params);
    // Of the resource types declared in this header, textures alone have a step after create, so a
    // texture may not be complete when ResTextureCreate returns.
    zvResource::Result ResTexturePostCreate(const zvResource::ResourcePostCreateParams& params);
    zvResource::Result ResTextureDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResTextureRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_textureset.cpp
    zvResource::Result ResTextureSetPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResTextureSetCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResTextureSetDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResTextureSetRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_sprite.cpp
    zvResource::Result ResSpritePreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResSpriteCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResSpriteDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResSpriteRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_label.cpp
    zvResource::Result ResLabelPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResLabelCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResLabelDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResLabelRecreate(const zvResource::ResourceRecreateParams& params);

    // scripts/script_label.cpp
    void ScriptLabelRegister(const ScriptLibContext& context);

    // resources/res_tilegrid.cpp ("tilemapc"; the type context is the PhysicsContext)
    zvResource::Result ResTileGridPreload(const zvResource::ResourcePreloadParams& params);
    // With the PhysicsContext as type context, its m_3D tells which of the two context handles is
    // valid, and so which kind of shape can be made for the tiles.
    zvResource::Result ResTileGridCreate(const zvResource::ResourceCreateParams& params);
    // CollisionObjectResource keeps a pointer to the tile grid and counts the grid's shapes as its
    // leading ones, so a grid must not go while a collision object still uses it.
    zvResource::Result ResTileGridDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResTileGridRecreate(const zvResource::ResourceRecreateParams& params);

    // scripts/script_tilemap.cpp
    void ScriptTileMapRegister(const ScriptLibContext& context);

    // scripts/script_sprite.cpp
    void ScriptSpriteRegister(const ScriptLibContext& context);

    // resources/res_program.cpp
    zvResource::Result ResVertexProgramPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResVertexProgramCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResVertexProgramDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResVertexProgramRecreate(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResFragmentProgramPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResFragmentProgramCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResFragmentProgramDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResFragmentProgramRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_material.cpp
    zvResource::Result ResMaterialPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResMaterialCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResMaterialDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResMaterialRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_font_map.cpp
    zvResource::Result ResFontMapPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResFontMapCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResFontMapDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResFontMapRecreate(const zvResource::ResourceRecreateParams& params);

    // resources/res_display_profiles.cpp
    zvResource::Result ResRenderScriptCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResRenderScriptDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResRenderScriptRecreate(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResRenderPrototypeCreate(const zvResource::ResourceCreateParams& params);
    // By the rule stated at RenderScriptPrototype, the record holds one reference for each entry
    // of m_Materials and has a single instance that lives as long as it does, so three materials
    // mean three releases besides the instance.
    zvResource::Result ResRenderPrototypeDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResRenderPrototypeRecreate(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResDisplayProfilesCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResDisplayProfilesDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResDisplayProfilesRecreate(const zvResource::ResourceRecreateParams& params);

    // Posts an rsf message from the calling script to the URL at argument 1; a function reference other
    // than 0 goes in the sender URL, for the reply.
    template <typename Message>
    void PostToURLArgument(lua_State* L, const Message& message, int32_t function_ref = 0)
    {
        // Raises a Lua error when no game object is behind the script, as in a render script, so
        // nothing is resolved or posted in that case.
        zvGameObject::HInstance instance = CheckGoInstance(L);
        zvMessage::URL receiver, sender;
        zvScript::ResolveURL(L, 1, &receiver, &sender);
        // Has to come after ResolveURL, which fills in the sender and would replace a reference
        // set earlier. The default 0 marks a message that has no reply function.
        sender.m_FunctionRef = function_ref;
        // Comes from the message type itself, so a type without a static m_RSFDescriptor does not
        // compile here. Its name hash becomes the message id, and its address travels along so
        // that the receiver can tell the layout.
        const zvRSF::Descriptor* desc = Message::m_RSFDescriptor;
        // The payload is the sizeof(message) bytes of the struct itself: text or arrays that the
        // message points to are not counted in it. The instance and the descriptor travel beside
        // it as integers.
        zvMessage::Post(&sender, &receiver, desc->m_NameHash, (uintptr_t)instance, (uintptr_t)desc, &message,
                        sizeof(message), 0);
    }

    // The number at `key` of the table at stack index `table` (an argument index), or `default_value`
    // when it has none; a value that is not a number raises the argument error of the table's argument.
    inline float TableNumber(lua_State* L, int table, const char* key, float default_value)
    {
        lua_getfield(L, table, key);
        // Stays as it is when the field is nil. With the table {gain = 0.5}, key "gain" and a
        // default of 1 give 0.5, while key "pan" gives 1.
        float value = default_value;
        // The error names the table's argument and the field: the field's own stack slot is no argument.
        if (!lua_isnil(L, -1) && !lua_isnumber(L, -1))
            luaL_argerror(L, table, lua_pushfstring(L, "number expected for '%s', got %s", key, luaL_typename(L, -1)));
        // lua_isnumber also accepts text that converts, so "2.5" has passed the check and becomes
        // 2.5 here; false is not nil and has already raised the error. The cast rounds to float
        // precision: 16777217 becomes 16777216.
        if (!lua_isnil(L, -1))
            value = (float)lua_tonumber(L, -1);
        // Undoes the one push of lua_getfield, so a caller can read many fields in a row without
        // the stack growing.
        lua_pop(L, 1);
        return value;
    }

    // Raises a Lua error with the caller's position and a printf-formatted text (the Lua formatter
    // knows no widths or 64-bit integers).
    int LuaError(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // scripts/script_buffer.cpp: the buffer module, opened first (other modules pass buffers)
    void ScriptBufferRegister(const ScriptLibContext& context);
    // scripts/script_resource.cpp
    void ScriptResourceRegister(const ScriptLibContext& context);
    // The resource, window and particle modules have a finalize function, the other modules
    // declared here do not: one that starts to keep Lua references or context pointers past its
    // registration needs its own.
    void ScriptResourceFinalize(const ScriptLibContext& context);

    // scripts/script_window.cpp
    void ScriptWindowRegister(const ScriptLibContext& context);
    void ScriptWindowFinalize(const ScriptLibContext& context);
    // Focus changes also have a receiver in the sound module, ScriptSoundOnWindowFocus; the other
    // three window events have none there. These functions get no Lua state or context, so the
    // module must work from what it kept since ScriptWindowRegister.
    void ScriptWindowOnWindowFocus(bool focus);
    void ScriptWindowOnWindowIconify(bool iconify);
    void ScriptWindowOnWindowResized(int width, int height);
    void ScriptWindowOnWindowCreated(int width, int height);

    // ---- sound, cameras, lights and the retired emitter ----

    // The name of the render context's socket, which takes "set_view_projection" and "set_light".
    extern const char* const RENDER_SOCKET_NAME;

    // A "wavc" / "oggc" resource: null sound data when the sound system is not running.
    struct SoundDataResource
    {
        // The resource still exists in that case, so Sound::m_SoundData can be a valid pointer
        // while the handle in it is null; test the handle before using it.
        zvSound::HSoundData m_SoundData;
    };

    // A "soundc" resource.
    struct Sound
    {
        zvhash_t           m_GroupHash;
        // Refers to the record and not to the handle inside, so a reader sees the handle the
        // record has at that moment. The reference keeps the record alive while the sound holds it
        // and has to be given back when the sound goes.
        SoundDataResource* m_SoundData;  // one reference held
        float              m_Gain;
        float              m_Pan;
        float              m_Speed;
        // Eight bits hold 0 to 255, so a larger count has to be limited before it is stored here;
        // 256 would become 0.
        uint8_t            m_Loopcount;
        uint8_t            m_Looping : 1;
    };

    // A "camerac" resource.
    struct CameraResource
    {
        // Goes when the resource goes, so a component that copies this pointer, or values read
        // through it, has to catch up in CompCameraOnReload after a reload.
        zvGamesysRSF::CameraDesc* m_RSF; // owned
    };


    // resources/res_sound_data.cpp ("wavc", "oggc")
    zvResource::Result ResSoundDataCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResSoundDataDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResSoundDataRecreate(const zvResource::ResourceRecreateParams& params);
    // resources/res_sound.cpp ("soundc")
    zvResource::Result ResSoundPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResSoundCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResSoundDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResSoundRecreate(const zvResource::ResourceRecreateParams& params);
    // resources/res_camera.cpp
    zvResource::Result ResCameraCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResCameraDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResCameraRecreate(const zvResource::ResourceRecreateParams& params);
    // resources/res_light.cpp
    zvResource::Result ResLightCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResLightDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResLightRecreate(const zvResource::ResourceRecreateParams& params);
    // resources/res_emitter.cpp
    zvResource::Result ResEmitterCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResEmitterDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResEmitterRecreate(const zvResource::ResourceRecreateParams& params);

    // components/comp_sound.cpp
    zvGameObject::CreateResult CompSoundNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult CompSoundDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult CompSoundCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompSoundDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult CompSoundAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult CompSoundUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                               zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult CompSoundOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    // Sounds, models and spine models expose properties through such a get and set pair; the
    // cameras, lights, emitters and particle effects declared here have none. A new property that
    // scripts may both read and write has to be handled in both functions.
    zvGameObject::PropertyResult CompSoundGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                      zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult CompSoundSetProperty(const zvGameObject::ComponentSetPropertyParams& params);

    // components/comp_camera.cpp
    zvGameObject::CreateResult CompCameraNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult CompCameraDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult CompCameraCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompCameraDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult CompCameraAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    // Cameras and lights are coupled to the render context by messages to RENDER_SOCKET_NAME,
    // "set_view_projection" and "set_light", not by direct calls, so a new view takes hold when
    // that socket's messages are handled and not when it is posted.
    zvGameObject::UpdateResult CompCameraUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult CompCameraOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    // Cameras, particle effects and spine models have this step; sounds, lights, emitters and
    // models are declared without one, so values they copied from a resource would stay as they
    // were after a reload.
    void CompCameraOnReload(const zvGameObject::ComponentOnReloadParams& params);

    // components/comp_light.cpp
    zvGameObject::CreateResult CompLightNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult CompLightDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult CompLightCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompLightDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult CompLightAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult CompLightUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                               zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult CompLightOnMessage(const zvGameObject::ComponentOnMessageParams& params);

    // components/comp_emitter.cpp
    zvGameObject::CreateResult CompEmitterNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult CompEmitterDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult CompEmitterCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompEmitterDestroy(const zvGameObject::ComponentDestroyParams& params);
    // Emitters have neither an add-to-update nor an update function here, so between creation and
    // destruction this is where such a component gets to run.
    zvGameObject::UpdateResult CompEmitterOnMessage(const zvGameObject::ComponentOnMessageParams& params);


    // ---- particle effects ----

    // What an emitter state callback of a played effect is called with: the component id the play was
    // addressed to, and the Lua function (null once destroyed).
    struct EmitterStateChangedScriptData
    {
        // Kept because the state callback is given an emitter id but no component id, and the Lua
        // function needs to be told which component the play was for.
        zvhash_t                   m_ComponentId;
        // Null is a normal value here, so test it before each call: the record can outlive the Lua
        // function.
        zvScript::LuaCallbackInfo* m_CallbackInfo;
    };

    // The payload of a "play_particle_fx" that carries an emitter state function: the number under
    // which particlefx.play keeps the function. A play of any other size has no function.
    struct PlayParticleFXPayload
    {
        // A number rather than a pointer crosses the message queue, so a play that reaches no
        // component leaves its function in the table, where ScriptParticleFXFinalize finds it. The
        // payload is 8 bytes, and that size is what marks a play with a function; a field added
        // here changes the size that sender and receiver must agree on.
        uint64_t m_CallbackId;
    };

    // resources/res_particlefx.cpp ("particlefxc"; the resource is the zvParticle::HPrototype)
    zvResource::Result ResParticleFXPreload(const zvResource::ResourcePreloadParams& params);
    // No wrapper record is made: the resource pointer is the prototype handle itself, so cast it
    // straight to zvParticle::HPrototype.
    zvResource::Result ResParticleFXCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResParticleFXDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResParticleFXRecreate(const zvResource::ResourceRecreateParams& params);

    // components/comp_particlefx.cpp
    zvGameObject::CreateResult CompParticleFXNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult CompParticleFXDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult CompParticleFXCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompParticleFXDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult CompParticleFXAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult CompParticleFXUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                    zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult CompParticleFXRender(const zvGameObject::ComponentsRenderParams& params);
    // A play message of sizeof(PlayParticleFXPayload), 8 bytes, is taken as carrying an id.
    // TakeParticleFXCallback then moves the function out of the table, so an id works once: a
    // second take with it returns false.
    zvGameObject::UpdateResult CompParticleFXOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    void                       CompParticleFXOnReload(const zvGameObject::ComponentOnReloadParams& params);

    // scripts/script_particlefx.cpp
    void ScriptParticleFXRegister(const ScriptLibContext& context);
    // Destroys the functions of plays that no component took.
    void ScriptParticleFXFinalize(const ScriptLibContext& context);
    // Moves the function kept under `id` out of the table; false when there is none.
    bool TakeParticleFXCallback(uint64_t id, EmitterStateChangedScriptData* out_data);
    // The emitter state callback of a play with a function (user data: a malloc'd script data record),
    // and its release when the particle instance goes.
    void ParticleFXEmitterStateChanged(uint32_t num_awake_emitters, zvhash_t emitter_id,
                                       zvParticle::EmitterState state, void* user_data);
    // The record came from malloc, so it must be released with free and not delete, and
    // ParticleFXEmitterStateChanged must not be called with the same user_data afterwards.
    void ParticleFXEmitterStateDestroy(void* user_data);

    // The particle effect component's flipbook lookup (texture sets), which GUI particle nodes share.
    zvParticle::FetchAnimationResult ParticleFXFetchAnimationCallback(void* tile_source, zvhash_t animation,
                                                                      zvParticle::AnimationData* out_data);

    // scripts/script_sound.cpp
    void ScriptSoundRegister(const ScriptLibContext& context);
    void ScriptSoundOnWindowFocus(bool focus);

    // ---- models and spine models ----

    // components/comp_model.cpp
    zvGameObject::CreateResult CompModelNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult CompModelDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult CompModelCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompModelDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult CompModelAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult CompModelUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                               zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult CompModelRender(const zvGameObject::ComponentsRenderParams& params);
    zvGameObject::UpdateResult CompModelOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    zvGameObject::PropertyResult CompModelGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                      zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult CompModelSetProperty(const zvGameObject::ComponentSetPropertyParams& params);

    // scripts/script_model.cpp
    void ScriptModelRegister(const ScriptLibContext& context);

    // components/comp_spine_model.cpp
    zvGameObject::CreateResult CompSpineModelNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult CompSpineModelDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    // Room in the world comes from SpineModelContext::m_MaxSpineModelCount; GuiContext has its own
    // m_MaxSpineCount, so raising one leaves the other as it was.
    zvGameObject::CreateResult CompSpineModelCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompSpineModelDestroy(const zvGameObject::ComponentDestroyParams& params);
    // Creation and joining the update are separate steps, so a component that CompSpineModelCreate
    // has made may exist for a while without being updated.
    zvGameObject::CreateResult CompSpineModelAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult CompSpineModelUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                    zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult CompSpineModelRender(const zvGameObject::ComponentsRenderParams& params);
    zvGameObject::UpdateResult CompSpineModelOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    void                       CompSpineModelOnReload(const zvGameObject::ComponentOnReloadParams& params);
    zvGameObject::PropertyResult CompSpineModelGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                           zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult CompSpineModelSetProperty(const zvGameObject::ComponentSetPropertyParams& params);

    // scripts/script_spine.cpp
    void ScriptSpineModelRegister(const ScriptLibContext& context);
}

#endif
