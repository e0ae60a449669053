// The records the render sources share: the render context, materials, the debug renderer and the
// render-list sorting state.
#ifndef RENDER_RENDER_PRIVATE_H
#define RENDER_RENDER_PRIVATE_H

#include <stdint.h>

#include "render/render.h"
#include "zvlib/hashtable.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/message.h"

struct lua_State;

namespace zvScript
{
    typedef struct ScriptWorld* HScriptWorld;
}

namespace zvRender
{
    // One queued text of the frame; m_StringOffset is its place in the text buffer.
    struct TextEntry
    {
        StencilTestParams       m_StencilTestParams;
        zvVectormath::Matrix4   m_Transform;
        Constant                m_RenderConstants[MAX_FONT_RENDER_CONSTANTS];
        HFontMap                m_FontMap;
        HMaterial               m_Material;
        zvGraphics::BlendFactor m_SourceBlendFactor;
        zvGraphics::BlendFactor m_DestinationBlendFactor;
        uint64_t                m_BatchKey;
        uint32_t                m_TagListKey; // 0: the material's
        uint32_t                m_FaceColor; // packed, red in the low byte
        uint32_t                m_StringOffset;
        uint32_t                m_OutlineColor;
        uint32_t                m_ShadowColor;
        uint16_t                m_RenderOrder;
        uint8_t                 m_NumRenderConstants;
        bool                    m_LineBreak;
        float                   m_Width;
        float                   m_Height;
        float                   m_Leading;
        float                   m_Tracking;
        int32_t                 m_Next;
        int32_t                 m_Tail;
        uint32_t                m_Align : 2;
        uint32_t                m_VAlign : 2;
        uint32_t                m_StencilTestParamsSet : 1;
    };

    // The text drawing state of a render context: every buffer sized once from max_characters (M).
    struct TextContext
    {
        static const uint32_t MAX_RENDER_OBJECTS = 128;

        zvArray<RenderObject>          m_RenderObjects; // MAX_RENDER_OBJECTS, set up once
        zvGraphics::HVertexBuffer      m_VertexBuffer;  // 6 x M vertices, stream draw
        GlyphVertex*                   m_ClientBuffer;  // as many vertices, 16-byte aligned
        zvGraphics::HVertexDeclaration m_VertexDecl;
        uint32_t                       m_RenderObjectIndex;
        uint32_t                       m_VertexIndex;
        uint32_t                       m_MaxVertexCount;
        uint32_t                       m_VerticesFlushed;
        zvArray<char>                  m_TextBuffer;  // capacity M: the frame's strings, zero-terminated
        zvArray<TextEntry>             m_TextEntries; // capacity M / 8, never grown
        uint32_t                       m_TextEntriesFlushed;
        uint32_t                       m_Frame;         // advanced by ClearRenderObjects
        uint32_t                       m_PreviousFrame; // the frame the font dispatch last saw
    };

    // Text frame bookkeeping for ClearRenderObjects; a context without text is left alone.
    void ClearTextContext(HRenderContext render_context);

    // The render script context lives in the render context: the Lua state of its script context and
    // the command buffer size of every instance.

    struct RenderScriptContext
    {
        lua_State* m_LuaState;
        uint32_t   m_CommandBufferSize;
    };

    void InitializeRenderScriptContext(RenderScriptContext& context, zvScript::HContext script_context,
                                       uint32_t command_buffer_size);
    void FinalizeRenderScriptContext(RenderScriptContext& context, zvScript::HContext script_context);
    // Registers the render script user types and the `render` module into L (the stack is unchanged).
    void InitializeRenderScriptModule(lua_State* L);

    // Lua user data: the memory belongs to Lua, kept alive by m_InstanceReference until deletion.
    struct RenderScript
    {
        int            m_FunctionReferences[MAX_RENDER_SCRIPT_FUNCTION_COUNT]; // LUA_NOREF: not defined
        HRenderContext m_RenderContext;
        const char*    m_SourceFileName; // interned while the profiler runs, else null
        int            m_InstanceReference;
    };

    struct RenderScriptInstance
    {
        zvArray<Command>            m_CommandBuffer; // fixed capacity: the context's command buffer size
        zvHashTable64<HMaterial>    m_Materials;     // by the hash of the material name
        HRenderContext              m_RenderContext;
        HRenderScript               m_RenderScript;
        zvScript::HScriptWorld      m_ScriptWorld;
        int                         m_InstanceReference;
        int                         m_RenderScriptDataReference; // self.field reads and writes this table
        int                         m_ContextTableReference;
        // Render targets deleted by the script while recorded commands may still name them: deleted
        // once the buffer has run or been dropped.
        zvArray<zvGraphics::HRenderTarget> m_DeletedRenderTargets;
        // A Lua table holding the predicates and constant buffers of recorded draw commands, so that
        // the collector cannot free them before the buffer has run; m_DrawPinCount entries from 1.
        int                         m_DrawPinsReference;
        uint32_t                    m_DrawPinCount;
    };

    // The user type hashes, set when the module is registered.
    extern uint32_t RENDER_SCRIPT_TYPE_HASH;
    extern uint32_t RENDER_SCRIPT_INSTANCE_TYPE_HASH;
    extern uint32_t RENDER_SCRIPT_CONSTANTBUFFER_TYPE_HASH;
    extern uint32_t RENDER_SCRIPT_PREDICATE_TYPE_HASH;
    extern uint32_t RENDER_SCRIPT_RENDER_TARGET_TYPE_HASH;

    // Frees what a recorded command owns (the matrices of SET_VIEW and SET_PROJECTION) without running it.
    void FreeCommandOperands(Command& command);

