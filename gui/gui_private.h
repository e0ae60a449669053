// The records the GUI's sources share: the context, the scene (the memory of a Lua userdata), node
// slots, property animations, the render pass scratch and dynamic textures.
#ifndef GUI_GUI_PRIVATE_H
#define GUI_GUI_PRIVATE_H

#include <string.h>

#include "gui/gui.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include "zvsdk/zvlib/array.h"
#include "zvlib/hashtable.h"
#include "zvlib/index_pool.h"

#define ZV_LOG_DOMAIN "GUI"
#include "zvsdk/zvlib/log.h"

#include "rig/rig.h"

namespace zvGui
{
    struct PropDesc
    {
        zvhash_t m_Hash;
        Property m_Property;
        uint8_t  m_Component;   // 0 ... 3, or 255 for the whole vector
    };
    const PropDesc* GetPropertyDesc(zvhash_t property_hash);

    struct Node
    {
        Vector4  m_Properties[PROPERTY_COUNT];
        Vector4  m_ResetPointProperties[PROPERTY_COUNT];
        Matrix4  m_LocalTransform;
        Vector4  m_LocalAdjustScale;
        uint32_t m_ResetPointState;
        uint32_t m_PerimeterVertices;
        PieBounds m_OuterBounds;
        union
        {
            struct
            {
                uint32_t m_BlendMode : 4;
                uint32_t m_NodeType : 4;
                uint32_t m_XAnchor : 2;
                uint32_t m_YAnchor : 2;
                uint32_t m_Pivot : 4;
                uint32_t m_AdjustMode : 2;
                uint32_t m_SizeMode : 1;
                uint32_t m_LineBreak : 1;
                uint32_t m_Enabled : 1;
                uint32_t m_DirtyLocal : 1;
                uint32_t m_InheritAlpha : 1;
                uint32_t m_ClippingMode : 2;
                uint32_t m_ClippingVisible : 1;
                uint32_t m_ClippingInverted : 1;
                uint32_t m_IsBone : 1;
                uint32_t m_HasHeadlessPfx : 1;
                uint32_t m_RigLost : 1;   // a spine node without a rig instance until a reload that fits
                uint32_t m_LostBones : 1; // while m_RigLost: bone nodes were asked for and are still to make
                uint32_t m_Reserved : 1;
            };
            uint32_t m_State;
        };
        bool               m_HasResetPoint;
        char*              m_Text;
        zvhash_t           m_TextureHash;
        void*              m_Texture;
        NodeTextureType    m_TextureType;
        TextureSetAnimDesc m_TextureSetAnimDesc;
        zvhash_t           m_FlipbookAnimHash;
        float              m_FlipbookAnimPosition;
        zvhash_t           m_FontHash;
        void*              m_Font;
        zvhash_t           m_LayerHash;
        uint16_t           m_LayerIndex;
        const void**       m_NodeDescTable;
        zvhash_t           m_SpineSceneHash;
        void*              m_SpineScene;
        void*              m_RigInstance;
        zvhash_t           m_BoneId;   // a bone node: the id of the skeleton bone it stands for
        // While m_RigLost: the skin and playback of the lost rig instance, for the next reload that fits.
        zvhash_t             m_LostSkin;
        zvRig::PlaybackState m_LostPlayback;
        zvhash_t           m_ParticlefxHash;
        void*              m_ParticlefxPrototype;
        uint32_t           m_ParticleInstance;
    };

    struct InternalNode
    {
        Node     m_Node;
        zvhash_t m_NameHash;
        uint16_t m_Version;
        uint16_t m_Index;   // INVALID_INDEX marks a free slot
        uint16_t m_PrevIndex;
        uint16_t m_NextIndex;
        uint16_t m_ParentIndex;
        uint16_t m_ChildHead;
        uint16_t m_ChildTail;
        uint16_t m_SceneTraversalCacheIndex;
        uint16_t m_SceneTraversalCacheVersion;
        uint16_t m_ClipperIndex;
        uint16_t m_Deleted : 1;
        uint16_t m_Padding : 15;
    };

    struct Animation
    {
        Animation() { memset((void*)this, 0, sizeof(*this)); m_Easing = zvEasing::Curve(); }
        HNode             m_Node;
        float*            m_Value;
        float             m_From;
        float             m_To;
        float             m_Delay;
        float             m_Elapsed;
        float             m_Duration;
        float             m_PlaybackRate;
        zvEasing::Curve   m_Easing;
        Playback          m_Playback;
        AnimationComplete m_AnimationComplete;
        void*             m_Userdata1;
        void*             m_Userdata2;
        uint16_t          m_FirstUpdate : 1;
        uint16_t          m_AnimationCompleteCalled : 1;
        uint16_t          m_Cancelled : 1;
        uint16_t          m_Backwards : 1;
    };

    struct TextureInfo
    {
        void*           m_TextureSource;
        NodeTextureType m_TextureSourceType;
        uint16_t        m_OriginalWidth;
        uint16_t        m_OriginalHeight;
    };

