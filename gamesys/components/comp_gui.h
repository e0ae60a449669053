// The GUI component ("guic"), its scene and script resources ("guic", "gui_scriptc") and the scene
// set-up: what their units share with each other and with the registration in gamesys.cpp.
//
// One GUI world per collection holds what the collection's scenes share for drawing (render objects,
// one vertex buffer refilled every frame, a white texture), a particle context, a rig context and a
// script world. Each component owns one scene built from a scene resource by SetupGuiScene; the scene
// resource holds every resource the description names, so building a scene loads nothing.
#ifndef GAMESYS_COMPONENTS_COMP_GUI_H
#define GAMESYS_COMPONENTS_COMP_GUI_H

#include "gamesys/gamesys_private.h"
#include "graphics/graphics.h"
#include "gui/gui.h"
#include "gui/proto/gui_rsf.h"
#include "render/render.h"
#include "zvsdk/gameobject/gameobject.h"
#include "zvsdk/zvlib/array.h"

namespace zvRig { struct RigContext; }

namespace zvGameSystem
{
    struct TextureSetResource;
    struct GuiComponent;

    // The GUI vertex; particle and spine vertices for GUI nodes are written in the same layout.
    struct BoxVertex
    {
        BoxVertex() {}
        BoxVertex(const zvVectormath::Vector4& p, float u, float v, const zvVectormath::Vector4& color);
        float m_Position[3];
        float m_UV[2];
        float m_Color[4];
    };

    struct GuiRenderObject
    {
        zvRender::RenderObject m_RenderObject;
        uint32_t               m_SortOrder; // position among the draws of its scene
    };

    struct GuiSceneTextureSetResource
    {
        TextureSetResource*  m_TextureSet; // null for a plain texture
        zvGraphics::HTexture m_Texture;
    };

    struct GuiSceneResource
    {
        zvGuiRSF::SceneDesc*                m_SceneDesc;
        zvGui::HScript                      m_Script;
        zvArray<zvRender::HFontMap>         m_FontMaps;
        zvArray<GuiSceneTextureSetResource> m_GuiTextureSets;
        zvArray<void*>                      m_RigScenes;
        zvArray<zvParticle::HPrototype>     m_ParticlePrototypes;
        char*                               m_Path;
        zvGui::HContext                     m_GuiContext;
        zvRender::HMaterial                 m_Material;
        // The scene names the built-in GUI material: its text draws in the GUI pass, whatever its font.
        bool                                m_TextInGuiPass;
    };

    struct GuiWorld
    {
        // Never moves while a frame's render list is alive: its capacity is fixed before any scene draws.
        zvArray<GuiRenderObject>       m_GuiRenderObjects;
        zvArray<GuiComponent*>         m_Components;
        zvGraphics::HVertexDeclaration m_VertexDeclaration;
        zvGraphics::HVertexBuffer      m_VertexBuffer;
        zvArray<BoxVertex>             m_ClientVertexBuffer;
        zvGraphics::HTexture           m_WhiteTexture;
        zvParticle::HParticleContext   m_ParticleContext;
        uint32_t                       m_MaxParticleFXCount;
        uint32_t                       m_MaxParticleCount;
        uint32_t                       m_RenderedParticlesSize;
        float                          m_DT;
        zvRig::RigContext*             m_RigContext;
        zvScript::HScriptWorld         m_ScriptWorld;
    };

    struct GuiComponent
    {
        GuiSceneResource*       m_Resource;
        zvGui::HScene           m_Scene;
        zvGameObject::HInstance m_Instance;
        zvRender::HMaterial     m_Material; // the "material" override, one reference held; null: the resource's
        zvResource::HFactory    m_Factory;  // told of reloads of the rig data of its spine scenes
        uint16_t                m_ComponentIndex;
        uint8_t                 m_Enabled : 1;
        uint8_t                 m_AddedToUpdate : 1;
    };

    // The pass context of one render pass, handed to the scene as the render callbacks' context.
    struct RenderGuiContext
    {
        zvRender::HRenderContext m_RenderContext;
        zvRender::HMaterial      m_Material;
        GuiWorld*                m_GuiWorld;
        uint32_t                 m_NextSortOrder;
        bool                     m_FirstStencil;
        // The tags the scene's text is queued under (the pass material's); 0: its font material's.
        uint32_t                 m_TextTagListKey;
    };

