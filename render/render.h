// Rendering: everything the runtime draws goes through one render context (HRenderContext).
//
// A frame, in call order (main thread only; nothing here locks):
//   RenderListBegin                    empty the render list and the dispatch table
//   RenderListMakeDispatch / RenderListAlloc / RenderListSubmit
//                                      drawables describe themselves as render-list entries: position,
//                                      orders, batch key, the tag list key of their material and one
//                                      word of their own, plus the dispatch that turns runs of them
//                                      into render objects later
//   DrawText / FlushTexts              labels and text nodes queue texts; each flush hands the new ones
//                                      to the list with one font dispatch
//   RenderListEnd                      flushes the texts still queued (after the world)
//   DispatchRenderScriptInstance       "@render" messages: built-in text and line drawing, resize, the
//                                      rest to the script's on_message
//   UpdateRenderScriptInstance         the script's update records render commands, run right after:
//   ParseCommands                      the render script's recorded commands; each draw command is a
//     DrawRenderList(predicate)        select the entries whose material tags hold every predicate tag,
//                                      order them by a 64-bit key, call each dispatch with BEGIN, its
//                                      batches and END (dispatches hand RenderObjects to AddToRender),
//                                      then Draw the collected objects through the graphics device
//   ClearRenderObjects                 end of frame: objects, debug shapes, queued texts
//
// A material (HMaterial) is a linked program with its uniforms reflected once at creation: four-float
// and matrix constants (each fed its own value or an engine matrix at draw time), samplers by texture
// unit, and a tag list registered with the context and referred to by a 32-bit key everywhere else.
// Predicates (HPredicate) are sorted tag sets; named constant buffers override constants per pass.
//
// The debug renderer (on when the context is given a pair of debug shaders) collects immediate-mode
// lines and faces in four streams and draws them with the materials tagged "_debug3d" and "_debug2d".
//
// The font dispatch turns each run of texts with equal batch keys into one render object over one
// shared vertex buffer, uploaded once per pass. Render scripts (HRenderScript) and their instances
// (HRenderScriptInstance) live in the Lua state of the context's script context, where the `render`
// module is registered at NewRenderContext.
//
// Render objects handed to AddToRender are kept by pointer: they must stay alive and unchanged until
// the DrawRenderList that collected them has returned.
#ifndef RENDER_RENDER_H
#define RENDER_RENDER_H

#include <stdint.h>

#include "graphics/graphics.h"
#include "render/proto/material_rsf.h"
#include "render/text_layout.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/vectormath.h"

namespace zvScript
{
    typedef struct Context* HContext;
}

namespace zvLuaRSF
{
    struct LuaSource;
}

namespace zvRender
{
    typedef struct RenderContext*       HRenderContext;
    typedef struct Material*            HMaterial;
    typedef struct Predicate*           HPredicate;
    typedef struct NamedConstantBuffer* HNamedConstantBuffer;
    typedef struct FontMap*             HFontMap;
    typedef struct RenderScript*        HRenderScript;
    typedef struct RenderScriptInstance* HRenderScriptInstance;
    typedef uint8_t                     HRenderListDispatch;