    struct DynamicTexture
    {
        explicit DynamicTexture(void* handle)
        {
            memset((void*)this, 0, sizeof(*this));
            m_Handle = handle;
            m_Type = (zvImage::Type)-1;
        }
        void*         m_Handle;
        uint32_t      m_Created : 1;
        uint32_t      m_Deleted : 1;
        uint32_t      m_Width;
        uint32_t      m_Height;
        uint8_t*      m_Buffer;
        zvImage::Type m_Type;
    };

    // One live particle effect instance started by a node.
    struct ParticlefxComponent
    {
        uint32_t m_Instance;
        void*    m_Prototype;
        HNode    m_Node;
    };

    // One per spine node that has played an animation. Entries never move (the rig instance's event
    // callback points at its entry); a freed entry has m_Node 0 and is taken by the next new node.
    struct SpineAnimation
    {
        HNode             m_Node;
        AnimationComplete m_AnimationComplete;
        void*             m_EventDataCallback;
        void*             m_Userdata1;
        void*             m_Userdata2;
        // A reference in the scene's context table that the entry owns (the node of a play without a
        // completion function), released when the entry is overwritten or its node deleted.
        int               m_OwnedRef;
    };

    struct InternalClippingNode
    {
        StencilScope m_Scope;
        StencilScope m_ChildScope;
        uint64_t     m_VisibleRenderKey;
        uint16_t     m_ParentIndex;
        uint16_t     m_NextNonInvIndex;
        uint16_t     m_NodeIndex;
    };

    struct SceneTraversalCache
    {
        struct Data
        {
            Matrix4 m_Transform;
            float   m_Opacity;
        };
        SceneTraversalCache() : m_NodeIndex(0), m_Version(0) {}
        zvArray<Data> m_Data;
        uint16_t      m_NodeIndex;
        uint16_t      m_Version;
    };

    struct Context
    {
        lua_State*                    m_LuaState;
        GetURLCallback                m_GetURLCallback;
        GetUserDataCallback           m_GetUserDataCallback;
        ResolvePathCallback           m_ResolvePathCallback;
        GetTextMetricsCallback        m_GetTextMetricsCallback;
        uint32_t                      m_PhysicalWidth;
        uint32_t                      m_PhysicalHeight;
        uint32_t                      m_DefaultProjectWidth;
        uint32_t                      m_DefaultProjectHeight;
        uint32_t                      m_Dpi;
        uint32_t                      m_MaxTextureSize;
        zvArray<HScene>               m_Scenes;
        zvArray<RenderEntry>          m_RenderNodes;
        zvArray<Matrix4>              m_RenderTransforms;
        zvArray<float>                m_RenderOpacities;
        zvArray<InternalClippingNode> m_StencilClippingNodes;
        zvArray<const StencilScope*>  m_StencilScopes;
        zvArray<uint32_t>             m_ScratchBoneNodes;
        void*                         m_HidContext;
        void*                         m_DefaultFont;
        void*                         m_DisplayProfiles;
        SceneTraversalCache           m_SceneTraversalCache;
    };

    struct Scene
    {
        int                           m_InstanceReference;
        int                           m_DataReference;
        int                           m_ContextTableReference;
        Context*                      m_Context;
        Script*                       m_Script;
        zvIndexPool16                 m_NodePool;
        zvArray<InternalNode>         m_Nodes;
        zvArray<Animation>            m_Animations;
        zvHashTable64<void*>          m_Fonts;
        zvHashTable64<TextureInfo>    m_Textures;
        zvHashTable64<DynamicTexture> m_DynamicTextures;
        zvRig::RigContext*            m_RigContext;
        zvHashTable64<void*>          m_SpineScenes;
        zvParticle::HParticleContext  m_ParticlefxContext;
        zvHashTable64<void*>          m_Particlefxs;
        zvArray<ParticlefxComponent>  m_AliveParticlefxs;
        zvHashTable64<uint16_t>       m_Layers;
        zvArray<zvhash_t>             m_Layouts;
        zvArray<const void*>          m_LayoutsNodeDescs;
        zvhash_t                      m_LayoutId;
        AdjustReference               m_AdjustReference;
        zvArray<zvhash_t>             m_DeletedDynamicTextures;
        zvArray<SpineAnimation>       m_SpineAnimations;
        void*                         m_DefaultFont;
        void*                         m_UserData;
        uint16_t                      m_RenderHead;
        uint16_t                      m_RenderTail;
        uint16_t                      m_NextVersionNumber;
        uint16_t                      m_RenderOrder;
        uint16_t                      m_NextLayerIndex;
        uint16_t                      m_ResChanged : 1;
        // Set once a render key field overflowed in this scene, so the clamp is logged once.
        uint16_t                      m_RenderKeyOverflowLogged : 1;
        // This frame's clippers need more than the 8 stencil bits; the warning was given for the
        // clippers of m_StencilOverflowClippers (a signature of the set).
        uint16_t                      m_StencilExceeded : 1;
        uint16_t                      m_StencilOverflowLogged : 1;
        uint32_t                      m_StencilOverflowClippers;
        uint32_t                      m_Width;
        uint32_t                      m_Height;
        zvScript::HScriptWorld        m_ScriptWorld;
        FetchTextureSetAnimCallback   m_FetchTextureSetAnimCallback;
        FetchRigSceneDataCallback     m_FetchRigSceneDataCallback;
        RigEventDataCallback          m_RigEventDataCallback;
        OnWindowResizeCallback        m_OnWindowResizeCallback;
    };