    // ---- components/comp_gui.cpp ----

    zvGameObject::CreateResult CompGuiNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult CompGuiDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult CompGuiCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult CompGuiDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult CompGuiInit(const zvGameObject::ComponentInitParams& params);
    zvGameObject::CreateResult CompGuiFinal(const zvGameObject::ComponentFinalParams& params);
    zvGameObject::CreateResult CompGuiAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult CompGuiUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                             zvGameObject::ComponentsUpdateResult& result);
    // Every collection has drawn its GUI worlds: the next frame's GUI draws number from 0 again.
    zvGameObject::UpdateResult CompGuiPostUpdate(const zvGameObject::ComponentsPostUpdateParams& params);
    zvGameObject::UpdateResult CompGuiOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    zvGameObject::InputResult  CompGuiOnInput(const zvGameObject::ComponentOnInputParams& params);
    void                       CompGuiOnReload(const zvGameObject::ComponentOnReloadParams& params);
    zvGameObject::PropertyResult CompGuiGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                    zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult CompGuiSetProperty(const zvGameObject::ComponentSetPropertyParams& params);
    void CompGuiIterChildren(zvGameObject::SceneNodeIterator* it, zvGameObject::SceneNode* node);
    bool CompGuiIterGetNext(zvGameObject::SceneNodeIterator* it);
    void CompGuiIterProperties(zvGameObject::SceneNodePropertyIterator* it, zvGameObject::SceneNode* node);
    bool CompGuiIterPropertiesGetNext(zvGameObject::SceneNodePropertyIterator* it);

    // Copies a game object input action into a GUI one (the text clamped to what the GUI record holds).
    void CopyGuiInputAction(const zvGameObject::InputAction& from, zvGui::InputAction* to);

    // ---- components/comp_gui_render.cpp ----

    zvGameObject::UpdateResult CompGuiRender(const zvGameObject::ComponentsRenderParams& params);
    void  RenderNodes(zvGui::HScene scene, const zvGui::RenderEntry* entries, const zvVectormath::Matrix4* transforms,
                      const float* opacities, const zvGui::StencilScope** stencil_scopes, uint32_t count, void* context);
    void* NewTexture(zvGui::HScene scene, uint32_t width, uint32_t height, zvImage::Type type, const void* buffer,
                     void* context);
    void  DeleteTexture(zvGui::HScene scene, void* texture, void* context);
    void  SetTextureData(zvGui::HScene scene, void* texture, uint32_t width, uint32_t height, zvImage::Type type,
                         const void* buffer, void* context);

    // ---- components/comp_gui_setup.cpp ----

    // Fills an empty scene from the resource; false when anything failed (the scene keeps what was added).
    bool SetupGuiScene(zvGui::HScene scene, GuiSceneResource* resource);
    // Applies every property of a description to a node; false when a texture, flipbook animation or
    // node type could not be applied (the rest is applied all the same).
    bool SetNode(zvGui::HScene scene, zvGui::HNode node, const zvGuiRSF::NodeDesc* desc);
    void SetNodeCallback(zvGui::HScene scene, zvGui::HNode node, const void* node_desc);
    void OnWindowResizeCallback(zvGui::HScene scene, uint32_t width, uint32_t height);
    zvGui::FetchTextureSetAnimResult FetchTextureSetAnimCallback(void* texture_set, zvhash_t animation,
                                                                 zvGui::TextureSetAnimDesc* out_desc);
    bool FetchRigSceneDataCallback(void* spine_scene, zvhash_t id, void* out_data);
    void RigEventDataCallback(zvGui::HScene scene, void* node_ref, void* event_data);

    // ---- resources/res_gui.cpp ----

    zvResource::Result ResPreloadSceneDesc(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResCreateSceneDesc(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResDestroySceneDesc(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResRecreateSceneDesc(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResPreloadGuiScript(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResCreateGuiScript(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResDestroyGuiScript(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResRecreateGuiScript(const zvResource::ResourceRecreateParams& params);
}

#endif