    static const HRenderListDispatch RENDERLIST_INVALID_DISPATCH = 255;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_CONTEXT = -1,
        RESULT_OUT_OF_RESOURCES = -2,
        RESULT_BUFFER_IS_FULL = -3,
        RESULT_INVALID_PARAMETER = -4,
    };
    const char* ResultToString(Result result);

    struct RenderContextParams
    {
        RenderContextParams();
        zvScript::HContext m_ScriptContext;
        HFontMap           m_SystemFontMap;
        const void*        m_VertexShaderDesc;   // rsf ShaderDesc bytes of the debug vertex shader
        const void*        m_FragmentShaderDesc; // and of the debug fragment shader
        uint32_t           m_MaxRenderTypes;     // carried, not read
        uint32_t           m_MaxInstances;       // render objects per frame ("graphics.max_draw_calls")
        uint32_t           m_MaxRenderTargets;   // carried, not read
        uint32_t           m_VertexShaderDescSize;
        uint32_t           m_FragmentShaderDescSize;
        uint32_t           m_MaxCharacters;       // text buffer bytes
        uint32_t           m_CommandBufferSize;   // render commands per render script instance (1024)
        uint32_t           m_MaxDebugVertexCount; // vertices per debug stream
    };

    // One shader constant. A location of -1 marks a free per-object slot.
    struct Constant
    {
        Constant() {} // owners fill every field
        Constant(zvhash_t name_hash, int32_t location);
        zvVectormath::Vector4                  m_Value;
        zvhash_t                               m_NameHash;
        zvRenderRSF::MaterialDesc::ConstantType m_Type;
        int32_t                                m_Location;
    };

    // Hashed whole (20 bytes) by text batching, so the padding bits stay zero.
    struct StencilTestParams
    {
        StencilTestParams() { Init(); }
        void Init();
        zvGraphics::CompareFunc m_Func;
        zvGraphics::StencilOp   m_OpSFail;
        zvGraphics::StencilOp   m_OpDPFail;
        zvGraphics::StencilOp   m_OpDPPass;
        uint32_t                m_Ref : 8;
        uint32_t                m_RefMask : 8;
        uint32_t                m_BufferMask : 8;
        uint32_t                m_ColorBufferMask : 4; // bit 3 red, 2 green, 1 blue, 0 alpha
        uint32_t                m_ClearBuffer : 1;
        uint32_t                m_Padding : 3;
    };

    // One draw call, complete.
    struct RenderObject
    {
        static constexpr uint32_t MAX_TEXTURE_COUNT = 8;
        static constexpr uint32_t MAX_CONSTANT_COUNT = 16;

        RenderObject() { Init(); }
        void Init();           // all zero, identity transforms, every constant slot free
        void ClearConstants(); // every constant slot free, nothing else

        Constant                       m_Constants[MAX_CONSTANT_COUNT];
        zvVectormath::Matrix4          m_WorldTransform;
        zvVectormath::Matrix4          m_TextureTransform;
        zvGraphics::HVertexBuffer      m_VertexBuffer;
        zvGraphics::HVertexDeclaration m_VertexDeclaration;
        zvGraphics::HIndexBuffer       m_IndexBuffer; // 0: not indexed
        HMaterial                      m_Material;
        zvGraphics::HTexture           m_Textures[MAX_TEXTURE_COUNT];
        zvGraphics::PrimitiveType      m_PrimitiveType;
        zvGraphics::Type               m_IndexType;
        zvGraphics::BlendFactor        m_SourceBlendFactor;
        zvGraphics::BlendFactor        m_DestinationBlendFactor;
        StencilTestParams              m_StencilTestParams;
        uint32_t                       m_VertexStart; // first vertex; indexed: DrawElements' start (a byte offset)
        uint32_t                       m_VertexCount; // 0: not drawn
        uint32_t                       m_TagListKey;  // the tags predicates test; 0: the material's
        uint8_t                        m_VertexConstantMask;
        uint8_t                        m_FragmentConstantMask;
        uint8_t                        m_SetBlendFactors : 1;
        uint8_t                        m_SetStencilTest : 1;
    };

    // A set of material tags, kept sorted ascending.
    struct Predicate
    {
        static constexpr uint32_t MAX_TAG_COUNT = 32;
        zvhash_t m_Tags[MAX_TAG_COUNT];
        uint32_t m_TagCount;
    };

    // Context and render objects.
    HRenderContext        NewRenderContext(zvGraphics::HContext graphics_context, const RenderContextParams& params);
    Result                DeleteRenderContext(HRenderContext render_context, zvScript::HContext script_context);
    zvScript::HContext    GetScriptContext(HRenderContext render_context);
    zvGraphics::HContext  GetGraphicsContext(HRenderContext render_context);
    void                  SetSystemFontMap(HRenderContext render_context, HFontMap font_map);
    void                  SetViewMatrix(HRenderContext render_context, const zvVectormath::Matrix4& view);
    void                  SetProjectionMatrix(HRenderContext render_context, const zvVectormath::Matrix4& projection);
    const zvVectormath::Matrix4& GetViewProjectionMatrix(HRenderContext render_context);

    Result AddToRender(HRenderContext render_context, RenderObject* ro);
    Result ClearRenderObjects(HRenderContext render_context);
    Result Draw(HRenderContext render_context, HPredicate predicate, HNamedConstantBuffer constant_buffer);
    void   EnableRenderObjectConstant(RenderObject* ro, zvhash_t name_hash, const zvVectormath::Vector4& value);
    void   DisableRenderObjectConstant(RenderObject* ro, zvhash_t name_hash);

    HPredicate NewPredicate();
    void       DeletePredicate(HPredicate predicate);
    Result     AddPredicateTag(HPredicate predicate, zvhash_t tag);

    HNamedConstantBuffer NewNamedConstantBuffer();
    void                 DeleteNamedConstantBuffer(HNamedConstantBuffer buffer);
    void                 SetNamedConstant(HNamedConstantBuffer buffer, const char* name, const zvVectormath::Vector4& value);
    bool                 GetNamedConstant(HNamedConstantBuffer buffer, const char* name, zvVectormath::Vector4& value);

    // Render lists.
    enum RenderOrder
    {
        RENDER_ORDER_BEFORE_WORLD = 0,
        RENDER_ORDER_WORLD = 1, // ordered by depth, far to near
        RENDER_ORDER_AFTER_WORLD = 2,
    };

    enum RenderListOperation
    {
        RENDER_LIST_OPERATION_BEGIN = 0,
        RENDER_LIST_OPERATION_BATCH = 1,
        RENDER_LIST_OPERATION_END = 2,
    };

    struct RenderListEntry
    {
        zvVectormath::Point3 m_WorldPosition; // depth source of WORLD entries
        uint32_t             m_Order;         // low 24 bits: the order of entries that are not WORLD
        uint32_t             m_BatchKey;      // all 32 bits separate batches, the low 24 sort
        uint32_t             m_TagListKey;
        uint64_t             m_UserData;
        uint32_t             m_MinorOrder : 4;
        uint32_t             m_MajorOrder : 2;
        uint32_t             m_Dispatch : 8;
    };

    struct RenderListDispatchParams
    {
        HRenderContext      m_Context;
        void*               m_UserData;
        RenderListOperation m_Operation;
        RenderListEntry*    m_Buf;   // the render list; null for BEGIN and END
        uint32_t*           m_Begin; // the batch: m_Buf[*m_Begin] ... up to m_End
        uint32_t*           m_End;
    };

    typedef void (*RenderListDispatchFn)(RenderListDispatchParams& params);

    struct RenderListRange
    {
        uint32_t m_TagListKey;
        uint32_t m_Start; // position in the tag-sorted index array
        uint32_t m_Count : 31;
        uint32_t m_Skip : 1; // does not match the current predicate
    };

    void                RenderListBegin(HRenderContext render_context);
    HRenderListDispatch RenderListMakeDispatch(HRenderContext render_context, RenderListDispatchFn fn, void* user_data);
    RenderListEntry*    RenderListAlloc(HRenderContext render_context, uint32_t entries);
    void                RenderListSubmit(HRenderContext render_context, RenderListEntry* begin, RenderListEntry* end);
    void                RenderListEnd(HRenderContext render_context);
    Result              DrawRenderList(HRenderContext render_context, HPredicate predicate,
                                       HNamedConstantBuffer constant_buffer);
    bool                FindTagListRange(RenderListRange* ranges, uint32_t range_count, uint32_t tag_list_key,
                                         RenderListRange& out);

    // Materials.
    static const uint32_t MAX_MATERIAL_TAG_COUNT = 32;

    struct MaterialTagList
    {
        uint32_t m_Count;
        zvhash_t m_Tags[MAX_MATERIAL_TAG_COUNT];
    };

    HMaterial NewMaterial(HRenderContext render_context, zvGraphics::HVertexProgram vertex_program,
                          zvGraphics::HFragmentProgram fragment_program);
    void      DeleteMaterial(HRenderContext render_context, HMaterial material);

    zvGraphics::HProgram         GetMaterialProgram(HMaterial material);
    zvGraphics::HVertexProgram   GetMaterialVertexProgram(HMaterial material);
    zvGraphics::HFragmentProgram GetMaterialFragmentProgram(HMaterial material);
    HRenderContext               GetMaterialRenderContext(HMaterial material);
    uint64_t                     GetMaterialUserData1(HMaterial material);
    void                         SetMaterialUserData1(HMaterial material, uint64_t user_data);
    uint64_t                     GetMaterialUserData2(HMaterial material);
    void                         SetMaterialUserData2(HMaterial material, uint64_t user_data);
    void SetMaterialVertexSpace(HMaterial material, zvRenderRSF::MaterialDesc::VertexSpace vertex_space);
    zvRenderRSF::MaterialDesc::VertexSpace GetMaterialVertexSpace(HMaterial material);

    int32_t GetMaterialConstantLocation(HMaterial material, zvhash_t name_hash);
    void    SetMaterialProgramConstantType(HMaterial material, zvhash_t name_hash,
                                           zvRenderRSF::MaterialDesc::ConstantType type);
    void    SetMaterialProgramConstant(HMaterial material, zvhash_t name_hash, const zvVectormath::Vector4& value);
    bool    GetMaterialProgramConstant(HMaterial material, zvhash_t name_hash, Constant& out_value);
    bool    GetMaterialProgramConstantElement(HMaterial material, zvhash_t name_hash, uint32_t element_index,
                                              float& out_value);
    // True when name_hash names a constant (its element hashes are handed out, the index is all ones)
    // or one element of one, "name.x" to "name.w" (the index is 0 to 3).
    bool    GetMaterialProgramConstantInfo(HMaterial material, zvhash_t name_hash, zvhash_t* out_constant_id,
                                           zvhash_t** out_element_ids, uint32_t* out_element_index);
    void    SetMaterialSampler(HMaterial material, zvhash_t name_hash, uint32_t unit, zvGraphics::TextureWrap u_wrap,
                               zvGraphics::TextureWrap v_wrap, zvGraphics::TextureFilter min_filter,
                               zvGraphics::TextureFilter mag_filter);
    void    ApplyMaterialConstants(HRenderContext render_context, HMaterial material, const RenderObject* ro);
    void    ApplyMaterialSampler(HRenderContext render_context, HMaterial material, uint32_t unit,
                                 zvGraphics::HTexture texture);

    uint32_t RegisterMaterialTagList(HRenderContext render_context, uint32_t tag_count, const zvhash_t* tags);
    void     GetMaterialTagList(HRenderContext render_context, uint32_t tag_list_key, MaterialTagList& out_list);
    void     SetMaterialTags(HMaterial material, uint32_t tag_count, const zvhash_t* tags);
    void     ClearMaterialTags(HMaterial material);
    uint32_t GetMaterialTagListKey(HMaterial material);
    // Every tag of the (sorted) predicate list is one of the (sorted) material tags; an empty predicate
    // list matches nothing.
    bool     MatchMaterialTags(uint32_t material_tag_count, const zvhash_t* material_tags, uint32_t tag_count,
                               const zvhash_t* tags);

    // Debug renderer.
    enum DebugRenderType
    {
        DEBUG_RENDER_TYPE_FACE_3D = 0,
        DEBUG_RENDER_TYPE_LINE_3D = 1,
        DEBUG_RENDER_TYPE_FACE_2D = 2,
        DEBUG_RENDER_TYPE_LINE_2D = 3,
        MAX_DEBUG_RENDER_TYPE_COUNT = 4,
    };

    void   InitializeDebugRenderer(HRenderContext render_context, uint32_t max_vertex_count, const void* vp_desc,
                                   uint32_t vp_desc_size, const void* fp_desc, uint32_t fp_desc_size);
    void   FinalizeDebugRenderer(HRenderContext render_context);
    void   ClearDebugRenderObjects(HRenderContext render_context);
    bool   IsDebugRendererEnabled(HRenderContext render_context);
    void   Square2d(HRenderContext render_context, float x0, float y0, float x1, float y1, zvVectormath::Vector4 color);
    void   Triangle3d(HRenderContext render_context, zvVectormath::Point3* points, zvVectormath::Vector4 color);
    void   Line2D(HRenderContext render_context, float x0, float y0, float x1, float y1, zvVectormath::Vector4 color0,
                  zvVectormath::Vector4 color1);
    void   Line3D(HRenderContext render_context, zvVectormath::Point3 start, zvVectormath::Point3 end,
                  zvVectormath::Vector4 start_color, zvVectormath::Vector4 end_color);
    void   FlushDebug(HRenderContext render_context, uint32_t render_order);
    Result DrawDebug3d(HRenderContext render_context);
    Result DrawDebug2d(HRenderContext render_context);

    // Render commands: recorded by the render script, executed in order by ParseCommands.
    enum CommandType : int32_t
    {
        COMMAND_TYPE_ENABLE_STATE = 0,
        COMMAND_TYPE_DISABLE_STATE = 1,
        COMMAND_TYPE_ENABLE_TEXTURE = 2,
        COMMAND_TYPE_DISABLE_TEXTURE = 3,
        COMMAND_TYPE_SET_RENDER_TARGET = 4,
        COMMAND_TYPE_CLEAR = 5,
        COMMAND_TYPE_SET_VIEWPORT = 6,
        COMMAND_TYPE_SET_VIEW = 7,
        COMMAND_TYPE_SET_PROJECTION = 8,
        COMMAND_TYPE_SET_BLEND_FUNC = 9,
        COMMAND_TYPE_SET_COLOR_MASK = 10,
        COMMAND_TYPE_SET_DEPTH_MASK = 11,
        COMMAND_TYPE_SET_DEPTH_FUNC = 12,
        COMMAND_TYPE_SET_STENCIL_MASK = 13,
        COMMAND_TYPE_SET_STENCIL_FUNC = 14,
        COMMAND_TYPE_SET_STENCIL_OP = 15,
        COMMAND_TYPE_SET_CULL_FACE = 16,
        COMMAND_TYPE_SET_POLYGON_OFFSET = 17,
        COMMAND_TYPE_DRAW = 18,
        COMMAND_TYPE_DRAW_DEBUG3D = 19,
        COMMAND_TYPE_DRAW_DEBUG2D = 20,
        COMMAND_TYPE_ENABLE_MATERIAL = 21,
        COMMAND_TYPE_DISABLE_MATERIAL = 22,
        COMMAND_TYPE_MAX = 23,
    };

    // Operands are integers, pointers or floats; a float travels as its IEEE-754 bits in the low 32
    // bits (CommandFloat / CommandOperandFloat). Operands not given are unset and not read.
    struct Command
    {
        Command(CommandType type) : m_Type(type) {}
        Command(CommandType type, uintptr_t op0) : m_Type(type) { m_Operands[0] = op0; }
        Command(CommandType type, uintptr_t op0, uintptr_t op1) : m_Type(type)
        {
            m_Operands[0] = op0;
            m_Operands[1] = op1;
        }
        Command(CommandType type, uintptr_t op0, uintptr_t op1, uintptr_t op2) : m_Type(type)
        {
            m_Operands[0] = op0;
            m_Operands[1] = op1;
            m_Operands[2] = op2;
        }
        Command(CommandType type, uintptr_t op0, uintptr_t op1, uintptr_t op2, uintptr_t op3) : m_Type(type)
        {
            m_Operands[0] = op0;
            m_Operands[1] = op1;
            m_Operands[2] = op2;
            m_Operands[3] = op3;
        }
        CommandType m_Type;
        uintptr_t   m_Operands[4];
    };

    uintptr_t CommandFloat(float value);
    float     CommandOperandFloat(uintptr_t operand);

    // A SET_VIEW or SET_PROJECTION command owns its heap matrix (new Matrix4), which execution frees.
    // An ENABLE_TEXTURE or DISABLE_TEXTURE command with a unit of MAX_TEXTURE_COUNT or more is refused
    // with an error log.
    void ParseCommands(HRenderContext render_context, Command* commands, uint32_t command_count);

    // Text: DrawText queues a text, FlushTexts hands the queued texts to the render list (RenderListEnd
    // flushes what is left), and the font dispatch draws each run of equal batch keys as one render
    // object from one shared vertex buffer. Everything is sized once from m_MaxCharacters.
    static const uint32_t MAX_FONT_RENDER_CONSTANTS = 16;

    struct DrawTextParams
    {
        DrawTextParams();
        zvVectormath::Matrix4   m_WorldTransform;
        zvVectormath::Vector4   m_FaceColor;
        zvVectormath::Vector4   m_OutlineColor;
        zvVectormath::Vector4   m_ShadowColor;
        const char*             m_Text; // UTF-8, zero-terminated
        Constant                m_RenderConstants[MAX_FONT_RENDER_CONSTANTS];
        uint8_t                 m_NumRenderConstants;
        zvGraphics::BlendFactor m_SourceBlendFactor;
        zvGraphics::BlendFactor m_DestinationBlendFactor;
        uint16_t                m_RenderOrder;
        float                   m_Width;   // the largest float: no limit
        float                   m_Height;
        float                   m_Leading;  // in units of the font's line height
        float                   m_Tracking; // in units of the font's line height
        bool                    m_LineBreak;
        TextAlign               m_Align;
        TextVAlign              m_VAlign;
        StencilTestParams       m_StencilTestParams;
        // The tags the text's render-list entries go by, for a text drawn in another pass than its
        // material's tags name (GUI text in the GUI pass); 0: the material's own.
        uint32_t                m_TagListKey;
        uint8_t                 m_StencilTestParamsSet : 1;
    };

    // The vertex of text drawing, positions already in world space. The streams are packed one after
    // the other; the vertex stride is 112 bytes, so vertices start 16-byte aligned.
    struct GlyphVertex
    {
        float m_Position[4];
        float m_UV[2];
        float m_FaceColor[4];
        float m_OutlineColor[4];
        float m_ShadowColor[4];
        float m_SdfParams[4];  // edge, outline, smoothing, shadow
        float m_LayerMasks[3]; // face, outline, shadow
        float m_Padding[3];
    };

    void InitializeTextContext(HRenderContext render_context, uint32_t max_characters);
    void FinalizeTextContext(HRenderContext render_context);
    // material may be null (the font map's) and batch_key 0 (one is computed).
    void DrawText(HRenderContext render_context, HFontMap font_map, HMaterial material, uint64_t batch_key,
                  const DrawTextParams& params);
    // major_order is a RenderOrder.
    void FlushTexts(HRenderContext render_context, uint32_t major_order, uint32_t render_order);

    // Render scripts: a Lua chunk defining up to four callbacks, run by render script instances whose
    // `render` calls are recorded as commands and executed when update returns. Both are Lua full user
    // data of the render context's script context; the handles stay valid until their Delete.
    enum RenderScriptFunction
    {
        RENDER_SCRIPT_FUNCTION_INIT = 0,
        RENDER_SCRIPT_FUNCTION_UPDATE = 1,
        RENDER_SCRIPT_FUNCTION_ONMESSAGE = 2,
        RENDER_SCRIPT_FUNCTION_ONRELOAD = 3,
        MAX_RENDER_SCRIPT_FUNCTION_COUNT = 4,
    };
    extern const char* const RENDER_SCRIPT_FUNCTION_NAMES[MAX_RENDER_SCRIPT_FUNCTION_COUNT];

    enum RenderScriptResult
    {
        RENDER_SCRIPT_RESULT_FAILED = -1,
        RENDER_SCRIPT_RESULT_NO_FUNCTION = 0,
        RENDER_SCRIPT_RESULT_OK = 1,
    };

    HRenderScript NewRenderScript(HRenderContext render_context, zvLuaRSF::LuaSource* source);
    bool          ReloadRenderScript(HRenderContext render_context, HRenderScript render_script,
                                     zvLuaRSF::LuaSource* source);
    void          DeleteRenderScript(HRenderContext render_context, HRenderScript render_script);

    HRenderScriptInstance NewRenderScriptInstance(HRenderContext render_context, HRenderScript render_script);
    void                  DeleteRenderScriptInstance(HRenderScriptInstance instance);
    void                  SetRenderScriptInstanceRenderScript(HRenderScriptInstance instance, HRenderScript render_script);
    void                  AddRenderScriptInstanceMaterial(HRenderScriptInstance instance, const char* name, HMaterial material);
    void                  ClearRenderScriptInstanceMaterials(HRenderScriptInstance instance);
    RenderScriptResult    InitRenderScriptInstance(HRenderScriptInstance instance);
    RenderScriptResult    OnReloadRenderScriptInstance(HRenderScriptInstance instance);
    RenderScriptResult    DispatchRenderScriptInstance(HRenderScriptInstance instance);
    RenderScriptResult    UpdateRenderScriptInstance(HRenderScriptInstance instance, float dt);
}

#endif