    struct Script
    {
        int         m_FunctionReferences[MAX_SCRIPT_FUNCTION_COUNT];
        Context*    m_Context;
        const char* m_SourceFileName;
        int         m_InstanceReference;
    };

    // Registers the gui Lua module and the scene's user type in the state; FinalizeScript undoes nothing.
    void InitializeScript(Context* context, lua_State* L);
    void FinalizeScript(Context* context, lua_State* L);
    extern const char* GUI_SCRIPT_INSTANCE_TYPE_NAME;

    // Node slots.
    InternalNode* GetNode(HScene scene, HNode node);
    HNode         GetNodeHandle(InternalNode* node);
    void          CancelNodeFlipbookAnim(HScene scene, InternalNode* node);

    // Transforms (gui_transform.cpp).
    Vector4 CalculateReferenceScale(HScene scene, InternalNode* node);
    void    UpdateLocalTransform(HScene scene, InternalNode* node);
    void    CalculateNodeTransform(HScene scene, InternalNode* node, uint32_t flags, Matrix4& out);
    void    CalculateParentNodeTransform(HScene scene, InternalNode* node, Matrix4& out);
    void    CalculateNodeExtents(const Node& node, uint32_t flags, Matrix4& transform);
    void    CalculateNodeSize(InternalNode* node);
    bool    IsLocalTransformStale(HScene scene, const InternalNode* node);

    // Animations (gui_animation.cpp).
    Animation* AnimateComponent(HScene scene, HNode node, float* value, float to, const zvEasing::Curve& easing,
                                Playback playback, float duration, float delay, float playback_rate,
                                AnimationComplete callback, void* userdata1, void* userdata2);
    Animation* GetComponentAnimation(HScene scene, HNode node, float* value);
    Animation* CancelAnimationComponent(HScene scene, HNode node, float* value);
    void       CompleteAnimation(HScene scene, Animation* animation, bool finished);
    uint32_t   FindAnimation(zvArray<Animation>& list, float* value);
    void       RemoveAnimation(zvArray<Animation>& list, uint32_t index);
    bool       IsNodeEnabledRecursive(HScene scene, uint16_t node_index);

    // Spine nodes (gui_spine.cpp): releases what the node's spine animation entry holds and frees it.
    void ReleaseSpineAnimation(HScene scene, HNode node);
    void SetSpineAnimationOwnedRef(HScene scene, HNode node, int ref);

    // Lua module (gui_script*.cpp).
    Scene*        GuiScriptInstance_Check(lua_State* L);
    Scene*        GetScene(lua_State* L);
    InternalNode* LuaCheckNode(lua_State* L, int index, HNode* out_node);
    bool          IsValidNode(HScene scene, HNode node);
    // The node argument at 1; a bone node is refused with `error` through the stack guard.
    HNode         LuaCheckNotBone(lua_State* L, const char* error);
    void          LuaPushNode(lua_State* L, HScene scene, HNode node);
    int           LuaDoNewNode(lua_State* L, HScene scene, const Point3& position, const Vector3& size,
                               NodeType type, const char* text, void* font);
    Point3        GetPositionFromArgumentIndex(lua_State* L, int index);
    // The number at index truncated toward zero; raises "Invalid <what>: <value>" for one that no 64-bit
    // integer holds (not a number, infinite, too large), whose conversion would be undefined.
    int64_t       LuaCheckTruncatedInteger(lua_State* L, int index, const char* what);
    float         LuaUtilGetDefaultFloat(lua_State* L, int index, float default_value);
    bool          LuaUtilGetDefaultBool(lua_State* L, int index, bool default_value);
    int           HashTableIndex(lua_State* L);
    // The completion trampoline of Lua animations: userdata1 a zvScript::LuaCallbackInfo, userdata2 a
    // reference to the node proxy in the scene's context table.
    void          LuaAnimationComplete(HScene scene, HNode node, bool finished, void* userdata1, void* userdata2);
    // The reference of the value on top of the stack in the scene's context table (pops it).
    int           RefInContextTable(lua_State* L, HScene scene);
    void          UnrefInContextTable(lua_State* L, HScene scene, int ref);
    extern const struct luaL_Reg Gui_node_methods[];
    extern const struct luaL_Reg Gui_animation_methods[];
    extern const struct luaL_Reg Gui_spine_methods[];
    extern const struct luaL_Reg Gui_particlefx_methods[];

    // Dynamic textures (gui_dynamic_texture.cpp).
    void UpdateDynamicTextures(HScene scene, const RenderSceneParams& params, void* context);
    void DeferredDeleteDynamicTextures(HScene scene, const RenderSceneParams& params, void* context);
    void FreeDynamicTextures(HScene scene);
}

#endif
