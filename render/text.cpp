// Text drawing: texts queued by DrawText become render-list entries at FlushTexts; the font dispatch
// turns each batch of entries with equal batch keys into one render object whose glyph quads are
// written into one client buffer, uploaded once at the end of each dispatch pass.
#include <assert.h>
#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include "render/font_map_private.h"
#include "render/render_private.h"
#include "zvlib/profile.h"
#include "zvlib/utf8.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "RENDER"

using namespace zvVectormath;

namespace zvRender
{
    // Name hash of the material constant that CreateFontRenderBatch fills with the glyph cache's
    // texel and cell sizes.
    static const zvhash_t TEXTURE_SIZE_RECIP_HASH = zvHashString64("texture_size_recip");

    // m_Text has to be set before DrawText, which asserts it. The constants array is left unset,
    // as its first m_NumRenderConstants elements are the ones read.
    DrawTextParams::DrawTextParams()
        : m_WorldTransform(Matrix4::identity())
        , m_FaceColor(0.0f, 0.0f, 0.0f, 1.0f)
        , m_OutlineColor(0.0f, 0.0f, 0.0f, 1.0f)
        , m_ShadowColor(0.0f, 0.0f, 0.0f, 1.0f)
        , m_Text(0)
        , m_NumRenderConstants(0)
        , m_SourceBlendFactor(zvGraphics::BLEND_FACTOR_ONE)
        , m_DestinationBlendFactor(zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA)
        , m_RenderOrder(0)
        , m_Width(FLT_MAX)
        , m_Height(0.0f)
        , m_Leading(1.0f)
        , m_Tracking(0.0f)
        , m_LineBreak(false)
        , m_Align(TEXT_ALIGN_LEFT)
        , m_VAlign(TEXT_VALIGN_TOP)
        , m_TagListKey(0)
        , m_StencilTestParamsSet(0)
    {
        m_StencilTestParams.Init();
    }

