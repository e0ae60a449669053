// GUI: scenes of two-dimensional user-interface nodes that a gui script drives.
//
// The library owns no graphics, fonts or resources. Its owner (the gui component) registers what a
// scene draws with as opaque pointers under names, and the scene hands its drawing back through
// callbacks. Everything runs on the main thread.
//
// Lifecycle, in call order:
//   NewContext (once per engine; registers the gui Lua module in the script context's state)
//   -> per component NewScene -> SetSceneAdjustReference, AddFont, AddTexture, AddLayer,
//      AllocateLayouts/AddLayout, then per node NewNode, SetNodeId, SetNodeLayoutDesc, SetNodeParent
//      (or ApplySceneDesc over a compiled scene description, gui_scene_desc.h)
//   -> SetSceneResolution, SetLayout
//   -> every frame UpdateAnimations (the script runner), RenderScene
//   -> DeleteScene -> DeleteContext after the last scene.
//
// Nodes are named by versioned 32-bit handles (version << 16 | slot index); handle 0 is no node, and
// the scene root where a parent is expected. Node functions assert on stale handles: callers that take
// handles from outside check IsNodeValid first.
#ifndef GUI_GUI_H
#define GUI_GUI_H

#include <stdint.h>
#include <stddef.h>

#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/vectormath.h"
#include "zvlib/easing.h"
#include "zvlib/image.h"

struct lua_State;

namespace zvScript
{
    typedef struct Context*     HContext;
    typedef struct ScriptWorld* HScriptWorld;
}

namespace zvRig
{
    struct RigContext;
}

namespace zvParticle
{
    typedef struct Context* HParticleContext;
    struct EmitterRenderData;
    struct EmitterStateChangedData;
}

namespace zvLuaRSF
{
    struct LuaSource;
}

namespace zvGui
{
    using zvVectormath::Matrix4;
    using zvVectormath::Point3;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    typedef struct Context* HContext;
    typedef struct Scene*   HScene;
    typedef struct Script*  HScript;
    typedef uint32_t        HNode;

    // Both the hash of "", filled during static initialisation.
    extern const zvhash_t DEFAULT_LAYER;
    extern const zvhash_t DEFAULT_LAYOUT;