    struct Sampler
    {
        explicit Sampler(uint32_t unit);
        zvhash_t                  m_NameHash;
        int32_t                   m_Location : 24; // -1: not assigned
        uint32_t                  m_Unit : 8;
        zvGraphics::TextureFilter m_MinFilter;
        zvGraphics::TextureFilter m_MagFilter;
        zvGraphics::TextureWrap   m_UWrap;
        zvGraphics::TextureWrap   m_VWrap;
    };

    struct MaterialConstant
    {
        Constant m_Constant;
        // "name.x" ... "name.w" of a four-float uniform; zeros for a matrix.
        zvhash_t m_ElementIds[4];
    };

    struct Material
    {
        HRenderContext                        m_RenderContext;
        zvGraphics::HProgram                  m_Program; // owned
        zvGraphics::HVertexProgram            m_VertexProgram;   // the caller's
        zvGraphics::HFragmentProgram          m_FragmentProgram; // the caller's
        zvHashTable64<int32_t>                m_NameHashToLocation;
        zvArray<MaterialConstant>             m_Constants; // in uniform order
        zvArray<Sampler>                      m_Samplers;  // element i serves texture unit i
        uint32_t                              m_TagListKey;
        uint64_t                              m_UserData1;
        uint64_t                              m_UserData2;
        zvRenderRSF::MaterialDesc::VertexSpace m_VertexSpace;
    };

    struct NamedConstantBuffer
    {
        zvHashTable64<zvVectormath::Vector4> m_Constants;
    };

    struct DebugVertex
    {
        zvVectormath::Vector4 m_Position;
        zvVectormath::Vector4 m_Color;
    };

    struct DebugRenderTypeData
    {
        RenderObject m_RenderObject; // its m_VertexCount is the stream's vertex count
        DebugVertex* m_ClientBuffer;
    };

    struct DebugRenderer
    {
        DebugRenderTypeData            m_TypeData[MAX_DEBUG_RENDER_TYPE_COUNT];
        Predicate                      m_3dPredicate;
        Predicate                      m_2dPredicate;
        HRenderContext                 m_RenderContext; // null: the debug renderer is off
        zvGraphics::HVertexBuffer      m_VertexBuffer;
        zvGraphics::HVertexDeclaration m_VertexDeclaration;
        zvGraphics::HVertexProgram     m_VertexProgram;
        zvGraphics::HFragmentProgram   m_FragmentProgram;
        HMaterial                      m_3dMaterial;
        HMaterial                      m_2dMaterial;
        // The shader descriptions whose programs are not compiled yet: the programs are compiled when
        // the first shapes are flushed (or the renderer is asked whether it is on), not at start-up.
        zvGraphics::ShaderDesc*        m_VertexDesc;
        zvGraphics::ShaderDesc*        m_FragmentDesc;
        uint32_t                       m_MaxVertexCount;
        uint32_t                       m_RenderBatchVersion;
    };

    struct RenderListDispatch
    {
        RenderListDispatchFn m_Fn;
        void*                m_UserData;
    };

    // Bits, lowest first: batch key 0-23, dispatch 24-31, order or depth 32-55, major order 56-59,
    // minor order 60-63. While a key is built its low 32 bits hold the entry's clip-space depth.
    struct RenderListSortValue
    {
        uint64_t m_SortKey;
    };

    // A key with the index it sorts; the radix passes move these.
    struct RenderListSortPair
    {
        uint64_t m_Key;
        uint32_t m_Index;
    };

    struct RenderContext
    {
        zvGraphics::HTexture                   m_Textures[RenderObject::MAX_TEXTURE_COUNT]; // overrides
        DebugRenderer                          m_DebugRenderer;
        TextContext*                           m_TextContext;
        zvScript::HContext                     m_ScriptContext;
        RenderScriptContext                    m_RenderScriptContext;
        zvArray<RenderObject*>                 m_RenderObjects; // fixed capacity: m_MaxInstances
        zvScript::HScriptWorld                 m_ScriptWorld;
        zvArray<RenderListEntry>               m_RenderList;
        zvArray<RenderListDispatch>            m_RenderListDispatch; // capacity 255
        zvArray<RenderListSortValue>           m_RenderListSortValues;
        zvArray<uint32_t>                      m_RenderListSortBuffer;
        zvArray<uint32_t>                      m_RenderListSortIndices;
        zvArray<RenderListRange>               m_RenderListRanges; // empty: not sorted by tag list yet
        zvArray<RenderListSortPair>            m_RenderListSortPairs[2]; // radix sort buffers
        zvHashTable32<MaterialTagList>         m_MaterialTagLists;
        HFontMap                               m_SystemFontMap;
        zvVectormath::Matrix4                  m_View;
        zvVectormath::Matrix4                  m_Projection;
        zvVectormath::Matrix4                  m_ViewProj; // m_Projection * m_View
        zvGraphics::HContext                   m_GraphicsContext;
        HMaterial                              m_Material; // the context material, or null
        zvMessage::HSocket                     m_Socket;   // "@render"
        uint32_t                               m_OutOfResources : 1;
        uint32_t                               m_StencilBufferCleared : 1;
    };

    // The registered list of the key, or (with an error log) an empty one.
    const MaterialTagList* FindMaterialTagList(HRenderContext render_context, uint32_t tag_list_key);

    // Stable sort of pairs by key, ascending; `scratch` has room for `count` pairs. The result is in
    // `pairs`.
    void RadixSortPairs(RenderListSortPair* pairs, RenderListSortPair* scratch, uint32_t count);
}

#endif
