// Registration of the game's resource and component types, the context records' defaults, the game
// Lua modules and the window-event forwarders.
#include <string.h>

#include "gamesys/components/comp_label.h"
#include "gamesys/components/comp_sprite.h"
#include "gamesys/gamesys_private.h"
#include "render/render.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    const char* const PHYSICS_MAX_COLLISIONS_KEY = "physics.max_collisions";
    const char* const PHYSICS_MAX_CONTACTS_KEY = "physics.max_contacts";
    const char* const COLLECTION_PROXY_MAX_COUNT_KEY = "collection_proxy.max_count";
    const char* const FACTORY_MAX_COUNT_KEY = "factory.max_count";
    const char* const COLLECTION_FACTORY_MAX_COUNT_KEY = "collectionfactory.max_count";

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

    GuiContext::GuiContext()
    : m_RenderContext(0), m_GuiContext(0), m_ScriptContext(0), m_MaxGuiComponents(64), m_MaxParticleFXCount(0),
      m_MaxParticleCount(0), m_MaxSpineCount(0)
    {
        m_Worlds.SetCapacity(128);
    }

    zvResource::Result RegisterResourceTypes(zvResource::HFactory factory, zvRender::HRenderContext render_context,
                                             GuiContext* gui_context, zvInput::HContext input_context,
                                             PhysicsContext* physics_context)
    {
        (void)gui_context;
        (void)physics_context;
        zvGraphics::HContext graphics_context = render_context ? zvRender::GetGraphicsContext(render_context) : 0;
        zvResource::Result r;
#define ZV_REGISTER(ext, context, preload, create, postcreate, destroy, recreate)                              \
        r = zvResource::RegisterType(factory, ext, context, preload, create, postcreate, destroy, recreate);  \
        if (r != zvResource::RESULT_OK)                                                                        \
            return r;

        // The table's order; the types of the parts not built yet take their rows as they arrive:
        // collectionproxyc, collisionobjectc, convexshapec, emitterc, particlefxc.
        ZV_REGISTER("texturec", render_context ? zvRender::GetGraphicsContext(render_context) : 0, ResTexturePreload,
                    ResTextureCreate, ResTexturePostCreate, ResTextureDestroy, ResTextureRecreate);
        ZV_REGISTER("vpc", graphics_context, ResVertexProgramPreload, ResVertexProgramCreate, 0, ResVertexProgramDestroy,
                    ResVertexProgramRecreate);
        ZV_REGISTER("fpc", graphics_context, ResFragmentProgramPreload, ResFragmentProgramCreate, 0,
                    ResFragmentProgramDestroy, ResFragmentProgramRecreate);
        ZV_REGISTER("fontc", render_context, ResFontMapPreload, ResFontMapCreate, 0, ResFontMapDestroy, ResFontMapRecreate);
        // Then: bufferc, meshc, modelc.
        ZV_REGISTER("materialc", render_context, ResMaterialPreload, ResMaterialCreate, 0, ResMaterialDestroy,
                    ResMaterialRecreate);
        // Then: guic, gui_scriptc, wavc, oggc, soundc, camerac.
        ZV_REGISTER("input_bindingc", input_context, 0, ResInputBindingCreate, 0, ResInputBindingDestroy,
                    ResInputBindingRecreate);
        ZV_REGISTER("gamepadsc", 0, 0, ResGamepadMapCreate, 0, ResGamepadMapDestroy, ResGamepadMapRecreate);
        // Then: factoryc, collectionfactoryc.
        ZV_REGISTER("labelc", 0, ResLabelPreload, ResLabelCreate, 0, ResLabelDestroy, ResLabelRecreate);
        // Then: lightc, render_scriptc, renderc.
        ZV_REGISTER("spritec", 0, ResSpritePreload, ResSpriteCreate, 0, ResSpriteDestroy, ResSpriteRecreate);
        ZV_REGISTER("texturesetc", physics_context, ResTextureSetPreload, ResTextureSetCreate, 0,
                    ResTextureSetDestroy, ResTextureSetRecreate);
        // Then: tilemapc, animationsetc, meshsetc, skeletonc, rigscenec, spinemodelc.
        ZV_REGISTER("display_profilesc", render_context, 0, ResDisplayProfilesCreate, 0, ResDisplayProfilesDestroy,
                    ResDisplayProfilesRecreate);
#undef ZV_REGISTER
        return zvResource::RESULT_OK;
    }

    zvGameObject::Result RegisterComponentTypes(zvResource::HFactory factory, zvGameObject::HRegister reg,
                                                zvRender::HRenderContext, PhysicsContext*, ParticleFXContext*,
                                                GuiContext*, SpriteContext* sprite_context, CollectionProxyContext*,
                                                FactoryContext*, CollectionFactoryContext*, SpineModelContext*,
                                                ModelContext*, MeshContext*, LabelContext* label_context, TilemapContext*,
                                                SoundContext*)
    {
        // Each type registers here, in the table's order, with its context record, as it arrives.
        zvGameObject::Result r;
#define ZV_COMPONENT(ext, context, prio, reads_transforms, ...)                                                \
        {                                                                                                      \
            zvGameObject::ComponentType type;                                                                  \
            if (zvResource::GetTypeFromExtension(factory, ext, &type.m_ResourceType) != zvResource::RESULT_OK) \
                return zvGameObject::RESULT_UNKNOWN_ERROR;                                                     \
            type.m_Name = ext;                                                                                 \
            type.m_Context = context;                                                                          \
            __VA_ARGS__                                                                                        \
            type.m_InstanceHasUserData = 1;                                                                    \
            type.m_ReadsTransforms = reads_transforms;                                                         \
            type.m_UpdateOrderPrio = prio;                                                                     \
            r = zvGameObject::RegisterComponentType(reg, type);                                                \
            if (r != zvGameObject::RESULT_OK)                                                                  \
                return r;                                                                                      \
        }
        ZV_COMPONENT("spritec", sprite_context, 1100, 1,
                     type.m_NewWorldFunction = CompSpriteNewWorld; type.m_DeleteWorldFunction = CompSpriteDeleteWorld;
                     type.m_CreateFunction = CompSpriteCreate; type.m_DestroyFunction = CompSpriteDestroy;
                     type.m_AddToUpdateFunction = CompSpriteAddToUpdate; type.m_UpdateFunction = CompSpriteUpdate;
                     type.m_RenderFunction = CompSpriteRender; type.m_OnMessageFunction = CompSpriteOnMessage;
                     type.m_OnReloadFunction = CompSpriteOnReload; type.m_GetPropertyFunction = CompSpriteGetProperty;
                     type.m_SetPropertyFunction = CompSpriteSetProperty;)
        ZV_COMPONENT("labelc", label_context, 1400, 1,
                     type.m_NewWorldFunction = CompLabelNewWorld; type.m_DeleteWorldFunction = CompLabelDeleteWorld;
                     type.m_CreateFunction = CompLabelCreate; type.m_DestroyFunction = CompLabelDestroy;
                     type.m_AddToUpdateFunction = CompLabelAddToUpdate; type.m_GetFunction = CompLabelGetComponent;
                     type.m_UpdateFunction = CompLabelUpdate; type.m_RenderFunction = CompLabelRender;
                     type.m_OnMessageFunction = CompLabelOnMessage; type.m_OnReloadFunction = CompLabelOnReload;
                     type.m_GetPropertyFunction = CompLabelGetProperty;
                     type.m_SetPropertyFunction = CompLabelSetProperty;)
#undef ZV_COMPONENT
        return zvGameObject::RESULT_OK;
    }

    bool InitializeScriptLibs(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        int top = lua_gettop(L);
        // The other game modules (sprite, sound, physics, factory, ...) open here as they are built.
        ScriptLabelRegister(context);
        ScriptSpriteRegister(context);
        ScriptWindowRegister(context);
        if (lua_gettop(L) != top)
        {
            ZV_LOG_ERROR("The game Lua modules left the stack unbalanced");
            lua_settop(L, top);
            return false;
        }
        return true;
    }

    void FinalizeScriptLibs(const ScriptLibContext& context)
    {
        ScriptWindowFinalize(context);
    }

    zvGameObject::HInstance CheckGoInstance(lua_State* L)
    {
        zvGameObject::HInstance instance = zvGameObject::GetInstanceFromLua(L);
        // GUI scripts find their scene's owner here once GUI scenes exist.
        if (!instance)
            luaL_error(L, "no instance could be found in the current script environment");
        return instance;
    }

    void OnWindowFocus(bool focus)
    {
        ScriptWindowOnWindowFocus(focus);
    }

    void OnWindowIconify(bool iconify)
    {
        ScriptWindowOnWindowIconify(iconify);
    }

    void OnWindowResized(int width, int height)
    {
        ScriptWindowOnWindowResized(width, height);
    }

    void OnWindowCreated(int width, int height)
    {
        ScriptWindowOnWindowCreated(width, height);
    }
}