    static const uint16_t INVALID_INDEX = 0xffff;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SYNTAX_ERROR = -1,
        RESULT_SCRIPT_ERROR = -2,
        RESULT_OUT_OF_RESOURCES = -4,
        RESULT_RESOURCE_NOT_FOUND = -5,
        RESULT_TEXTURE_ALREADY_EXISTS = -6,
        RESULT_INVAL_ERROR = -7,
        RESULT_INF_RECURSION = -8,
        RESULT_DATA_ERROR = -9,
        RESULT_WRONG_TYPE = -10,
    };
    const char* ResultToString(Result result);

    enum NodeType
    {
        NODE_TYPE_BOX = 0,
        NODE_TYPE_TEXT = 1,
        NODE_TYPE_PIE = 2,
        NODE_TYPE_TEMPLATE = 3,
        NODE_TYPE_SPINE = 4,
        NODE_TYPE_PARTICLEFX = 5,
        NODE_TYPE_COUNT = 6,
    };

    enum NodeTextureType
    {
        NODE_TEXTURE_TYPE_NONE = 0,
        NODE_TEXTURE_TYPE_TEXTURE = 1,
        NODE_TEXTURE_TYPE_TEXTURE_SET = 2,
        NODE_TEXTURE_TYPE_DYNAMIC = 3,
    };

    enum Property
    {
        PROPERTY_POSITION = 0,
        PROPERTY_ROTATION = 1,
        PROPERTY_SCALE = 2,
        PROPERTY_COLOR = 3,
        PROPERTY_SIZE = 4,
        PROPERTY_OUTLINE = 5,
        PROPERTY_SHADOW = 6,
        PROPERTY_SLICE9 = 7,
        PROPERTY_PIE_PARAMS = 8,
        PROPERTY_TEXT_PARAMS = 9,
        PROPERTY_COUNT = 10,
    };

    enum BlendMode
    {
        BLEND_MODE_ALPHA = 0,
        BLEND_MODE_ADD = 1,
        BLEND_MODE_ADD_ALPHA = 2,
        BLEND_MODE_MULT = 3,
    };

    enum XAnchor { XANCHOR_NONE = 0, XANCHOR_LEFT = 1, XANCHOR_RIGHT = 2 };
    enum YAnchor { YANCHOR_NONE = 0, YANCHOR_TOP = 1, YANCHOR_BOTTOM = 2 };

    enum Pivot
    {
        PIVOT_CENTER = 0,
        PIVOT_N = 1,
        PIVOT_NE = 2,
        PIVOT_E = 3,
        PIVOT_SE = 4,
        PIVOT_S = 5,
        PIVOT_SW = 6,
        PIVOT_W = 7,
        PIVOT_NW = 8,
    };

    enum AdjustMode { ADJUST_MODE_FIT = 0, ADJUST_MODE_ZOOM = 1, ADJUST_MODE_STRETCH = 2 };
    enum AdjustReference
    {
        ADJUST_REFERENCE_LEGACY = 0,
        ADJUST_REFERENCE_PARENT = 1,
        ADJUST_REFERENCE_DISABLED = 2,
    };
    enum SizeMode { SIZE_MODE_MANUAL = 0, SIZE_MODE_AUTO = 1 };
    enum ClippingMode { CLIPPING_MODE_NONE = 0, CLIPPING_MODE_STENCIL = 2 };
    enum PieBounds { PIEBOUNDS_RECTANGLE = 0, PIEBOUNDS_ELLIPSE = 1 };

    enum CalculateNodeTransformFlags
    {
        CALCULATE_NODE_BOUNDARY = 1,
        CALCULATE_NODE_INCLUDE_SIZE = 2,
        CALCULATE_NODE_RESET_PIVOT = 4,
    };

    enum Playback
    {
        PLAYBACK_ONCE_FORWARD = 0,
        PLAYBACK_ONCE_BACKWARD = 1,
        PLAYBACK_ONCE_PINGPONG = 2,
        PLAYBACK_LOOP_FORWARD = 3,
        PLAYBACK_LOOP_BACKWARD = 4,
        PLAYBACK_LOOP_PINGPONG = 5,
        PLAYBACK_NONE = 6,
        PLAYBACK_COUNT = 7,
    };

    enum FetchTextureSetAnimResult
    {
        FETCH_ANIMATION_OK = 0,
        FETCH_ANIMATION_NOT_FOUND = -1,
        FETCH_ANIMATION_CALLBACK_ERROR = -2,
        FETCH_ANIMATION_INVALID_PLAYBACK = -3,
        FETCH_ANIMATION_UNKNOWN_ERROR = -1000,
    };

    struct TextMetrics
    {
        TextMetrics() : m_Width(0), m_Height(0), m_MaxAscent(0), m_MaxDescent(0) {}
        float m_Width;
        float m_Height;
        float m_MaxAscent;
        float m_MaxDescent;
    };

    // Frame data of a node's flipbook, filled by the owner's fetch callback.
    struct TextureSetAnimDesc
    {
        struct State
        {
            bool IsEqual(const State& o) const
            {
                return m_Start == o.m_Start && m_End == o.m_End && m_OriginalTextureWidth == o.m_OriginalTextureWidth &&
                       m_OriginalTextureHeight == o.m_OriginalTextureHeight && m_FPS == o.m_FPS &&
                       m_Playback == o.m_Playback;
            }
            uint32_t m_Start : 13;
            uint32_t m_End : 13;
            uint32_t m_Playback : 4;
            uint32_t m_OriginalTextureWidth : 16;
            uint32_t m_OriginalTextureHeight : 16;
            uint32_t m_FPS : 8;
        };

        void Init();

        State        m_State;
        const float* m_TexCoords;   // 8 floats (four corners, u then v) per frame
        void*        m_TextureSet;
        uint8_t      m_FlipHorizontal : 1;
        uint8_t      m_FlipVertical : 1;
    };

    typedef bool (*GetURLCallback)(HScene scene, zvMessage::URL* url);
    typedef uintptr_t (*GetUserDataCallback)(HScene scene);
    typedef zvhash_t (*ResolvePathCallback)(HScene scene, const char* path, uint32_t path_length);
    typedef void (*GetTextMetricsCallback)(const void* font, const char* text, float width, bool line_break,
                                           float leading, float tracking, TextMetrics* out_metrics);
    typedef FetchTextureSetAnimResult (*FetchTextureSetAnimCallback)(void* texture_set, zvhash_t animation,
                                                                     TextureSetAnimDesc* out_desc);
    typedef bool (*FetchRigSceneDataCallback)(void* spine_scene, zvhash_t id, void* out_data);
    typedef void (*RigEventDataCallback)(HScene scene, void* node_ref, void* event_data);
    typedef void (*OnWindowResizeCallback)(HScene scene, uint32_t width, uint32_t height);
    typedef void (*SetNodeCallback)(HScene scene, HNode node, const void* node_desc);
    // finished is true only when the animation ran to its end.
    typedef void (*AnimationComplete)(HScene scene, HNode node, bool finished, void* userdata1, void* userdata2);

    // ---- Context -------------------------------------------------------------------------------------

    struct NewContextParams
    {
        zvScript::HContext     m_ScriptContext;
        GetURLCallback         m_GetURLCallback;
        GetUserDataCallback    m_GetUserDataCallback;
        ResolvePathCallback    m_ResolvePathCallback;
        GetTextMetricsCallback m_GetTextMetricsCallback;
        uint32_t               m_PhysicalWidth;
        uint32_t               m_PhysicalHeight;
        uint32_t               m_DefaultProjectWidth;
        uint32_t               m_DefaultProjectHeight;
        uint32_t               m_Dpi;
        void*                  m_HidContext;
        void*                  m_Factory;
        // Largest width or height a dynamic texture may have: the graphics device's maximum texture
        // size (zvGraphics::GetMaxTextureSize), which the owner passes in.
        uint32_t               m_MaxTextureSize;
    };
    // Zeroes the record, then physical 640 x 960, dpi 360 and a texture limit of 4096.
    void     SetDefaultNewContextParams(NewContextParams* params);
    HContext NewContext(const NewContextParams* params);
    void     DeleteContext(HContext context, zvScript::HContext script_context);

    void     GetPhysicalResolution(HContext context, uint32_t& width, uint32_t& height);
    void     SetPhysicalResolution(HContext context, uint32_t width, uint32_t height);
    void     GetDefaultResolution(HContext context, uint32_t& width, uint32_t& height);
    void     SetDefaultResolution(HContext context, uint32_t width, uint32_t height);
    uint32_t GetDisplayDpi(HContext context);
    void     SetDisplayProfiles(HContext context, void* display_profiles);
    void     SetDefaultFont(HContext context, void* font);
    void     GetPhysicalResolution(HScene scene, uint32_t& width, uint32_t& height);
    uint32_t GetDisplayDpi(HScene scene);
    void*    GetDisplayProfiles(HScene scene);
    lua_State* GetLuaState(HContext context);

    // ---- Scenes --------------------------------------------------------------------------------------

    struct NewSceneParams
    {
        uint32_t                    m_MaxNodes;
        uint32_t                    m_MaxAnimations;
        uint32_t                    m_MaxTextures;
        uint32_t                    m_MaxFonts;
        uint32_t                    m_MaxSpineScenes;
        uint32_t                    m_MaxParticlefxs;
        uint32_t                    m_MaxParticlefx;
        uint32_t                    m_MaxLayers;
        zvRig::RigContext*          m_RigContext;
        zvParticle::HParticleContext m_ParticlefxContext;
        void*                       m_UserData;
        FetchTextureSetAnimCallback m_FetchTextureSetAnimCallback;
        FetchRigSceneDataCallback   m_FetchRigSceneDataCallback;
        RigEventDataCallback        m_RigEventDataCallback;
        OnWindowResizeCallback      m_OnWindowResizeCallback;
        AdjustReference             m_AdjustReference;
        zvScript::HScriptWorld      m_ScriptWorld;
    };
    void   SetDefaultNewSceneParams(NewSceneParams* params);
    HScene NewScene(HContext context, const NewSceneParams* params);
    void   DeleteScene(HScene scene);

    void            SetSceneUserData(HScene scene, void* user_data);
    void*           GetSceneUserData(HScene scene);
    void            GetSceneResolution(HScene scene, uint32_t& width, uint32_t& height);
    void            SetSceneResolution(HScene scene, uint32_t width, uint32_t height);
    AdjustReference GetSceneAdjustReference(HScene scene);
    void            SetSceneAdjustReference(HScene scene, AdjustReference adjust_reference);
    int             GetContextTableRef(HScene scene);
    uint16_t        GetRenderOrder(HScene scene);
    void            SetRenderOrder(HScene scene, uint16_t order);

    // ---- Named resources -----------------------------------------------------------------------------

    Result AddTexture(HScene scene, const char* name, void* texture, NodeTextureType type, uint32_t original_width,
                      uint32_t original_height);
    void   RemoveTexture(HScene scene, const char* name);
    void   ClearTextures(HScene scene);
    Result AddFont(HScene scene, const char* name, void* font);
    void   RemoveFont(HScene scene, const char* name);
    void   ClearFonts(HScene scene);
    void*  GetSceneDefaultFont(HScene scene);
    Result AddLayer(HScene scene, const char* name);

    Result   AllocateLayouts(HScene scene, size_t node_count, size_t layouts_count);
    Result   AddLayout(HScene scene, const char* id);
    zvhash_t GetLayout(HScene scene);
    uint16_t GetLayoutCount(HScene scene);
    Result   GetLayoutId(HScene scene, uint16_t index, zvhash_t& id_out);
    uint16_t GetLayoutIndex(HScene scene, zvhash_t id);
    Result   SetNodeLayoutDesc(HScene scene, HNode node, const void* desc, uint16_t first, uint16_t last);
    Result   SetLayout(HScene scene, zvhash_t id, SetNodeCallback callback);
    void     ClearLayouts(HScene scene);

    // ---- Nodes ---------------------------------------------------------------------------------------

    bool     IsNodeValid(HScene scene, HNode node);
    HNode    NewNode(HScene scene, const Point3& position, const Vector3& size, NodeType type);
    void     DeleteNode(HScene scene, HNode node, bool delete_headless_pfx);
    void     ClearNodes(HScene scene);
    uint32_t GetNodeCount(HScene scene);
    Result   SetNodeParent(HScene scene, HNode node, HNode parent, bool keep_scene_transform);
    HNode    GetNodeParent(HScene scene, HNode node);
    void     MoveNodeAbove(HScene scene, HNode node, HNode reference);
    void     MoveNodeBelow(HScene scene, HNode node, HNode reference);
    Result   CloneNode(HScene scene, HNode node, HNode* out_node);
    void     SetNodeId(HScene scene, HNode node, zvhash_t id);
    void     SetNodeId(HScene scene, HNode node, const char* id);
    zvhash_t GetNodeId(HScene scene, HNode node);
    HNode    GetNodeById(HScene scene, zvhash_t id);
    HNode    GetNodeById(HScene scene, const char* id);
    HNode    GetFirstChildNode(HScene scene, HNode node);
    HNode    GetNextNode(HScene scene, HNode node);

    // ---- Node properties and settings ----------------------------------------------------------------

    Vector4  GetNodeProperty(HScene scene, HNode node, Property property);
    void     SetNodeProperty(HScene scene, HNode node, Property property, const Vector4& value);
    bool     HasPropertyHash(HScene scene, HNode node, zvhash_t property);
    Vector4  GetNodePropertyHash(HScene scene, HNode node, zvhash_t property);
    Point3   GetNodePosition(HScene scene, HNode node);
    void     SetNodePosition(HScene scene, HNode node, const Point3& position);
    Point3   GetNodeSize(HScene scene, HNode node);
    Vector4  GetNodeSlice9(HScene scene, HNode node);
    void     SetNodeResetPoint(HScene scene, HNode node);
    void     ResetNodes(HScene scene);

    NodeType    GetNodeType(HScene scene, HNode node);
    const char* GetNodeText(HScene scene, HNode node);
    void        SetNodeText(HScene scene, HNode node, const char* text);
    bool        GetNodeLineBreak(HScene scene, HNode node);
    void        SetNodeLineBreak(HScene scene, HNode node, bool line_break);
    float       GetNodeTextLeading(HScene scene, HNode node);
    void        SetNodeTextLeading(HScene scene, HNode node, float leading);
    float       GetNodeTextTracking(HScene scene, HNode node);
    void        SetNodeTextTracking(HScene scene, HNode node, float tracking);
    void*       GetNodeTexture(HScene scene, HNode node, NodeTextureType* out_type);
    zvhash_t    GetNodeTextureId(HScene scene, HNode node);
    Result      SetNodeTexture(HScene scene, HNode node, zvhash_t id);
    Result      SetNodeTexture(HScene scene, HNode node, const char* id);
    void*       GetNodeFont(HScene scene, HNode node);
    zvhash_t    GetNodeFontId(HScene scene, HNode node);
    Result      SetNodeFont(HScene scene, HNode node, zvhash_t id);
    Result      SetNodeFont(HScene scene, HNode node, const char* id);
    zvhash_t    GetNodeLayerId(HScene scene, HNode node);
    Result      SetNodeLayer(HScene scene, HNode node, zvhash_t id);
    Result      SetNodeLayer(HScene scene, HNode node, const char* id);
    bool        GetNodeInheritAlpha(HScene scene, HNode node);
    void        SetNodeInheritAlpha(HScene scene, HNode node, bool inherit_alpha);
    ClippingMode GetNodeClippingMode(HScene scene, HNode node);
    void        SetNodeClippingMode(HScene scene, HNode node, ClippingMode mode);
    bool        GetNodeClippingVisible(HScene scene, HNode node);
    void        SetNodeClippingVisible(HScene scene, HNode node, bool visible);
    bool        GetNodeClippingInverted(HScene scene, HNode node);
    void        SetNodeClippingInverted(HScene scene, HNode node, bool inverted);
    BlendMode   GetNodeBlendMode(HScene scene, HNode node);
    void        SetNodeBlendMode(HScene scene, HNode node, BlendMode blend_mode);
    XAnchor     GetNodeXAnchor(HScene scene, HNode node);
    void        SetNodeXAnchor(HScene scene, HNode node, XAnchor anchor);
    YAnchor     GetNodeYAnchor(HScene scene, HNode node);
    void        SetNodeYAnchor(HScene scene, HNode node, YAnchor anchor);
    Pivot       GetNodePivot(HScene scene, HNode node);
    void        SetNodePivot(HScene scene, HNode node, Pivot pivot);
    AdjustMode  GetNodeAdjustMode(HScene scene, HNode node);
    void        SetNodeAdjustMode(HScene scene, HNode node, AdjustMode mode);
    SizeMode    GetNodeSizeMode(HScene scene, HNode node);
    void        SetNodeSizeMode(HScene scene, HNode node, SizeMode mode);
    PieBounds   GetNodeOuterBounds(HScene scene, HNode node);
    void        SetNodeOuterBounds(HScene scene, HNode node, PieBounds bounds);
    uint32_t    GetNodePerimeterVertices(HScene scene, HNode node);
    void        SetNodePerimeterVertices(HScene scene, HNode node, uint32_t vertices);
    float       GetNodeInnerRadius(HScene scene, HNode node);
    void        SetNodeInnerRadius(HScene scene, HNode node, float radius);
    float       GetNodePieFillAngle(HScene scene, HNode node);
    void        SetNodePieFillAngle(HScene scene, HNode node, float angle);
    bool        IsNodeEnabled(HScene scene, HNode node);
    void        SetNodeEnabled(HScene scene, HNode node, bool enabled);

    Result GetTextMetrics(HScene scene, const char* text, zvhash_t font_id, float width, bool line_break,
                          float leading, float tracking, TextMetrics* out_metrics);
    Result GetTextMetrics(HScene scene, const char* text, const char* font_id, float width, bool line_break,
                          float leading, float tracking, TextMetrics* out_metrics);

    // ---- Layout adjustment, transforms and picking ---------------------------------------------------

    Vector4 ApplyAdjustOnReferenceScale(const Vector4& reference_scale, uint32_t adjust_mode);
    Vector4 CalcPivotDelta(uint32_t pivot, Vector4 size);
    Matrix4 GetNodeWorldTransform(HScene scene, HNode node);
    // The node's transform in window space, with the flags of CalculateNodeTransformFlags.
    Matrix4 GetNodeTransform(HScene scene, HNode node, uint32_t flags);
    // x and y in the project's default resolution, as input actions carry them.
    bool    PickNode(HScene scene, HNode node, float x, float y);

    // ---- Property animation --------------------------------------------------------------------------

    void AnimateNodeHash(HScene scene, HNode node, zvhash_t property, const Vector4& to, const zvEasing::Curve& easing,
                         Playback playback, float duration, float delay, AnimationComplete callback,
                         void* userdata1, void* userdata2);
    void AnimateNode(HScene scene, HNode node, Property property, const Vector4& to, const zvEasing::Curve& easing,
                     Playback playback, float duration, float delay, AnimationComplete callback, void* userdata1,
                     void* userdata2);
    zvhash_t GetPropertyHash(Property property);
    void     CancelAnimationHash(HScene scene, HNode node, zvhash_t property);
    void     UpdateAnimations(HScene scene, float dt);
    uint32_t GetAnimationCount(HScene scene);

    // ---- Flipbooks -----------------------------------------------------------------------------------

    Result      PlayNodeFlipbookAnim(HScene scene, HNode node, zvhash_t anim, float offset, float playback_rate,
                                     AnimationComplete callback, void* userdata1, void* userdata2);
    Result      PlayNodeFlipbookAnim(HScene scene, HNode node, const char* anim, float offset, float playback_rate,
                                     AnimationComplete callback, void* userdata1, void* userdata2);
    void        CancelNodeFlipbookAnim(HScene scene, HNode node);
    zvhash_t    GetNodeFlipbookAnimId(HScene scene, HNode node);
    float       GetNodeFlipbookCursor(HScene scene, HNode node);
    void        SetNodeFlipbookCursor(HScene scene, HNode node, float cursor);
    float       GetNodeFlipbookPlaybackRate(HScene scene, HNode node);
    void        SetNodeFlipbookPlaybackRate(HScene scene, HNode node, float rate);
    TextureSetAnimDesc* GetNodeTextureSet(HScene scene, HNode node);
    int32_t     GetNodeAnimationFrame(HScene scene, HNode node);
    const float* GetNodeFlipbookAnimUV(HScene scene, HNode node);
    void        GetNodeFlipbookAnimUVFlip(HScene scene, HNode node, bool& flip_horizontal, bool& flip_vertical);
    // Re-fetches every playing flipbook's frame data (after a texture set reload).
    void        UpdateTextureSetAnimData(HScene scene);

    // ---- Scripts (gui_script.cpp) --------------------------------------------------------------------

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

    // One touch of an input action: the HID library's touch record.
    struct InputTouch
    {
        int32_t m_TapCount;
        int32_t m_Phase;   // 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled
        int32_t m_X, m_Y, m_ScreenX, m_ScreenY, m_DX, m_DY, m_ScreenDX, m_ScreenDY;
        int32_t m_Id;
    };

    static const uint32_t MAX_TOUCH_COUNT = 11;

    // One input action as on_input gets it; zeroed on construction.
    struct InputAction
    {
        InputAction();
        zvhash_t   m_ActionId;
        float      m_Value;
        float      m_X, m_Y, m_DX, m_DY;
        float      m_ScreenX, m_ScreenY, m_ScreenDX, m_ScreenDY;
        float      m_AccX, m_AccY, m_AccZ;
        InputTouch m_Touch[MAX_TOUCH_COUNT];
        int32_t    m_TouchCount;
        char       m_Text[256];
        uint32_t   m_TextCount;
        uint32_t   m_GamepadIndex;
        uint32_t   m_IsGamepad : 1;
        uint32_t   m_GamepadDisconnected : 1;
        uint32_t   m_GamepadConnected : 1;
        uint32_t   m_HasText : 1;
        uint32_t   m_Pressed : 1;
        uint32_t   m_Released : 1;
        uint32_t   m_Repeated : 1;
        uint32_t   m_PositionSet : 1;
        uint32_t   m_AccelerationSet : 1;
    };

    HScript NewScript(HContext context);
    void    DeleteScript(HScript script);
    // RESULT_SYNTAX_ERROR or RESULT_SCRIPT_ERROR keep the callbacks of the previous source.
    Result  SetScript(HScript script, zvLuaRSF::LuaSource* source);
    Result  SetSceneScript(HScene scene, HScript script);
    HScript GetSceneScript(HScene scene);

    Result InitScene(HScene scene);
    Result UpdateScene(HScene scene, float dt);
    Result FinalScene(HScene scene);
    void   ReloadScene(HScene scene);
    Result DispatchMessage(HScene scene, zvMessage::Message* message);
    Result DispatchInput(HScene scene, const InputAction* actions, uint32_t count, bool* consumed);

    // The scene whose script is running in L, or null.
    HScene GetSceneFromLua(lua_State* L);

    // ---- Spine nodes (gui_spine.cpp) -----------------------------------------------------------------

    // What the owner's FetchRigSceneDataCallback fills for a spine scene.
    struct RigSceneDataDesc
    {
        const void* m_BindPose;             // const zvArray<zvRig::RigBone>*
        const void* m_Skeleton;             // const zvRigRSF::Skeleton*
        const void* m_MeshSet;              // const zvRigRSF::MeshSet*
        const void* m_AnimationSet;         // const zvRigRSF::AnimationSet*
        const void* m_PoseIdxToInfluence;   // const zvArray<uint32_t>*
        const void* m_TrackIdxToPose;       // const zvArray<uint32_t>*
        void*       m_Texture;
        void*       m_TextureSet;
        // The owner's record of the three parts' last check against each other (zvRig::RigSetCheck*, or
        // null: they are scanned at every binding) and the owner's counts of their reloads for it
        // (skeleton, mesh set, animation set).
        void*       m_PartsCheck;
        uint32_t    m_PartVersions[3];
    };

    Result   AddSpineScene(HScene scene, const char* name, void* spine_scene);
    void     RemoveSpineScene(HScene scene, const char* name);
    // Over rig data whose parts do not fit together (a part reloaded alone) the node is bound without a
    // rig instance, with the line RebuildSpineNodes logs, and RESULT_OK: like the nodes bound before that
    // reload, it gets its instance (and the bone nodes asked for) from the next reload that fits.
    Result   SetNodeSpineScene(HScene scene, HNode node, zvhash_t spine_scene_id, zvhash_t skin_id,
                               zvhash_t default_animation_id, bool generate_bones);
    Result   SetNodeSpineScene(HScene scene, HNode node, const char* spine_scene_id, zvhash_t skin_id,
                               zvhash_t default_animation_id, bool generate_bones);
    zvhash_t GetNodeSpineScene(HScene scene, HNode node);
    zvhash_t GetNodeSpineSceneId(HScene scene, HNode node);
    void*    GetNodeRigInstance(HScene scene, HNode node);
    Result   SetNodeSpineSkin(HScene scene, HNode node, zvhash_t skin_id);
    zvhash_t GetNodeSpineSkin(HScene scene, HNode node);
    Result   SetNodeSpineSkinSlot(HScene scene, HNode node, zvhash_t skin_id, zvhash_t slot_id);
    HNode    GetNodeSpineBone(HScene scene, HNode node, zvhash_t bone_id);
    Result   PlayNodeSpineAnim(HScene scene, HNode node, zvhash_t animation_id, Playback playback,
                               float blend_duration, float offset, float playback_rate, AnimationComplete callback,
                               void* userdata1, void* userdata2);
    Result   CancelNodeSpineAnim(HScene scene, HNode node);
    zvhash_t GetNodeSpineAnimation(HScene scene, HNode node);
    Result   SetNodeSpineCursor(HScene scene, HNode node, float cursor);
    float    GetNodeSpineCursor(HScene scene, HNode node);
    Result   SetNodeSpinePlaybackRate(HScene scene, HNode node, float playback_rate);
    float    GetNodeSpinePlaybackRate(HScene scene, HNode node);
    void     SetNodeIsBone(HScene scene, HNode node, bool is_bone);
    bool     GetNodeIsBone(HScene scene, HNode node);
    zvRig::RigContext* GetRigContext(HScene scene);
    // Entries of the spine animation list that belong to a node.
    uint32_t GetSpineAnimationCount(HScene scene);
    // The rig data of `spine_scene` (a registered spine scene) was reloaded, a part of it or the whole:
    // every spine node over it gets a new rig instance over what the fetch callback gives now, before
    // anything reads the old one, which may point into freed data. The node keeps its skin and plays on
    // from where it was, and its bone nodes follow the new skeleton: a bone that keeps its id keeps its
    // node (handle, id and what hangs below it), a new bone gets a new node, a bone gone takes its node
    // with it. Data whose parts do not fit together (or no room for new bone nodes) leaves the node
    // without a rig instance, drawing nothing and its rig operations failing, until a reload that fits.
    void     RebuildSpineNodes(HScene scene, void* spine_scene);

    // ---- Particle-effect nodes (gui_particlefx.cpp) --------------------------------------------------

    Result   AddParticlefx(HScene scene, const char* name, void* prototype);
    void     RemoveParticlefx(HScene scene, const char* name);
    uint32_t GetParticlefxCount(HScene scene);
    Result   SetNodeParticlefx(HScene scene, HNode node, zvhash_t particlefx_id);
    Result   GetNodeParticlefx(HScene scene, HNode node, zvhash_t& particlefx_id);
    // data may be null; on success the particle instance owns it, on failure the caller still does.
    Result   PlayNodeParticlefx(HScene scene, HNode node, zvParticle::EmitterStateChangedData* data);
    Result   StopNodeParticlefx(HScene scene, HNode node);
    Result   SetNodeParticlefxConstant(HScene scene, HNode node, zvhash_t emitter_id, zvhash_t constant_id,
                                       const Vector4& value);
    Result   ResetNodeParticlefxConstant(HScene scene, HNode node, zvhash_t emitter_id, zvhash_t constant_id);

    // ---- Rendering -----------------------------------------------------------------------------------

    struct RenderEntry
    {
        RenderEntry() : m_RenderKey(0), m_Node(0), m_RenderData(0) {}
        uint64_t m_RenderKey;
        HNode    m_Node;
        void*    m_RenderData;   // the emitter's render data of a particle-effect entry, else null
    };

    // Draws pass where (stencil & m_TestMask) == (m_RefVal & m_TestMask) and then replace the stencil
    // value by m_RefVal under m_WriteMask; m_ColorMask 0xF writes every colour channel, 0 none.
    struct StencilScope
    {
        uint8_t m_RefVal;
        uint8_t m_TestMask;
        uint8_t m_WriteMask;
        uint8_t m_ColorMask : 4;
        uint8_t m_Padding : 4;
    };

    typedef void (*RenderNodes)(HScene scene, const RenderEntry* entries, const Matrix4* transforms,
                                const float* opacities, const StencilScope** stencil_scopes, uint32_t count,
                                void* context);
    typedef void* (*NewTexture)(HScene scene, uint32_t width, uint32_t height, zvImage::Type type,
                                const void* buffer, void* context);
    typedef void (*DeleteTexture)(HScene scene, void* texture, void* context);
    typedef void (*SetTextureData)(HScene scene, void* texture, uint32_t width, uint32_t height,
                                   zvImage::Type type, const void* buffer, void* context);

    struct RenderSceneParams
    {
        RenderSceneParams() : m_RenderNodes(0), m_NewTexture(0), m_DeleteTexture(0), m_SetTextureData(0) {}
        RenderNodes    m_RenderNodes;
        NewTexture     m_NewTexture;
        DeleteTexture  m_DeleteTexture;
        SetTextureData m_SetTextureData;
    };

    uint64_t CalcRenderKey(uint16_t layer, uint16_t index, uint16_t inv_clipper_id, uint16_t sub_layer,
                           uint16_t sub_index);
    void     RenderScene(HScene scene, const RenderSceneParams& params, void* context);
    void     RenderScene(HScene scene, RenderNodes render_nodes, void* context);

    // ---- Dynamic textures ----------------------------------------------------------------------------

    // The pixels are kept turned upside down (last row first) when flip is true.
    Result NewDynamicTexture(HScene scene, zvhash_t name, uint32_t width, uint32_t height, zvImage::Type type,
                             bool flip, const void* buffer, uint32_t buffer_size);
    Result DeleteDynamicTexture(HScene scene, zvhash_t name);
    Result SetDynamicTextureData(HScene scene, zvhash_t name, uint32_t width, uint32_t height, zvImage::Type type,
                                 bool flip, const void* buffer, uint32_t buffer_size);
    Result GetDynamicTextureData(HScene scene, zvhash_t name, uint32_t* width, uint32_t* height,
                                 zvImage::Type* type, const void** buffer);
    bool   CopyImageBufferFlipped(uint32_t width, uint32_t height, const uint8_t* buffer, uint32_t buffer_size,
                                  zvImage::Type type, uint8_t* out);
    // Hands the graphics texture of every dynamic texture to delete_texture and forgets it. The scene
    // keeps the handles its owner's callbacks made without owning them: the owner calls this before
    // DeleteScene, which cannot delete them itself.
    void   ReleaseDynamicTextureHandles(HScene scene, DeleteTexture delete_texture, void* context);
}

#endif
