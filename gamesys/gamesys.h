// The game systems: the game's resource types, component types and Lua modules, plugged into the
// engine. The engine owns one of each context record below, fills them from the project file, and hands
// their addresses to the registration functions; each component type receives its record as its
// context and sizes its worlds from it.
//
// Lifecycle, in call order (main thread): fill the context records -> RegisterResourceTypes (factory)
// -> RegisterComponentTypes (register) -> InitializeScriptLibs in every game Lua state -> the window
// forwarders as the engine's window callbacks fire -> FinalizeScriptLibs -> the register and the
// factory go away.
//
// This build registers the types of the parts that exist: the vertex and fragment program, material,
// font, input binding, gamepad map, display profile, render script and render prototype resources, the
// component types built so far and the window Lua module; the others join the tables at their places
// as they are built.
#ifndef GAMESYS_GAMESYS_H
#define GAMESYS_GAMESYS_H

#include <stdint.h>

#include "resource/resource.h"
#include "zvsdk/gameobject/gameobject.h"
#include "zvsdk/zvlib/array.h"

struct lua_State;
namespace zvRender
{
    typedef struct RenderContext*        HRenderContext;
    typedef struct Material*             HMaterial;
    typedef struct RenderScript*         HRenderScript;
    typedef struct RenderScriptInstance* HRenderScriptInstance;
}
namespace zvInput { typedef struct Context* HContext; }
namespace zvPhysics { typedef struct Context2D* HContext2D; typedef struct Context3D* HContext3D; }
namespace zvGui { typedef struct Context* HContext; typedef struct Scene* HScene; struct TextMetrics; }
namespace zvMessage { struct URL; }
namespace zvScript { typedef struct Context* HContext; }

namespace zvGameSystem
{
    extern const char* const PHYSICS_MAX_COLLISIONS_KEY;
    extern const char* const PHYSICS_MAX_CONTACTS_KEY;
    extern const char* const COLLECTION_PROXY_MAX_COUNT_KEY;
    extern const char* const FACTORY_MAX_COUNT_KEY;
    extern const char* const COLLECTION_FACTORY_MAX_COUNT_KEY;

    // No constructor: the engine clears the handle and the flags of its own record.
    struct PhysicsContext
    {
        union
        {
            zvPhysics::HContext3D m_Context3D;
            zvPhysics::HContext2D m_Context2D;
        };
        uint32_t m_MaxCollisionCount;
        uint32_t m_MaxContactPointCount;
        bool     m_Debug;
        bool     m_3D; // which handle is valid
    };

    struct ParticleFXContext
    {
        ParticleFXContext();
        zvResource::HFactory     m_Factory;
        zvRender::HRenderContext m_RenderContext;
        uint32_t                 m_MaxParticleFXCount;
        uint32_t                 m_MaxParticleCount;
        bool                     m_Debug;
    };

    struct GuiContext
    {
        GuiContext(); // no worlds (room for 128), null handles, 64 components
        zvArray<void*>           m_Worlds;
        zvRender::HRenderContext m_RenderContext;
        zvGui::HContext          m_GuiContext;
        zvScript::HContext       m_ScriptContext;
        uint32_t                 m_MaxGuiComponents;
        uint32_t                 m_MaxParticleFXCount;
        uint32_t                 m_MaxParticleCount;
        uint32_t                 m_MaxSpineCount;
        // The sort order of the frame's next GUI draw: it runs on across the GUI worlds of every
        // collection drawn in a frame (collection proxies draw theirs beside the main one) and starts
        // again at the post-update.
        uint32_t                 m_NextSortOrder;
    };

    struct SpriteContext
    {
        SpriteContext();
        zvRender::HRenderContext m_RenderContext;
        uint32_t                 m_MaxSpriteCount;
        uint32_t                 m_Subpixels : 1;
    };

    struct CollectionProxyContext
    {
        CollectionProxyContext();
        zvResource::HFactory m_Factory;
        uint32_t             m_MaxCollectionProxyCount;
    };

    struct FactoryContext
    {
        FactoryContext();
        zvScript::HContext m_ScriptContext;
        uint32_t           m_MaxFactoryCount;
    };

