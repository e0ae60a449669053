// Registration of the game's resource and component types, the context records' defaults, the game
// Lua modules and the window-event forwarders.
#include <string.h>

#include "gamesys/gamesys_physics.h"
#include "gamesys/components/comp_gui.h"
#include "gamesys/components/comp_label.h"
#include "gamesys/components/comp_mesh.h"
#include "gamesys/components/comp_sprite.h"
#include "gamesys/components/comp_tilegrid.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/components/comp_spawn.h"
#include "gamesys/resources/res_buffer.h"
#include "gamesys/resources/res_model.h"
#include "gamesys/resources/res_rig.h"
#include "gamesys/resources/res_spine_model.h"
#include "render/render.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // Connects the engine's parts to the resource factory, the game object register and Lua.
    // Resource types are registered first, because the component rows look up their resource type
    // by file extension and fail when it is unknown. The context records handed to both steps
    // start out with the defaults set here, and their pointers are passed on as each type's
    // context. Once the Lua modules are open, scripts reach their game object through
    // CheckGoInstance, and window events are passed on to the modules that handle them.
    const char* const PHYSICS_MAX_COLLISIONS_KEY = "physics.max_collisions";
    const char* const PHYSICS_MAX_CONTACTS_KEY = "physics.max_contacts";
    const char* const COLLECTION_PROXY_MAX_COUNT_KEY = "collection_proxy.max_count";
    const char* const FACTORY_MAX_COUNT_KEY = "factory.max_count";
    // Spelled without the underscore that collection_proxy has above; the text must be kept
    // exactly, since the other spelling would be a different key.
    const char* const COLLECTION_FACTORY_MAX_COUNT_KEY = "collectionfactory.max_count";

    // The memset runs after the members' own constructors, so this way of clearing suits only
    // records made of plain data. Adding a member with a constructor of its own to one of these
    // records means switching to an initialiser list, as GuiContext does.
    ParticleFXContext::ParticleFXContext() { memset(this, 0, sizeof(*this)); }
    SpriteContext::SpriteContext() { memset(this, 0, sizeof(*this)); }
    CollectionProxyContext::CollectionProxyContext() { memset(this, 0, sizeof(*this)); }
    FactoryContext::FactoryContext() { memset(this, 0, sizeof(*this)); }
    CollectionFactoryContext::CollectionFactoryContext() { memset(this, 0, sizeof(*this)); }
    SpineModelContext::SpineModelContext() { memset(this, 0, sizeof(*this)); }
    ModelContext::ModelContext() { memset(this, 0, sizeof(*this)); }
    MeshContext::MeshContext() { memset(this, 0, sizeof(*this)); }
    LabelContext::LabelContext() { memset(this, 0, sizeof(*this)); }
    TilemapContext::TilemapContext() { memset(this, 0, sizeof(*this)); }
    SoundContext::SoundContext() { memset(this, 0, sizeof(*this)); }
    ScriptLibContext::ScriptLibContext() { memset(this, 0, sizeof(*this)); }

    // Members are set one by one rather than with memset, because m_Worlds is a container whose
    // constructed state must not be overwritten. Only the component limit starts above zero; the
    // particle and spine limits stay 0 until someone sets them.
    GuiContext::GuiContext()
    : m_RenderContext(0), m_GuiContext(0), m_ScriptContext(0), m_MaxGuiComponents(64), m_MaxParticleFXCount(0),
      m_MaxParticleCount(0), m_MaxSpineCount(0), m_NextSortOrder(0)
    {
        // Reserves room for 128 worlds up front, while the container is still empty.
        m_Worlds.SetCapacity(128);
    }

    // Registers one row per file extension and returns the first error. Rows registered before the
    // failure stay in the factory, so a failed call leaves it partly filled. The context given in
    // a row is a pointer handed to the factory, so the record behind it has to outlive the
    // factory's use of the type.
    zvResource::Result RegisterResourceTypes(zvResource::HFactory factory, zvRender::HRenderContext render_context,
                                             GuiContext* gui_context, zvInput::HContext input_context,
                                             PhysicsContext* physics_context)
    {
        (void)physics_context;
        // Without a render context the graphics context is 0 too, and the rows below are still
        // registered with that null context.
        zvGraphics::HContext graphics_context = render_context ? zvRender::GetGraphicsContext(render_context) : 0;
        zvResource::Result r;
// The arguments after the context are the callbacks in a fixed order: preload, create,
// post-create, destroy, recreate. A 0 marks a step the type does not have, so a misplaced 0 shifts
// the callbacks into the wrong steps. The macro assigns the local r and returns from the enclosing
// function on an error, so it works only inside a function that returns zvResource::Result.
#define ZV_REGISTER(ext, context, preload, create, postcreate, destroy, recreate)                              \
        r = zvResource::RegisterType(factory, ext, context, preload, create, postcreate, destroy, recreate);  \
        if (r != zvResource::RESULT_OK)                                                                        \
            return r;

        // The table's order; the types of the parts not built yet take their rows as they arrive:
        ZV_REGISTER("collectionproxyc", 0, 0, ResCollectionProxyCreate, 0, ResCollectionProxyDestroy,
                    ResCollectionProxyRecreate);
        // Collision objects, convex shapes, texture sets and tile maps all receive the same
        // physics context.
        ZV_REGISTER("collisionobjectc", physics_context, 0, ResCollisionObjectCreate, 0, ResCollisionObjectDestroy,
                    ResCollisionObjectRecreate);
        ZV_REGISTER("convexshapec", physics_context, 0, ResConvexShapeCreate, 0, ResConvexShapeDestroy,
                    ResConvexShapeRecreate);
        ZV_REGISTER("emitterc", 0, 0, ResEmitterCreate, 0, ResEmitterDestroy, ResEmitterRecreate);
        ZV_REGISTER("particlefxc", 0, ResParticleFXPreload, ResParticleFXCreate, 0, ResParticleFXDestroy,
                    ResParticleFXRecreate);
        // The only row with a post-create step, so its loading is split over three callbacks:
        // preload, create and post-create.
        ZV_REGISTER("texturec", graphics_context, ResTexturePreload, ResTextureCreate, ResTexturePostCreate,
                    ResTextureDestroy, ResTextureRecreate);
        ZV_REGISTER("vpc", graphics_context, ResVertexProgramPreload, ResVertexProgramCreate, 0, ResVertexProgramDestroy,
                    ResVertexProgramRecreate);
        ZV_REGISTER("fpc", graphics_context, ResFragmentProgramPreload, ResFragmentProgramCreate, 0,
                    ResFragmentProgramDestroy, ResFragmentProgramRecreate);
        // Takes the render context, unlike the shader, buffer, mesh and model rows around it,
        // which take the graphics context. Each callback gets its context untyped, so giving a row
        // the other kind would compile and go wrong only at run time.
        ZV_REGISTER("fontc", render_context, ResFontMapPreload, ResFontMapCreate, 0, ResFontMapDestroy, ResFontMapRecreate);
        ZV_REGISTER("bufferc", graphics_context, ResBufferPreload, ResBufferCreate, 0, ResBufferDestroy, ResBufferRecreate);
        ZV_REGISTER("meshc", graphics_context, ResMeshPreload, ResMeshCreate, 0, ResMeshDestroy, ResMeshRecreate);
        ZV_REGISTER("modelc", graphics_context, ResModelPreload, ResModelCreate, 0, ResModelDestroy, ResModelRecreate);
        ZV_REGISTER("materialc", render_context, ResMaterialPreload, ResMaterialCreate, 0, ResMaterialDestroy,
                    ResMaterialRecreate);
        // Scenes and their scripts share one GuiContext, the same type of record that the gui
        // component row receives as its context.
        ZV_REGISTER("guic", gui_context, ResPreloadSceneDesc, ResCreateSceneDesc, 0, ResDestroySceneDesc,
                    ResRecreateSceneDesc);
        ZV_REGISTER("gui_scriptc", gui_context, ResPreloadGuiScript, ResCreateGuiScript, 0, ResDestroyGuiScript,
                    ResRecreateGuiScript);
        // Both sound formats use the same callbacks with no context, so nothing in the
        // registration tells them apart except the extension. The soundc row below is a separate
        // type with its own callbacks and a preload step.
        ZV_REGISTER("wavc", 0, 0, ResSoundDataCreate, 0, ResSoundDataDestroy, ResSoundDataRecreate);
        ZV_REGISTER("oggc", 0, 0, ResSoundDataCreate, 0, ResSoundDataDestroy, ResSoundDataRecreate);
        ZV_REGISTER("soundc", 0, ResSoundPreload, ResSoundCreate, 0, ResSoundDestroy, ResSoundRecreate);
        ZV_REGISTER("camerac", 0, 0, ResCameraCreate, 0, ResCameraDestroy, ResCameraRecreate);
        // The only row that uses the input context; the gamepad map below is registered without
        // one.
        ZV_REGISTER("input_bindingc", input_context, 0, ResInputBindingCreate, 0, ResInputBindingDestroy,
                    ResInputBindingRecreate);
        ZV_REGISTER("gamepadsc", 0, 0, ResGamepadMapCreate, 0, ResGamepadMapDestroy, ResGamepadMapRecreate);
        ZV_REGISTER("factoryc", 0, ResFactoryPreload, ResFactoryCreate, 0, ResFactoryDestroy, ResFactoryRecreate);
        ZV_REGISTER("collectionfactoryc", 0, ResCollectionFactoryPreload, ResCollectionFactoryCreate, 0,
                    ResCollectionFactoryDestroy, ResCollectionFactoryRecreate);
        ZV_REGISTER("labelc", 0, ResLabelPreload, ResLabelCreate, 0, ResLabelDestroy, ResLabelRecreate);
        ZV_REGISTER("lightc", 0, 0, ResLightCreate, 0, ResLightDestroy, ResLightRecreate);
        ZV_REGISTER("render_scriptc", render_context, 0, ResRenderScriptCreate, 0, ResRenderScriptDestroy,
                    ResRenderScriptRecreate);
        ZV_REGISTER("renderc", render_context, 0, ResRenderPrototypeCreate, 0, ResRenderPrototypeDestroy,
                    ResRenderPrototypeRecreate);
        // The resource has no context here; the sprite context goes to the component type of the
        // same extension instead. Labels follow the same pattern.
        ZV_REGISTER("spritec", 0, ResSpritePreload, ResSpriteCreate, 0, ResSpriteDestroy, ResSpriteRecreate);
        ZV_REGISTER("texturesetc", physics_context, ResTextureSetPreload, ResTextureSetCreate, 0,
                    ResTextureSetDestroy, ResTextureSetRecreate);
        ZV_REGISTER("tilemapc", physics_context, ResTileGridPreload, ResTileGridCreate, 0, ResTileGridDestroy,
                    ResTileGridRecreate);
        ZV_REGISTER("animationsetc", 0, ResAnimationSetPreload, ResAnimationSetCreate, 0, ResAnimationSetDestroy,
                    ResAnimationSetRecreate);
        ZV_REGISTER("meshsetc", 0, ResMeshSetPreload, ResMeshSetCreate, 0, ResMeshSetDestroy, ResMeshSetRecreate);
        ZV_REGISTER("skeletonc", 0, ResSkeletonPreload, ResSkeletonCreate, 0, ResSkeletonDestroy, ResSkeletonRecreate);
        ZV_REGISTER("rigscenec", 0, ResRigScenePreload, ResRigSceneCreate, 0, ResRigSceneDestroy, ResRigSceneRecreate);
        // The extension comes from a shared constant because the component row must find this type
        // under exactly the same name.
        ZV_REGISTER(SPINE_MODEL_EXT, 0, ResSpineModelPreload, ResSpineModelCreate, 0, ResSpineModelDestroy,
                    ResSpineModelRecreate);
        ZV_REGISTER("display_profilesc", render_context, 0, ResDisplayProfilesCreate, 0, ResDisplayProfilesDestroy,
                    ResDisplayProfilesRecreate);
#undef ZV_REGISTER
        // Reached only when every row above was accepted.
        return zvResource::RESULT_OK;
    }

    // Registers the component types with the game object register, each bound to the resource type
    // of the same extension. RegisterResourceTypes must have run on this factory first: an
    // extension the factory does not know ends the call with RESULT_UNKNOWN_ERROR. As with the
    // resources, the first error returns at once and leaves the earlier types registered.
    zvGameObject::Result RegisterComponentTypes(zvResource::HFactory factory, zvGameObject::HRegister reg,
                                                zvRender::HRenderContext render_context, PhysicsContext* physics_context,
                                                ParticleFXContext* particlefx_context, GuiContext* gui_context, SpriteContext* sprite_context,
                                                CollectionProxyContext* collection_proxy_context,
                                                FactoryContext* factory_context,
                                                CollectionFactoryContext* collection_factory_context,
                                                SpineModelContext* spine_model_context, ModelContext* model_context,
                                                MeshContext* mesh_context, LabelContext* label_context,
                                                TilemapContext* tilemap_context, SoundContext* sound_context)
    {
        // Shared by the rows and by the calls that register a component through its own function.
        zvGameObject::Result r;
        // One row per type: a fresh type record with its resource type, name, context, callbacks, flags
        // and update priority; `fill` sets the callbacks beyond the four every type has.
#define ZV_COMPONENT(ext, context, prio, reads_transforms, type_word, fill)                                           {                                                                                                                 zvGameObject::ComponentType type;                                                                             zvResource::ResourceType resource_type;                                                                       if (zvResource::GetTypeFromExtension(factory, ext, &resource_type) != zvResource::RESULT_OK)                       return zvGameObject::RESULT_UNKNOWN_ERROR;                                                                type.m_ResourceType = resource_type;                                                                          type.m_Name = ext;                                                                                            type.m_Context = context;                                                                                     type.m_NewWorldFunction = Comp##type_word##NewWorld;                                                          type.m_DeleteWorldFunction = Comp##type_word##DeleteWorld;                                                    type.m_CreateFunction = Comp##type_word##Create;                                                              type.m_DestroyFunction = Comp##type_word##Destroy;                                                            fill                                                                                                          type.m_InstanceHasUserData = 1;                                                                               type.m_ReadsTransforms = reads_transforms;                                                                    type.m_UpdateOrderPrio = prio;                                                                                r = zvGameObject::RegisterComponentType(reg, type);                                                           if (r != zvGameObject::RESULT_OK)                                                                                 return r;                                                                                             }

        // The table's order; the types of the parts not built yet take their rows as they arrive.
        r = RegisterCollectionProxyComponent(reg, factory, collection_proxy_context);
        // Collection proxies are registered by their own function rather than a row, so the result
        // that the macro would check has to be checked by hand. The two factory types further down
        // work the same way.
        if (r != zvGameObject::RESULT_OK)
            return r;
        // The type word is pasted into the names of the four required callbacks: Gui gives
        // CompGuiNewWorld, CompGuiDeleteWorld, CompGuiCreate and CompGuiDestroy, and all four must
        // exist. The remaining callbacks come as one macro argument, so they are separated by
        // semicolons; a comma outside parentheses would split the argument. The number is the
        // update priority and the flag after it is m_ReadsTransforms. Priorities rise from row to
        // row, from 300 here to 1400 for labels, so a new type's number decides its place in the
        // update order.
        ZV_COMPONENT("guic", gui_context, 300, 0, Gui,
                     type.m_InitFunction = CompGuiInit; type.m_FinalFunction = CompGuiFinal;
                     type.m_AddToUpdateFunction = CompGuiAddToUpdate; type.m_UpdateFunction = CompGuiUpdate;
                     type.m_RenderFunction = CompGuiRender; type.m_PostUpdateFunction = CompGuiPostUpdate;
                     type.m_OnMessageFunction = CompGuiOnMessage;
                     type.m_OnInputFunction = CompGuiOnInput; type.m_OnReloadFunction = CompGuiOnReload;
                     type.m_GetPropertyFunction = CompGuiGetProperty; type.m_SetPropertyFunction = CompGuiSetProperty;
                     type.m_IterChildren = CompGuiIterChildren; type.m_IterProperties = CompGuiIterProperties;)
        ZV_COMPONENT("collisionobjectc", physics_context, 400, 1, CollisionObject,
                     type.m_FinalFunction = CompCollisionObjectFinal;
                     type.m_AddToUpdateFunction = CompCollisionObjectAddToUpdate;
                     type.m_UpdateFunction = CompCollisionObjectUpdate;
                     type.m_PostUpdateFunction = CompCollisionObjectPostUpdate;
                     type.m_OnMessageFunction = CompCollisionObjectOnMessage;
                     type.m_OnReloadFunction = CompCollisionObjectOnReload;
                     type.m_GetPropertyFunction = CompCollisionObjectGetProperty;
                     type.m_SetPropertyFunction = CompCollisionObjectSetProperty;)
        ZV_COMPONENT("camerac", render_context, 500, 1, Camera,
                     type.m_AddToUpdateFunction = CompCameraAddToUpdate; type.m_UpdateFunction = CompCameraUpdate;
                     type.m_OnMessageFunction = CompCameraOnMessage; type.m_OnReloadFunction = CompCameraOnReload;)
        ZV_COMPONENT("soundc", sound_context, 600, 0, Sound,
                     type.m_AddToUpdateFunction = CompSoundAddToUpdate; type.m_UpdateFunction = CompSoundUpdate;
                     type.m_OnMessageFunction = CompSoundOnMessage; type.m_GetPropertyFunction = CompSoundGetProperty;
                     type.m_SetPropertyFunction = CompSoundSetProperty;)
        ZV_COMPONENT("modelc", model_context, 700, 0, Model,
                     type.m_AddToUpdateFunction = CompModelAddToUpdate; type.m_UpdateFunction = CompModelUpdate;
                     type.m_RenderFunction = CompModelRender; type.m_OnMessageFunction = CompModelOnMessage;
                     type.m_GetPropertyFunction = CompModelGetProperty;
                     type.m_SetPropertyFunction = CompModelSetProperty;)
        ZV_COMPONENT("meshc", mesh_context, 725, 1, Mesh,
                     type.m_AddToUpdateFunction = CompMeshAddToUpdate; type.m_UpdateFunction = CompMeshUpdate;
                     type.m_RenderFunction = CompMeshRender; type.m_OnMessageFunction = CompMeshOnMessage;
                     type.m_GetPropertyFunction = CompMeshGetProperty;
                     type.m_SetPropertyFunction = CompMeshSetProperty;)
        ZV_COMPONENT("emitterc", 0, 750, 0, Emitter, type.m_OnMessageFunction = CompEmitterOnMessage;)
        ZV_COMPONENT("particlefxc", particlefx_context, 800, 1, ParticleFX,
                     type.m_AddToUpdateFunction = CompParticleFXAddToUpdate; type.m_UpdateFunction = CompParticleFXUpdate;
                     type.m_RenderFunction = CompParticleFXRender; type.m_OnMessageFunction = CompParticleFXOnMessage;
                     type.m_OnReloadFunction = CompParticleFXOnReload;)
        r = RegisterFactoryComponent(reg, factory, factory_context);
        // Checked before the next call, which assigns r again and would otherwise hide this error.
        if (r != zvGameObject::RESULT_OK)
            return r;
        r = RegisterCollectionFactoryComponent(reg, factory, collection_factory_context);
        if (r != zvGameObject::RESULT_OK)
            return r;
        // Lights take the render context and have an update callback but no render callback, as
        // cameras do. They also set no property or reload callbacks, so those members keep
        // whatever the fresh type record starts with.
        ZV_COMPONENT("lightc", render_context, 1000, 1, Light,
                     type.m_AddToUpdateFunction = CompLightAddToUpdate; type.m_UpdateFunction = CompLightUpdate;
                     type.m_OnMessageFunction = CompLightOnMessage;)
        ZV_COMPONENT("spritec", sprite_context, 1100, 1, Sprite,
                     type.m_AddToUpdateFunction = CompSpriteAddToUpdate; type.m_UpdateFunction = CompSpriteUpdate;
                     type.m_RenderFunction = CompSpriteRender; type.m_OnMessageFunction = CompSpriteOnMessage;
                     type.m_OnReloadFunction = CompSpriteOnReload; type.m_GetPropertyFunction = CompSpriteGetProperty;
                     type.m_SetPropertyFunction = CompSpriteSetProperty;)
        ZV_COMPONENT("tilemapc", tilemap_context, 1200, 1, TileGrid,
                     type.m_AddToUpdateFunction = CompTileGridAddToUpdate; type.m_UpdateFunction = CompTileGridUpdate;
                     type.m_RenderFunction = CompTileGridRender; type.m_OnMessageFunction = CompTileGridOnMessage;
                     type.m_OnReloadFunction = CompTileGridOnReload;
                     type.m_GetPropertyFunction = CompTileGridGetProperty;
                     type.m_SetPropertyFunction = CompTileGridSetProperty;)
        ZV_COMPONENT(SPINE_MODEL_EXT, spine_model_context, 1300, 0, SpineModel,
                     type.m_AddToUpdateFunction = CompSpineModelAddToUpdate;
                     type.m_UpdateFunction = CompSpineModelUpdate; type.m_RenderFunction = CompSpineModelRender;
                     type.m_OnMessageFunction = CompSpineModelOnMessage;
                     type.m_OnReloadFunction = CompSpineModelOnReload;
                     type.m_GetPropertyFunction = CompSpineModelGetProperty;
                     type.m_SetPropertyFunction = CompSpineModelSetProperty;)
        ZV_COMPONENT("labelc", label_context, 1400, 1, Label,
                     type.m_AddToUpdateFunction = CompLabelAddToUpdate; type.m_GetFunction = CompLabelGetComponent;
                     type.m_UpdateFunction = CompLabelUpdate; type.m_RenderFunction = CompLabelRender;
                     type.m_OnMessageFunction = CompLabelOnMessage; type.m_OnReloadFunction = CompLabelOnReload;
                     type.m_GetPropertyFunction = CompLabelGetProperty;
                     type.m_SetPropertyFunction = CompLabelSetProperty;)
#undef ZV_COMPONENT
        return zvGameObject::RESULT_OK;
    }

    // Opens the game modules in the Lua state held by the context and checks that together they
    // left the Lua stack as they found it. The same context is handed to every module, so its
    // fields must be filled in before this call.
    bool InitializeScriptLibs(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        // The height is compared rather than assumed to be 0, so the caller may already have
        // values on the stack.
        int top = lua_gettop(L);
        // The other game modules (sprite, physics, factory, ...) open here as they are built.
        ScriptBufferRegister(context);
        ScriptPhysicsRegister(context);
        ScriptParticleFXRegister(context);
        ScriptSoundRegister(context);
        ScriptSpineModelRegister(context);
        ScriptResourceRegister(context);
        ScriptModelRegister(context);
        ScriptLabelRegister(context);
        ScriptSpriteRegister(context);
        ScriptTileMapRegister(context);
        ScriptWindowRegister(context);
        ScriptFactoryRegister(context);
        ScriptCollectionFactoryRegister(context);
        ScriptCollectionProxyRegister(context);
        // One check covers all the modules, so a failure does not say which one was at fault, and
        // a surplus in one can hide a shortage in another. If the stack held 3 values and a module
        // left its table behind, the height is now 4.
        if (lua_gettop(L) != top)
        {
            ZV_LOG_ERROR("The game Lua modules left the stack unbalanced");
            // Brings the stack back to the caller's height, dropping surplus values or filling
            // with nil if too many were popped. The modules stay registered even though false is
            // returned.
            lua_settop(L, top);
            return false;
        }
        return true;
    }

    // Only four of the modules opened above have something to finalise here; the other ten get no
    // call. The context is the same kind that opened them, so its contents must still be valid at
    // this point.
    void FinalizeScriptLibs(const ScriptLibContext& context)
    {
        ScriptResourceFinalize(context);
        ScriptPhysicsFinalize(context);
        ScriptParticleFXFinalize(context);
        ScriptWindowFinalize(context);
    }

    // Finds the game object a script call acts for, and never returns null to the caller. The
    // current script is first taken as a game object script, then as a gui script.
    zvGameObject::HInstance CheckGoInstance(lua_State* L)
    {
        zvGameObject::HInstance instance = zvGameObject::GetInstanceFromLua(L);
        if (!instance)
        {
            // A gui script acts for the game object that owns its scene's component.
            zvGui::HScene scene = zvGui::GetSceneFromLua(L);
            // Outside a gui script there is no scene, and the callback is asked only when one
            // exists. Its result is the owner in the form of user data, hence the cast.
            if (scene)
                instance = (zvGameObject::HInstance)GuiGetUserDataCallback(scene);
        }
        // Covers both failures: a script that is neither kind, and a gui scene whose user data is
        // 0.
        if (!instance)
            luaL_error(L, "no instance could be found in the current script environment");
        // luaL_error does not return; it jumps out to the nearest protected Lua call. This line is
        // therefore reached only with a valid instance, and callers need no null check. They
        // should not hold anything that needs releasing when they call this, since the jump can
        // skip their cleanup.
        return instance;
    }

    // Focus is the one event that two modules handle: sound is told first, then the window module.
    // The other events below go to the window module alone.
    void OnWindowFocus(bool focus)
    {
        ScriptSoundOnWindowFocus(focus);
        ScriptWindowOnWindowFocus(focus);
    }

    // The flag is passed on as it is: true when the window is minimised, false when it is
    // restored.
    void OnWindowIconify(bool iconify)
    {
        ScriptWindowOnWindowIconify(iconify);
    }

    // The new size goes to the window module unchanged; no limit or zero check is applied on the
    // way.
    void OnWindowResized(int width, int height)
    {
        ScriptWindowOnWindowResized(width, height);
    }

    // Kept apart from the resize event, so the window module can tell a new window from a change
    // in size.
    void OnWindowCreated(int width, int height)
    {
        ScriptWindowOnWindowCreated(width, height);
    }
}