    // Sizes the per-frame storage from max_characters: six vertices a character, so 256 characters
    // give 1536 vertices. A glyph drawn in three layers uses the room of three characters.
    void InitializeTextContext(HRenderContext render_context, uint32_t max_characters)
    {
        TextContext* text = new TextContext;
        render_context->m_TextContext = text;
        // The handles are cleared before the early returns below, so FinalizeTextContext can
        // release a context that was set up only in part.
        text->m_VertexBuffer = 0;
        text->m_ClientBuffer = 0;
        text->m_VertexDecl = 0;
        text->m_MaxVertexCount = 6 * max_characters;
        text->m_RenderObjectIndex = 0;
        text->m_VertexIndex = 0;
        text->m_VerticesFlushed = 0;
        text->m_TextEntriesFlushed = 0;
        text->m_Frame = 0;
        // Differs from m_Frame, so the first FontDispatch call takes the frame as new and resets
        // the counters.
        text->m_PreviousFrame = 0xffffffff;
        // A context made without characters draws no text and makes no device objects.
        if (max_characters == 0)
        {
            text->m_MaxVertexCount = 0;
            return;
        }
        size_t buffer_size = (size_t)text->m_MaxVertexCount * sizeof(GlyphVertex);
        void* client_buffer = 0;
        // WriteQuad stores with aligned SSE instructions, which fault on an address that is not a
        // multiple of 16. As a vertex is 112 bytes, 7 x 16, an aligned start keeps every vertex
        // aligned.
        int error = posix_memalign(&client_buffer, 16, buffer_size);
        if (error != 0)
        {
            ZV_LOG_ERROR("Could not allocate text vertex buffer of size %u (%d).", (uint32_t)buffer_size, error);
            // With no vertex room and no capacity in the arrays, the context stays valid for
            // FinalizeTextContext but holds no text.
            text->m_MaxVertexCount = 0;
            return;
        }
        text->m_ClientBuffer = (GlyphVertex*)client_buffer;

        zvGraphics::HContext graphics = render_context->m_GraphicsContext;
        // The elements add up to 25 floats, 100 bytes, while the stride given below is the full
        // 112 bytes of GlyphVertex. A change to that struct has to be matched here and in the
        // offsets WriteQuad uses.
        zvGraphics::VertexElement elements[] = {
            { "position", 0, 4, zvGraphics::TYPE_FLOAT, false },
            { "texcoord0", 1, 2, zvGraphics::TYPE_FLOAT, false },
            { "face_color", 2, 4, zvGraphics::TYPE_FLOAT, true },
            { "outline_color", 3, 4, zvGraphics::TYPE_FLOAT, true },
            { "shadow_color", 4, 4, zvGraphics::TYPE_FLOAT, true },
            { "sdf_params", 5, 4, zvGraphics::TYPE_FLOAT, false },
            { "layer_mask", 6, 3, zvGraphics::TYPE_FLOAT, false },
        };
        text->m_VertexDecl = zvGraphics::NewVertexDeclaration(graphics, elements, sizeof(elements) / sizeof(elements[0]),
                                                             sizeof(GlyphVertex));
        // The buffer gets its storage from the upload at the end of each dispatch pass, which gives it
        // the frame's vertices afresh; made empty, it costs nothing until text is drawn (the driver
        // would clear the whole room for a frame's vertices, megabytes at the default setting).
        text->m_VertexBuffer = zvGraphics::NewVertexBuffer(graphics, 0, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
        text->m_RenderObjects.SetCapacity(TextContext::MAX_RENDER_OBJECTS);
        // Filled to its full size once and not grown afterwards, so the pointers handed to
        // AddToRender keep pointing at their objects.
        text->m_RenderObjects.SetSize(TextContext::MAX_RENDER_OBJECTS);
        for (uint32_t i = 0; i < TextContext::MAX_RENDER_OBJECTS; ++i)
        {
            // What is the same for every batch is set once here; CreateFontRenderBatch rewrites
            // the rest, blend factors included, each time it takes an object.
            RenderObject& ro = text->m_RenderObjects[i];
            ro.Init();
            ro.m_SourceBlendFactor = zvGraphics::BLEND_FACTOR_SRC_ALPHA;
            ro.m_DestinationBlendFactor = zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            ro.m_SetBlendFactors = 1;
            ro.m_VertexBuffer = text->m_VertexBuffer;
            ro.m_VertexDeclaration = text->m_VertexDecl;
            ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
        }
        // Counted in bytes, terminators included: "Hello" takes 6.
        text->m_TextBuffer.SetCapacity(max_characters);
        // One text for every eight characters: 256 characters allow 32 texts and 16 allow 2,
        // however short they are.
        text->m_TextEntries.SetCapacity(max_characters / 8);
    }

    // Accepts a context that has no text context, and clears the pointer so that a second call
    // does nothing.
    void FinalizeTextContext(HRenderContext render_context)
    {
        TextContext* text = render_context->m_TextContext;
        if (!text)
            return;
        // Memory from posix_memalign is released with free, which ignores a null pointer.
        free(text->m_ClientBuffer);
        if (text->m_VertexBuffer)
            zvGraphics::DeleteVertexBuffer(text->m_VertexBuffer);
        if (text->m_VertexDecl)
            zvGraphics::DeleteVertexDeclaration(text->m_VertexDecl);
        delete text;
        render_context->m_TextContext = 0;
    }

    // Drops the queued texts but keeps their storage. Render list entries hold pointers into
    // m_TextEntries, so entries submitted earlier must not be dispatched once new texts have been
    // queued over them.
    void ClearTextContext(HRenderContext render_context)
    {
        TextContext* text = render_context->m_TextContext;
        if (!text)
            return;
        text->m_TextBuffer.SetSize(0);
        text->m_TextEntries.SetSize(0);
        text->m_TextEntriesFlushed = 0;
        // The vertex and render object counters are not reset here: the next FontDispatch call
        // sees the new frame number and does it.
        ++text->m_Frame;
    }

    // Scales the colour's alpha by the font's alpha for that layer, on a copy, and packs the four
    // channels into 32 bits. A colour alpha of 0.5 with a font alpha of 0.5 gives 0.25.
    static uint32_t PackColor(const Vector4& color, float alpha)
    {
        Vector4 c = color;
        c.setW(c.getW() * alpha);
        return zvGraphics::PackRGBA(c);
    }

    // Only queues: the text and the settings are copied, so the caller may release the string
    // afterwards, while glyphs are looked up and vertices written at dispatch. Both limits are
    // tested before anything is stored, so a text refused for lack of room leaves nothing behind.
    void DrawText(HRenderContext render_context, HFontMap font_map, HMaterial material, uint64_t batch_key,
                  const DrawTextParams& params)
    {
        ZV_PROFILE("Render", "DrawText");
        assert(font_map && params.m_Text && "DrawText needs a font map and a text");
        TextContext* text = render_context->m_TextContext;
        if (text->m_TextEntries.Full())
        {
            ZV_LOG_WARNING("Out of text-render entries: %u", text->m_TextEntries.Capacity());
            return;
        }
        // Zero asks for a key made from what a render object can hold only once: font, render
        // order, stencil test, material and tags. A key passed in is used as it is, so the caller
        // must give the same one only to texts that agree on these, since a batch takes them from
        // its first text.
        if (batch_key == 0)
        {
            HashState64 state;
            zvHashInit64(&state, false);
            zvHashUpdateBuffer64(&state, &font_map, sizeof(font_map));
            zvHashUpdateBuffer64(&state, &params.m_RenderOrder, sizeof(params.m_RenderOrder));
            // Optional parts are hashed only when set. A null material adds nothing, although the
            // font's own is used later, so passing that same material explicitly yields a
            // different key.
            if (params.m_StencilTestParamsSet)
                zvHashUpdateBuffer64(&state, &params.m_StencilTestParams, sizeof(params.m_StencilTestParams));
            if (material)
                zvHashUpdateBuffer64(&state, &material, sizeof(material));
            if (params.m_TagListKey)
                zvHashUpdateBuffer64(&state, &params.m_TagListKey, sizeof(params.m_TagListKey));
            batch_key = zvHashFinal64(&state);
        }
        uint32_t length = (uint32_t)strlen(params.m_Text);
        // The 1 is for the terminator: with 250 of 256 bytes used, a text of five bytes still fits
        // and one of six does not.
        if (text->m_TextBuffer.Capacity() < text->m_TextBuffer.Size() + length + 1)
        {
            ZV_LOG_WARNING("Out of text-render buffer %u. Modify the graphics.max_characters in game.project.",
                           text->m_TextBuffer.Capacity());
            return;
        }
        // The entry keeps an offset into the shared buffer; CreateFontRenderBatch turns it back
        // into a pointer.
        uint32_t offset = text->m_TextBuffer.Size();
        text->m_TextBuffer.PushArray(params.m_Text, length);
        // The terminator lets the layout and SingleLeftLine read the stored text as an ordinary C
        // string.
        text->m_TextBuffer.Push(0);

        assert(params.m_NumRenderConstants <= zvRender::MAX_FONT_RENDER_CONSTANTS);
        TextEntry entry;
        entry.m_Transform = params.m_WorldTransform;
        entry.m_StringOffset = offset;
        entry.m_FontMap = font_map;
        // Resolved now, so giving the font another material later does not change texts already
        // queued.
        entry.m_Material = material ? material : GetFontMapMaterial(font_map);
        entry.m_BatchKey = batch_key;
        entry.m_TagListKey = params.m_TagListKey;
        entry.m_Next = -1;
        entry.m_Tail = -1;
        // The font's layer alphas are also applied at this point and not at dispatch.
        entry.m_FaceColor = PackColor(params.m_FaceColor, font_map->m_Alpha);
        entry.m_OutlineColor = PackColor(params.m_OutlineColor, font_map->m_OutlineAlpha);
        entry.m_ShadowColor = PackColor(params.m_ShadowColor, font_map->m_ShadowAlpha);
        entry.m_RenderOrder = params.m_RenderOrder;
        entry.m_Width = params.m_Width;
        entry.m_Height = params.m_Height;
        entry.m_Leading = params.m_Leading;
        entry.m_Tracking = params.m_Tracking;
        entry.m_LineBreak = params.m_LineBreak;
        entry.m_Align = params.m_Align;
        entry.m_VAlign = params.m_VAlign;
        entry.m_StencilTestParams = params.m_StencilTestParams;
        entry.m_StencilTestParamsSet = params.m_StencilTestParamsSet;
        entry.m_SourceBlendFactor = params.m_SourceBlendFactor;
        entry.m_DestinationBlendFactor = params.m_DestinationBlendFactor;
        entry.m_NumRenderConstants = params.m_NumRenderConstants;
        // Copies just the constants in use; the elements after them stay unset and are not read by
        // the batch code.
        memcpy((void*)entry.m_RenderConstants, params.m_RenderConstants,
               sizeof(Constant) * params.m_NumRenderConstants);
        text->m_TextEntries.Push(entry);
    }

    static void FontDispatch(RenderListDispatchParams& params);

    // Submits the texts queued since the last flush, so it can run several times in a frame,
    // giving each group its own major order and render order. The call does nothing when no new
    // text has been queued.
    void FlushTexts(HRenderContext render_context, uint32_t major_order, uint32_t render_order)
    {
        ZV_PROFILE("Render", "FlushTexts");
        TextContext* text = render_context->m_TextContext;
        if (!text)
            return;
        uint32_t count = text->m_TextEntries.Size() - text->m_TextEntriesFlushed;
        if (count == 0)
            return;
        RenderListEntry* entries = RenderListAlloc(render_context, count);
        HRenderListDispatch dispatch = RenderListMakeDispatch(render_context, FontDispatch, render_context);
        for (uint32_t i = 0; i < count; ++i)
        {
            TextEntry& te = text->m_TextEntries[text->m_TextEntriesFlushed + i];
            RenderListEntry& e = entries[i];
            // Clears the fields that are not assigned below.
            memset((void*)&e, 0, sizeof(e));
            // The text's origin, taken from the transform's translation, stands for its position
            // in the render list.
            e.m_WorldPosition = Point3(te.m_Transform.getTranslation());
            e.m_MinorOrder = 0;
            e.m_MajorOrder = major_order;
            e.m_Order = render_order;
            // FontDispatch gets back this pointer into m_TextEntries, so the array must not move
            // before dispatch. It does not: its capacity is fixed at creation and DrawText refuses
            // texts when it is full.
            e.m_UserData = (uint64_t)(uintptr_t)&te;
            // The low 32 bits of the key go to the render list. Keys chosen by a caller have to
            // differ there: 0x100000001 and 1 both become 1.
            e.m_BatchKey = (uint32_t)te.m_BatchKey;
            // Tags given with the text replace those of its material, so a predicate for the
            // material's tags alone does not pick it up.
            if (te.m_TagListKey)
                e.m_TagListKey = te.m_TagListKey;
            else
                e.m_TagListKey = te.m_Material ? GetMaterialTagListKey(te.m_Material) : 0;
            e.m_Dispatch = dispatch;
        }
        RenderListSubmit(render_context, entries, entries + count);
        // The next flush starts after these entries, so none is submitted twice.
        text->m_TextEntriesFlushed = text->m_TextEntries.Size();
    }

    // WriteQuad covers a vertex with exactly seven stores of 16 bytes, so another size would leave
    // bytes unwritten or run into the next vertex.
    static_assert(sizeof(GlyphVertex) == 112, "the text vertex stride is 112 bytes");

    // One vertex of a quad with everything but the position and texture coordinates filled in: the
    // colours and distance-field values of the text and the layer masks of one layer.
    struct VertexTemplate
    {
        // 28 floats, aligned because WriteQuad loads them with _mm_load_ps.
        alignas(16) float m_Floats[sizeof(GlyphVertex) / sizeof(float)];
    };

    static void SetColor(float* out, uint32_t packed)
    {
        Vector4 c = zvGraphics::UnpackRGBA(packed);
        out[0] = c.getX();
        out[1] = c.getY();
        out[2] = c.getZ();
        out[3] = c.getW();
    }

    static void MakeTemplate(VertexTemplate& t, const GlyphVertex& style, float face_mask, float outline_mask,
                             float shadow_mask)
    {
        GlyphVertex v = style;
        v.m_LayerMasks[0] = face_mask;
        v.m_LayerMasks[1] = outline_mask;
        v.m_LayerMasks[2] = shadow_mask;
        // Copying the bytes lets WriteQuad take the vertex in groups of four floats, whatever
        // fields those groups cut across.
        memcpy(t.m_Floats, &v, sizeof(v));
    }

    // Six vertices (two triangles) of one glyph quad: bottom-left, top-left, bottom-right,
    // bottom-right, top-left, top-right. The corners are the transformed bottom-left corner plus the
    // transform's first two columns scaled by the quad's size: one full product per quad. Vertices are
    // written in seven aligned 16-byte pieces, five of them the template's.
    static void WriteQuad(GlyphVertex* out, const Matrix4& transform, float left, float right, float bottom, float top,
                          float u0, float u1, float v_top, float v_bottom, const VertexTemplate& t)
    {
        // With a translation of (6, 12), a quad 7 wide and 10 high whose corner is (1, -2) gets
        // its bottom-left at (7, 10) and its top-right at (14, 20). The w component is carried
        // along in the sums.
        Vector4 bl = transform * Point3(left, bottom, 0.0f);
        Vector4 dx = transform.getCol0() * (right - left);
        Vector4 dy = transform.getCol1() * (top - bottom);
        Vector4 tl = bl + dy;
        Vector4 br = bl + dx;
        Vector4 tr = br + dy;
        const Vector4* positions[6] = { &bl, &tl, &br, &br, &tl, &tr };
        // Listed in the same order as the positions. The bottom corners take v_bottom, the larger
        // value, because glyph rows run downwards in the cache texture while y runs upwards.
        const float uvs[6][2] = { { u0, v_bottom }, { u0, v_top }, { u1, v_bottom },
                                  { u1, v_bottom }, { u0, v_top }, { u1, v_top } };
        // Loaded once for the six vertices. The template's first six floats, position and texture
        // coordinates, are not used.
        const __m128 c2 = _mm_load_ps(t.m_Floats + 8);
        const __m128 c3 = _mm_load_ps(t.m_Floats + 12);
        const __m128 c4 = _mm_load_ps(t.m_Floats + 16);
        const __m128 c5 = _mm_load_ps(t.m_Floats + 20);
        const __m128 c6 = _mm_load_ps(t.m_Floats + 24);
        for (uint32_t i = 0; i < 6; ++i)
        {
            float* v = (float*)(out + i);
            const Vector4& p = *positions[i];
            _mm_store_ps(v, _mm_setr_ps(p.getX(), p.getY(), p.getZ(), p.getW()));
            // This piece is shared: two floats of texture coordinates, then two from the template,
            // which must not be lost.
            _mm_store_ps(v + 4, _mm_setr_ps(uvs[i][0], uvs[i][1], t.m_Floats[6], t.m_Floats[7]));
            _mm_store_ps(v + 8, c2);
            _mm_store_ps(v + 12, c3);
            _mm_store_ps(v + 16, c4);
            _mm_store_ps(v + 20, c5);
            _mm_store_ps(v + 24, c6);
        }
    }

    // The vertices of another layer from the face vertices: positions moved by `shift`, the layer masks
    // replaced.
    static void CopyLayer(GlyphVertex* out, const GlyphVertex* faces, uint32_t count, const Vector4& shift,
                          float face_mask, float outline_mask, float shadow_mask)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            GlyphVertex v = faces[i];
            // The shift has already been through the transform, so it is added to the finished
            // positions, w included.
            v.m_Position[0] += shift.getX();
            v.m_Position[1] += shift.getY();
            v.m_Position[2] += shift.getZ();
            v.m_Position[3] += shift.getW();
            v.m_LayerMasks[0] = face_mask;
            v.m_LayerMasks[1] = outline_mask;
            v.m_LayerMasks[2] = shadow_mask;
            out[i] = v;
        }
    }

    // Zero is a valid result, the empty text, so the sentinel is the largest 16-bit value; counts
    // that reach it are sent to the layout.
    static const uint16_t NOT_SINGLE_LINE = 0xffff;

    // Most labels are one left-aligned line that does not break: the layout would measure it only to
    // find it whole, and the width of a left-aligned line does not move its pen. Such a text is one
    // line of all its characters (trailing spaces, which the layout leaves out, draw nothing either).
    // NOT_SINGLE_LINE for every other text.
    static uint16_t SingleLeftLine(const char* string, const TextEntry& te, TextLine* lines)
    {
        if (te.m_LineBreak || te.m_Align != TEXT_ALIGN_LEFT)
            return NOT_SINGLE_LINE;
        uint32_t count = 0;
        for (const char* c = string; *c; ++c)
        {
            if (*c == '\n')
                return NOT_SINGLE_LINE;
            // Counts bytes that begin a character: "a", a three-byte character and "b" are five
            // bytes and count as 3.
            count += ((uint8_t)*c & 0xc0) != 0x80; // continuation bytes are not characters
        }
        // The count has to fit the 16 bits of m_Count without meeting the sentinel.
        if (count >= NOT_SINGLE_LINE)
            return NOT_SINGLE_LINE;
        // No lines, as the layout gives for an empty text, so OffsetY is called with the same line
        // count on both paths.
        if (count == 0)
            return 0;
        // Left alignment ignores the width: its offset is 0 for any value.
        lines[0].m_Width = 0.0f;
        lines[0].m_Index = 0;
        lines[0].m_Count = (uint16_t)count;
        return 1;
    }

    // Writes the vertices of one text entry; returns how many were written (at most `room`).
    static uint32_t CreateFontVertexData(TextContext* text, const char* string, const TextEntry& te, float sw, float sh,
                                         GlyphVertex* vertices, uint32_t room)
    {
        HFontMap font_map = te.m_FontMap;
        float line_height = font_map->m_MaxAscent + font_map->m_MaxDescent;
        // Leading and tracking are factors of the line height: with a line height of 10, a
        // tracking of 0.1 adds one pixel after a character.
        float leading = line_height * te.m_Leading;
        float tracking = line_height * te.m_Tracking;
        // Without line breaking no width is too large, so only newlines divide the text.
        float layout_width = te.m_LineBreak ? te.m_Width : FLT_MAX;

        TextLine lines[MAX_LINES];
        uint16_t line_count = SingleLeftLine(string, te, lines);
        if (line_count == NOT_SINGLE_LINE)
        {
            float text_width = 0.0f;
            line_count = Layout(string, layout_width, lines, MAX_LINES, &text_width, LayoutMetrics(font_map, tracking));
        }
        // The alignment offset of the whole box. Subtracting the offset of a line's own width
        // below places that line: centred in 100, a line of 68 starts at 50 - 34 = 16.
        float x0 = OffsetX(te.m_Align, te.m_Width);
        float y0 = OffsetY(te.m_VAlign, te.m_Height, font_map->m_MaxAscent, font_map->m_MaxDescent, te.m_Leading,
                           line_count);

        GlyphVertex style;
        // The whole struct is copied into the vertices, so bytes that no field below sets must
        // have a defined value.
        memset(&style, 0, sizeof(style));
        SetColor(style.m_FaceColor, te.m_FaceColor);
        SetColor(style.m_OutlineColor, te.m_OutlineColor);
        SetColor(style.m_ShadowColor, te.m_ShadowColor);
        const Matrix4& transform = te.m_Transform;
        // Length of the transform's first column in x and y, the horizontal scale of the text,
        // which a rotation in the plane leaves unchanged.
        float scale = sqrtf(transform.getElem(0, 0) * transform.getElem(0, 0) +
                            transform.getElem(1, 0) * transform.getElem(1, 0));
        style.m_SdfParams[0] = 0.75f;
        style.m_SdfParams[1] = font_map->m_SdfOutline;
        // Falls as the text grows: with a spread of 2 it is 0.125 at scale 1 and 0.0625 at scale
        // 2.
        style.m_SdfParams[2] = 0.25f / (font_map->m_SdfSpread * scale);
        style.m_SdfParams[3] = font_map->m_SdfShadow;

        uint8_t layer_mask = font_map->m_LayerMask;
        // The other layers are made from the face quads, so a font without the face layer writes
        // no vertices.
        if (!(layer_mask & FACE))
        {
            ZV_LOG_ERROR("Encountered invalid layer mask when rendering font!");
            return 0;
        }
        uint32_t layers = 1 + ((layer_mask & OUTLINE) ? 1 : 0) + ((layer_mask & SHADOW) ? 1 : 0);
        // Layer masks (1, 1, 1) for a single layer, else the face's (1, 0, 0).
        VertexTemplate first;
        if (layers == 1)
            MakeTemplate(first, style, 1.0f, 1.0f, 1.0f);
        else
            MakeTemplate(first, style, 1.0f, 0.0f, 0.0f);
        uint32_t padding = font_map->m_CacheCellPadding;

        // One walk caches the glyphs and writes the quads of those in the cache. With several layers
        // the quads go in blocks (shadow, outline, face) whose size is the count of cached glyphs, known
        // only at the end: the walk writes the face quads from the start of the buffer, and the blocks
        // are made from them afterwards (the room test keeps space for every layer).
        uint32_t quads = 0;
        for (uint32_t line = 0; line < line_count; ++line)
        {
            const TextLine& l = lines[line];
            // Adding 0.5 before the cast rounds a positive start to the nearest whole pixel: 16.4
            // becomes 16 and 16.6 becomes 17. This happens before the transform, so the pixels are
            // those of the text's own space.
            int16_t x = (int16_t)(x0 - OffsetX(te.m_Align, l.m_Width) + 0.5f);
            // Lines go downwards by the leading: a first baseline of 32 with a leading of 15 is
            // followed by 17 and 2.
            int16_t y = (int16_t)(y0 - line * leading + 0.5f);
            // m_Index is in bytes while m_Count is in characters, so the start is found by plain
            // addition and the rest by decoding.
            const char* cursor = string + l.m_Index;
            bool full = false;
            for (uint32_t j = 0; j < l.m_Count; ++j)
            {
                uint32_t c = zvUtf8::NextChar(&cursor);
                Glyph* g = GetGlyph(font_map, c);
                // A character without a glyph leaves the pen where it is, in step with the layout,
                // which counts such a character but does not measure it.
                if (!g)
                    continue;
                // Asks for room for one more quad in every layer. With 96 vertices and three
                // layers, the fifth glyph needs 90 and passes, the sixth needs 108 and ends the
                // text.
                if (room < (6 * quads + 6) * layers)
                {
                    ZV_LOG_WARNING("Character buffer exceeded (size: %d), increase the \"graphics.max_characters\" "
                                   "property in your game.project file.",
                                   (int)(room / 6));
                    full = true;
                    break;
                }
                // A glyph without a bitmap, such as a space, takes no cache cell and only moves
                // the pen.
                if (g->m_Width > 0)
                {
                    // Rows by which the glyph is lowered in its cell, so that baselines line up in
                    // the cache: a cell ascent of 12 and a glyph ascent of 9 give 3. The same
                    // value must go to the cache and into the texture coordinates below.
                    int16_t offset_y = (int16_t)(font_map->m_CacheCellMaxAscent - g->m_Ascent);
                    if (!g->m_InCache)
                        AddGlyphToCache(font_map, text->m_Frame, g, offset_y);
                    // Tested again because the cache may have had no free cell. The glyph is then
                    // left out of every layer, but the pen still moves past it and the later
                    // glyphs keep their places.
                    if (g->m_InCache)
                    {
                        // Marked as used in this frame, so that later glyphs of the text cannot evict it.
                        g->m_Frame = text->m_Frame;
                        float left = (float)x + g->m_LeftBearing;
                        float right = left + (float)g->m_Width;
                        float bottom = (float)y - (float)g->m_Descent;
                        float top = (float)y + (float)g->m_Ascent;
                        // Skips the padding around the bitmap, then scales texels to texture
                        // coordinates. A cell at 32 with padding 1 and a glyph 7 wide in a texture
                        // of 128 spans 33/128 to 40/128.
                        float u0 = (float)(g->m_X + (int32_t)padding) * sw;
                        float u1 = (float)(g->m_X + (int32_t)padding + (int32_t)g->m_Width) * sw;
                        float v_top = (float)(g->m_Y + (int32_t)padding + offset_y) * sh;
                        float v_bottom = (float)(g->m_Y + (int32_t)padding + (int32_t)(g->m_Ascent + g->m_Descent) +
                                                 offset_y) * sh;
                        WriteQuad(vertices + 6 * quads, transform, left, right, bottom, top, u0, u1, v_top, v_bottom,
                                  first);
                        ++quads;
                    }
                }
                // Advance plus tracking is cut to whole pixels, 10 + 0.6 giving 10, just as the
                // layout measures it; a different rounding here would make centred and
                // right-aligned lines miss their edges.
                x = (int16_t)(x + (int16_t)(g->m_Advance + tracking));
            }
            if (full)
                break;
        }
        if (layers > 1 && quads > 0)
        {
            uint32_t n = 6 * quads;
            // The face block goes last, so that shadow and outline are drawn beneath it. For three
            // glyphs in three layers, vertices 0 to 17 are copied to 36 to 53.
            GlyphVertex* faces = vertices + n * (layers - 1);
            // Has to come before the layers are made, because the first block written takes the
            // place of the original face quads. With at least two layers the two ranges do not
            // overlap.
            memcpy((void*)faces, vertices, n * sizeof(GlyphVertex));
            uint32_t block = 0;
            if (layer_mask & SHADOW)
            {
                // The face quad moved by the shadow offset before the transform.
                Vector4 shift = transform.getCol0() * font_map->m_ShadowX + transform.getCol1() * font_map->m_ShadowY;
                CopyLayer(vertices + n * block++, faces, n, shift, 0.0f, 0.0f, 1.0f);
            }
            if (layer_mask & OUTLINE)
                CopyLayer(vertices + n * block++, faces, n, Vector4(0.0f), 0.0f, 1.0f, 0.0f);
        }
        return 6 * quads * layers;
    }

    // Makes one render object for the texts from begin to end, which are indices into buf. Font,
    // material, tags, blend factors, stencil test and constants come from the first text;
    // transform, colours and layout are taken from each text as its vertices are written.
    static void CreateFontRenderBatch(HRenderContext render_context, RenderListEntry* buf, uint32_t* begin,
                                      uint32_t* end)
    {
        ZV_PROFILE("Render", "CreateFontRenderBatch");
        TextContext* text = render_context->m_TextContext;
        const TextEntry& first = *(const TextEntry*)(uintptr_t)buf[*begin].m_UserData;
        HFontMap font_map = first.m_FontMap;
        zvGraphics::HTexture texture = font_map->m_Texture;
        float sw = 1.0f, sh = 1.0f;
        Vector4 batch_constant(1.0f, 1.0f, 0.0f, 0.0f);
        if (texture)
        {
            float w = (float)zvGraphics::GetTextureWidth(texture);
            float h = (float)zvGraphics::GetTextureHeight(texture);
            sw = 1.0f / w;
            sh = 1.0f / h;
            // Texel size, then cell size, both as fractions of the texture: 16 x 16 cells in a 256
            // x 128 texture give (1/256, 1/128, 1/16, 1/8).
            batch_constant = Vector4(sw, sh, font_map->m_CacheCellWidth / w, font_map->m_CacheCellHeight / h);
        }
        // Tested before an object or any vertices are taken, so a batch over the limit is dropped
        // whole and the batches already made are untouched.
        if (text->m_RenderObjectIndex >= text->m_RenderObjects.Size())
        {
            ZV_LOG_WARNING("Fontrenderer: Render object count reached limit (%d)", (int)text->m_RenderObjectIndex);
            return;
        }
        RenderObject* ro = &text->m_RenderObjects[text->m_RenderObjectIndex++];
        // Objects are reused from frame to frame, so constants of an earlier batch have to go; the
        // fields below are assigned even when zero for the same reason.
        ro->ClearConstants();
        ro->m_SourceBlendFactor = first.m_SourceBlendFactor;
        ro->m_DestinationBlendFactor = first.m_DestinationBlendFactor;
        ro->m_SetBlendFactors = 1;
        ro->m_Material = first.m_Material;
        ro->m_TagListKey = first.m_TagListKey;
        ro->m_Textures[0] = texture;
        // The batches share one vertex buffer, and this is where the batch's own part of it
        // starts.
        ro->m_VertexStart = text->m_VertexIndex;
        ro->m_StencilTestParams = first.m_StencilTestParams;
        ro->m_SetStencilTest = first.m_StencilTestParamsSet;
        if (ro->m_Material)
        {
            EnableRenderObjectConstant(ro, TEXTURE_SIZE_RECIP_HASH, batch_constant);
            for (uint32_t i = 0; i < first.m_NumRenderConstants; ++i)
                EnableRenderObjectConstant(ro, first.m_RenderConstants[i].m_NameHash, first.m_RenderConstants[i].m_Value);
        }
        for (uint32_t* i = begin; i != end; ++i)
        {
            const TextEntry& te = *(const TextEntry*)(uintptr_t)buf[*i].m_UserData;
            const char* string = text->m_TextBuffer.Begin() + te.m_StringOffset;
            // The room passed is what earlier texts and batches of the frame have left, so the
            // writing cannot run past the client buffer.
            uint32_t written = CreateFontVertexData(text, string, te, sw, sh, text->m_ClientBuffer + text->m_VertexIndex,
                                                    text->m_MaxVertexCount - text->m_VertexIndex);
            text->m_VertexIndex += written;
        }
        ro->m_VertexCount = text->m_VertexIndex - ro->m_VertexStart;
        AddToRender(render_context, ro);
    }

    static void FontDispatch(RenderListDispatchParams& params)
    {
        HRenderContext render_context = (HRenderContext)params.m_UserData;
        TextContext* text = render_context->m_TextContext;
        // Starts the buffers over once a frame, at the first call after ClearTextContext raised
        // the frame number. Later passes of the same frame continue behind the earlier vertices,
        // which render objects already made still refer to.
        if (text->m_Frame != text->m_PreviousFrame)
        {
            text->m_PreviousFrame = text->m_Frame;
            text->m_RenderObjectIndex = 0;
            text->m_VertexIndex = 0;
            text->m_VerticesFlushed = 0;
        }
        switch (params.m_Operation)
        {
            case RENDER_LIST_OPERATION_BEGIN:
                break;
            case RENDER_LIST_OPERATION_BATCH:
                CreateFontRenderBatch(render_context, params.m_Buf, params.m_Begin, params.m_End);
                break;
            case RENDER_LIST_OPERATION_END:
                // Skips the upload when the pass added no vertices.
                if (text->m_VertexIndex != text->m_VerticesFlushed)
                {
                    uint32_t new_vertices = text->m_VertexIndex - text->m_VerticesFlushed;
                    // Dropping the old storage first lets the driver hand out new memory without
                    // waiting for draws that still read the old.
                    zvGraphics::SetVertexBufferData(text->m_VertexBuffer, 0, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
                    // Uploads from the start of the client buffer and not just the new part, since
                    // the call replaces the buffer's contents and earlier passes of the frame
                    // still need theirs.
                    zvGraphics::SetVertexBufferData(text->m_VertexBuffer, text->m_VertexIndex * sizeof(GlyphVertex),
                                                    text->m_ClientBuffer, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
                    text->m_VerticesFlushed = text->m_VertexIndex;
                    // Counts quads, so a glyph drawn in three layers adds 3.
                    ZV_COUNTER("FontCharacterCount", new_vertices / 6);
                    ZV_COUNTER("FontVertexBuffer", new_vertices * (uint32_t)sizeof(GlyphVertex));
                }
                break;
        }
    }
}