    struct CollectionFactoryContext
    {
        CollectionFactoryContext();
        zvScript::HContext m_ScriptContext;
        uint32_t           m_MaxCollectionFactoryCount;
    };

    struct SpineModelContext
    {
        SpineModelContext();
        zvRender::HRenderContext m_RenderContext;
        zvResource::HFactory     m_Factory;
        uint32_t                 m_MaxSpineModelCount;
    };

    struct ModelContext
    {
        ModelContext();
        zvRender::HRenderContext m_RenderContext;
        zvResource::HFactory     m_Factory;
        uint32_t                 m_MaxModelCount;
    };

    struct MeshContext
    {
        MeshContext();
        zvRender::HRenderContext m_RenderContext;
        zvResource::HFactory     m_Factory;
        uint32_t                 m_MaxMeshCount;
    };

    struct LabelContext
    {
        LabelContext();
        zvRender::HRenderContext m_RenderContext;
        uint32_t                 m_MaxLabelCount;
        uint32_t                 m_Subpixels : 1;
    };

    struct TilemapContext
    {
        TilemapContext();
        zvRender::HRenderContext m_RenderContext;
        uint32_t                 m_MaxTilemapCount;
        uint32_t                 m_MaxTileCount;
    };

    struct SoundContext
    {
        SoundContext();
        uint32_t m_MaxComponentCount;
    };

    // The resource object of a "renderc": the render script with its named materials (one reference
    // each, in file order) and the one instance that runs it, which lives as long as the prototype.
    struct RenderScriptPrototype
    {
        zvArray<zvRender::HMaterial>    m_Materials;
        uint64_t                        m_NameHash; // path hash of the render script resource
        zvRender::HRenderScriptInstance m_Instance;
        zvRender::HRenderScript         m_Script;
    };

    struct ScriptLibContext
    {
        ScriptLibContext();
        lua_State*                m_LuaState;
        zvResource::HFactory      m_Factory;
        zvGameObject::HRegister   m_Register;
    };

    // Registers the resource types in their fixed order; the first failure is returned.
    zvResource::Result RegisterResourceTypes(zvResource::HFactory factory, zvRender::HRenderContext render_context,
                                             GuiContext* gui_context, zvInput::HContext input_context,
                                             PhysicsContext* physics_context);

    // Registers the component types in their fixed order; the first failure is returned.
    zvGameObject::Result RegisterComponentTypes(zvResource::HFactory factory, zvGameObject::HRegister reg,
                                                zvRender::HRenderContext render_context,
                                                PhysicsContext* physics_context, ParticleFXContext* particlefx_context,
                                                GuiContext* gui_context, SpriteContext* sprite_context,
                                                CollectionProxyContext* collection_proxy_context,
                                                FactoryContext* factory_context,
                                                CollectionFactoryContext* collection_factory_context,
                                                SpineModelContext* spine_model_context, ModelContext* model_context,
                                                MeshContext* mesh_context, LabelContext* label_context,
                                                TilemapContext* tilemap_context, SoundContext* sound_context);

    // Opens the game Lua modules in context.m_LuaState; false when a module could not be opened.
    bool InitializeScriptLibs(const ScriptLibContext& context);
    void FinalizeScriptLibs(const ScriptLibContext& context);

    // The game object behind the running script; raises the Lua error "no instance could be found in the
    // current script environment" when there is none (the render script, or no script running).
    zvGameObject::HInstance CheckGoInstance(lua_State* L);

    // The GUI context's callbacks, which the engine hands to zvGui::NewContext: the owner's URL, the
    // owning game object, paths relative to it, and text measured with the font renderer.
    bool      GuiGetURLCallback(zvGui::HScene scene, zvMessage::URL* url);
    uintptr_t GuiGetUserDataCallback(zvGui::HScene scene);
    uint64_t  GuiResolvePathCallback(zvGui::HScene scene, const char* path, uint32_t length);
    void      GuiGetTextMetricsCallback(const void* font, const char* text, float width, bool line_break, float leading,
                                        float tracking, zvGui::TextMetrics* out_metrics);

    // Window events from the engine, passed on to the Lua modules that expose them.
    void OnWindowFocus(bool focus);
    void OnWindowIconify(bool iconify);
    void OnWindowResized(int width, int height);
    void OnWindowCreated(int width, int height);
}

#endif
