// Text drawing over a real GL context on Xvfb: "Hello" in DejaVu Sans is queued, flushed by the end
// of the render list and drawn by a render command; every pixel read back is compared with the bitmaps
// FreeType rendered when the fixture was made, placed at the pen positions its advances give. Around
// that: batch keys and batches, the three-layer vertex blocks, and the per-frame limits.
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/test/graphics_test_util.h"
#include "render/font_map_private.h"
#include "render/proto/font_rsf.h"
#include "render/test/font_fixture.h"
#include "render/render_private.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvRender;
using namespace zvVectormath;

namespace
{
    const std::string FIXTURES = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/";
    const uint32_t    WIDTH = 160, HEIGHT = 64;

    const char* const TEXT_VS =
        "#version 140\n"
        "uniform mat4 view_proj;\n"
        "in vec4 position;\n"
        "in vec2 texcoord0;\n"
        "in vec4 face_color;\n"
        "out vec2 v_uv;\n"
        "out vec4 v_face;\n"
        "void main() { v_uv = texcoord0; v_face = face_color; gl_Position = view_proj * position; }\n";
    const char* const TEXT_FS =
        "#version 140\n"
        "uniform sampler2D texture_sampler;\n"
        "uniform vec4 texture_size_recip;\n"
        "in vec2 v_uv;\n"
        "in vec4 v_face;\n"
        "out vec4 out_color;\n"
        "void main() { float t = texture(texture_sampler, v_uv).r;\n"
        "  out_color = vec4(v_face.rgb * t, 1.0) + 0.0 * texture_size_recip; }\n";
    // Shows which layer a quad belongs to: face coverage in red, outline coverage in green, shadow in blue.
    const char* const LAYER_VS =
        "#version 140\n"
        "uniform mat4 view_proj;\n"
        "in vec4 position;\n"
        "in vec2 texcoord0;\n"
        "in vec3 layer_mask;\n"
        "out vec2 v_uv;\n"
        "out vec3 v_mask;\n"
        "void main() { v_uv = texcoord0; v_mask = layer_mask; gl_Position = view_proj * position; }\n";
    const char* const LAYER_FS =
        "#version 140\n"
        "uniform sampler2D texture_sampler;\n"
        "uniform vec4 texture_size_recip;\n"
        "in vec2 v_uv;\n"
        "in vec3 v_mask;\n"
        "out vec4 out_color;\n"
        "void main() { float t = texture(texture_sampler, v_uv).r;\n"
        "  out_color = vec4(v_mask * t, 1.0) + 0.0 * texture_size_recip; }\n";
}

class TextTest : public zvGraphicsTest::GraphicsTest
{
protected:
    bool OpenOnSetUp() override { return false; }

    void SetUp() override
    {
        GraphicsTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        zvGraphics::WindowParams window_params;
        window_params.m_Width = WIDTH;
        window_params.m_Height = HEIGHT;
        ASSERT_EQ(zvGraphics::WINDOW_RESULT_OK, zvGraphics::OpenWindow(m_Context, &window_params));
    }

    void TearDown() override
    {
        if (m_Render)
        {
            for (HMaterial material : m_Materials)
                DeleteMaterial(m_Render, material);
            EXPECT_EQ(RESULT_OK, DeleteRenderContext(m_Render, 0));
        }
        for (HFontMap font_map : m_FontMaps)
            DeleteFontMap(font_map);
        GraphicsTest::TearDown();
    }

    void NewContext(uint32_t max_characters)
    {
        RenderContextParams params;
        params.m_MaxInstances = 64;
        params.m_MaxCharacters = max_characters;
        m_Render = NewRenderContext(m_Context, params);
        ASSERT_TRUE(m_Render != 0);
    }

    HMaterial TextMaterial(const char* vs_source = TEXT_VS, const char* fs_source = TEXT_FS)
    {
        zvGraphicsTest::ShaderSource vs(vs_source), fs(fs_source);
        zvGraphics::HVertexProgram vp = zvGraphics::NewVertexProgram(m_Context, &vs.m_Shader);
        zvGraphics::HFragmentProgram fp = zvGraphics::NewFragmentProgram(m_Context, &fs.m_Shader);
        HMaterial material = NewMaterial(m_Render, vp, fp);
        zvGraphics::DeleteVertexProgram(vp);
        zvGraphics::DeleteFragmentProgram(fp);
        SetMaterialProgramConstantType(material, zvHashString64("view_proj"), zvRenderRSF::MaterialDesc::CONSTANT_TYPE_VIEWPROJ);
        SetMaterialSampler(material, zvHashString64("texture_sampler"), 0, zvGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE,
                           zvGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, zvGraphics::TEXTURE_FILTER_NEAREST,
                           zvGraphics::TEXTURE_FILTER_NEAREST);
        zvhash_t tag = zvHashString64("text");
        SetMaterialTags(material, 1, &tag);
        m_Materials.push_back(material);
        return material;
    }

    // `cache_cells` > 0 shrinks the glyph cache to one row of that many cells.
    HFontMap LoadFont(HMaterial material, uint32_t cache_cells = 0)
    {
        std::string bytes = zvTest::ReadFile(FIXTURES + "font.bin");
        zvRenderRSF::FontMap* desc = 0;
        EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &desc));
        if (!desc)
            return 0;
        FontMapParams params;
        FontMapParamsFromRSF(*desc, params);
        params.m_Alpha = params.m_OutlineAlpha = params.m_ShadowAlpha = 1.0f;
        if (cache_cells)
        {
            params.m_CacheWidth = cache_cells * params.m_CacheCellWidth;
            params.m_CacheHeight = params.m_CacheCellHeight;
        }
        zvRSF::FreeMessage(desc);
        HFontMap font_map = NewFontMap(m_Context, params);
        EXPECT_TRUE(font_map != 0);
        if (font_map)
        {
            SetFontMapMaterial(font_map, material);
            m_FontMaps.push_back(font_map);
        }
        return font_map;
    }

    // The end of a frame as the engine runs it: the texts are flushed by RenderListEnd, and the render
    // script's commands draw the predicate of `tag` with additive blending (overlapping glyph boxes add).
    std::vector<uint8_t> DrawFrame(const char* tag = "text")
    {
        RenderListEnd(m_Render);
        HPredicate predicate = NewPredicate();
        AddPredicateTag(predicate, zvHashString64(tag));
        Command commands[] = {
            Command(COMMAND_TYPE_SET_VIEWPORT, 0, 0, WIDTH, HEIGHT),
            Command(COMMAND_TYPE_CLEAR, zvGraphics::BUFFER_TYPE_COLOR_BIT, 0xff000000, CommandFloat(1.0f), 0),
            Command(COMMAND_TYPE_DISABLE_STATE, zvGraphics::STATE_DEPTH_TEST),
            Command(COMMAND_TYPE_ENABLE_STATE, zvGraphics::STATE_BLEND),
            Command(COMMAND_TYPE_SET_VIEW, (uintptr_t) new Matrix4(Matrix4::identity())),
            Command(COMMAND_TYPE_SET_PROJECTION,
                    (uintptr_t) new Matrix4(Matrix4::orthographic(0.0f, (float)WIDTH, 0.0f, (float)HEIGHT, -1.0f, 1.0f))),
            Command(COMMAND_TYPE_DRAW, (uintptr_t)predicate, 0),
        };
        ParseCommands(m_Render, commands, sizeof(commands) / sizeof(commands[0]));
        std::vector<uint8_t> pixels = Read(WIDTH, HEIGHT);
        DeletePredicate(predicate);
        ClearRenderObjects(m_Render);
        return pixels;
    }

    DrawTextParams Params(const char* text, float x, float y)
    {
        DrawTextParams params;
        params.m_Text = text;
        params.m_WorldTransform = Matrix4::translation(Vector3(x, y, 0.0f));
        params.m_FaceColor = Vector4(1.0f, 0.0f, 1.0f, 1.0f);
        params.m_SourceBlendFactor = zvGraphics::BLEND_FACTOR_ONE;
        params.m_DestinationBlendFactor = zvGraphics::BLEND_FACTOR_ONE;
        return params;
    }

    // The image FreeType's bitmaps give for a bottom-aligned text at the origin: each glyph's box starts
    // at the pen plus its bearing, spans its descent below and its ascent above the baseline, and the
    // pen moves by whole advances. Characters in `left_out` move the pen but add nothing.
    void ExpectedCoverage(HFontMap font, const char* text, int origin_x, int origin_y, std::vector<uint32_t>& expected,
                          const char* left_out = "")
    {
        std::map<uint32_t, zvRenderTest::ExpectedBitmap> bitmaps =
            zvRenderTest::ReadExpectedBitmaps(FIXTURES + "font.expected");
        ASSERT_FALSE(bitmaps.empty());
        expected.assign(WIDTH * HEIGHT, 0);
        int pen = 0;
        int baseline = origin_y + (int)font->m_MaxDescent;
        uint32_t p = font->m_CacheCellPadding;
        for (const char* c = text; *c; ++c)
        {
            const Glyph* g = GetGlyph(font, (uint8_t)*c);
            ASSERT_TRUE(g != 0);
            if (g->m_Width > 0 && !strchr(left_out, *c))
            {
                const zvRenderTest::ExpectedBitmap& b = bitmaps[(uint8_t)*c];
                ASSERT_EQ(b.m_Width, g->m_Width + 2 * p) << *c;
                int left = origin_x + pen + (int)g->m_LeftBearing;
                int top = baseline + (int)g->m_Ascent;
                for (uint32_t r = 0; r < g->m_Ascent + g->m_Descent; ++r)
                {
                    for (uint32_t col = 0; col < g->m_Width; ++col)
                    {
                        int x = left + (int)col, y = top - 1 - (int)r;
                        ASSERT_TRUE(x >= 0 && x < (int)WIDTH && y >= 0 && y < (int)HEIGHT);
                        expected[y * WIDTH + x] += b.m_Pixels[(r + p) * b.m_Width + col + p];
                    }
                }
            }
            pen += (int)g->m_Advance;
        }
    }

    // Pixels whose channels differ from the expected coverage (by more than 1 where `lit`, from 0
    // elsewhere); the first few are reported. `ink` counts the covered pixels.
    uint32_t Misses(const std::vector<uint8_t>& pixels, const std::vector<uint32_t>& expected, const bool lit[3],
                    uint32_t* ink)
    {
        uint32_t misses = 0;
        *ink = 0;
        for (uint32_t y = 0; y < HEIGHT; ++y)
        {
            for (uint32_t x = 0; x < WIDTH; ++x)
            {
                const uint8_t* got = &pixels[(y * WIDTH + x) * 4];
                uint32_t want = expected[y * WIDTH + x] > 255 ? 255 : expected[y * WIDTH + x];
                *ink += want > 0;
                bool ok = true;
                for (uint32_t k = 0; k < 3; ++k)
                    ok = ok && (lit[k] ? abs((int)got[k] - (int)want) <= 1 : got[k] == 0);
                if (!ok && ++misses <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": got " << (int)got[0] << " " << (int)got[1] << " "
                                  << (int)got[2] << ", want " << want;
            }
        }
        return misses;
    }

    HRenderContext         m_Render = 0;
    std::vector<HMaterial> m_Materials;
    std::vector<HFontMap>  m_FontMaps;
};

TEST_F(TextTest, HelloMatchesTheFreeTypeBitmapsAtThePenPositions)
{
    NewContext(256);
    HFontMap font = LoadFont(TextMaterial());
    ASSERT_TRUE(font != 0);
    // Bottom alignment puts the baseline at the font's max descent above the text's origin.
    const int origin_x = 6, origin_y = 12;
    DrawTextParams params = Params("Hello", (float)origin_x, (float)origin_y);
    params.m_VAlign = TEXT_VALIGN_BOTTOM;
    zvGraphics::BeginFrame(m_Context);
    RenderListBegin(m_Render);
    DrawText(m_Render, font, 0, 0, params);
    std::vector<uint8_t> pixels = DrawFrame();

    std::vector<uint32_t> expected;
    ExpectedCoverage(font, "Hello", origin_x, origin_y, expected);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ink = 0;
    // Magenta face colour: red and blue carry the coverage, green none.
    const bool magenta[3] = { true, false, true };
    uint32_t misses = Misses(pixels, expected, magenta, &ink);
    EXPECT_EQ(0u, misses);
    EXPECT_GT(ink, 200u);
    EXPECT_EQ(1u, m_Render->m_TextContext->m_RenderObjectIndex);
    EXPECT_EQ(5u * 6u, m_Render->m_TextContext->m_VertexIndex);
}

// The vertex buffer holds storage only for what a frame uploads: none before any text is drawn.
TEST_F(TextTest, VertexBufferStorageComesWithTheFirstText)
{
    NewContext(8192);
    auto storage = [this] {
        GLint size = -1;
        glBindBuffer(GL_ARRAY_BUFFER, (GLuint)m_Render->m_TextContext->m_VertexBuffer);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return size;
    };
    EXPECT_EQ(0, storage());
    HFontMap font = LoadFont(TextMaterial());
    ASSERT_TRUE(font != 0);
    zvGraphics::BeginFrame(m_Context);
    RenderListBegin(m_Render);
    DrawText(m_Render, font, 0, 0, Params("Hello", 6, 12));
    DrawFrame();
    EXPECT_EQ(5 * 6 * (GLint)sizeof(GlyphVertex), storage());
}

TEST_F(TextTest, BatchKeysAndBatches)
{
    NewContext(256);
    HMaterial material = TextMaterial();
    HFontMap font = LoadFont(material);
    ASSERT_TRUE(font != 0);
    TextContext* text = m_Render->m_TextContext;

    zvGraphics::BeginFrame(m_Context);
    RenderListBegin(m_Render);
    DrawText(m_Render, font, 0, 0, Params("ab", 4, 4));
    DrawTextParams other = Params("cd", 4, 30);
    other.m_SourceBlendFactor = zvGraphics::BLEND_FACTOR_SRC_ALPHA; // not part of the key
    DrawText(m_Render, font, 0, 0, other);
    DrawText(m_Render, font, material, 0, Params("ef", 60, 4));
    DrawTextParams ordered = Params("gh", 60, 30);
    ordered.m_RenderOrder = 1;
    DrawText(m_Render, font, 0, 0, ordered);
    ASSERT_EQ(4u, text->m_TextEntries.Size());
    EXPECT_EQ(text->m_TextEntries[0].m_BatchKey, text->m_TextEntries[1].m_BatchKey);
    EXPECT_NE(text->m_TextEntries[0].m_BatchKey, text->m_TextEntries[2].m_BatchKey)
        << "a material passed in is part of the key, even the font's own";
    EXPECT_NE(text->m_TextEntries[0].m_BatchKey, text->m_TextEntries[3].m_BatchKey);
    DrawFrame();
    // Three batches; the first takes the blend factors of its first text.
    EXPECT_EQ(3u, text->m_RenderObjectIndex);
    // Batches come in sort order, which the hashed keys decide: find the shared one by its size.
    uint32_t shared = 0, single = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const RenderObject& ro = text->m_RenderObjects[i];
        if (ro.m_VertexCount == 4u * 6u)
        {
            ++shared;
            EXPECT_EQ(zvGraphics::BLEND_FACTOR_ONE, ro.m_SourceBlendFactor);
        }
        single += ro.m_VertexCount == 2u * 6u;
    }
    EXPECT_EQ(1u, shared);
    EXPECT_EQ(2u, single);
    EXPECT_EQ(8u * 6u, text->m_VertexIndex);

    // The next frame starts over; texts of two flushes never share a batch.
    RenderListBegin(m_Render);
    DrawText(m_Render, font, 0, 0, Params("ab", 4, 4));
    FlushTexts(m_Render, RENDER_ORDER_WORLD, 0);
    DrawText(m_Render, font, 0, 0, Params("cd", 4, 30));
    DrawFrame();
    EXPECT_EQ(2u, text->m_RenderObjectIndex);
    EXPECT_EQ(4u * 6u, text->m_VertexIndex);
}

// A text queued under tags of its own (GUI text in the GUI pass) is drawn by their predicate, with its
// font's material, and not by the material's; it never shares a batch with the material's texts.
TEST_F(TextTest, TextUnderTagsOfItsOwn)
{
    NewContext(256);
    HMaterial material = TextMaterial();
    HFontMap font = LoadFont(material);
    ASSERT_TRUE(font != 0);
    zvhash_t gui = zvHashString64("gui");
    uint32_t gui_key = RegisterMaterialTagList(m_Render, 1, &gui);
    // Ink of the text on the left (x 4) and of the one on the right (x 84).
    auto ink = [](const std::vector<uint8_t>& pixels, uint32_t x0, uint32_t x1) {
        uint32_t n = 0;
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                n += pixels[(y * WIDTH + x) * 4] > 0;
        return n;
    };
    for (const char* tag : {"text", "gui"})
    {
        zvGraphics::BeginFrame(m_Context);
        RenderListBegin(m_Render);
        DrawText(m_Render, font, 0, 0, Params("ab", 4, 40));
        DrawTextParams own = Params("cd", 84, 40);
        own.m_TagListKey = gui_key;
        DrawText(m_Render, font, 0, 0, own);
        TextContext* text = m_Render->m_TextContext;
        ASSERT_EQ(2u, text->m_TextEntries.Size());
        EXPECT_NE(text->m_TextEntries[0].m_BatchKey, text->m_TextEntries[1].m_BatchKey);
        std::vector<uint8_t> pixels = DrawFrame(tag);
        bool is_gui = strcmp(tag, "gui") == 0;
        EXPECT_EQ(1u, text->m_RenderObjectIndex) << tag;
        EXPECT_EQ(is_gui, ink(pixels, 0, 80) == 0) << tag;
        EXPECT_EQ(is_gui, ink(pixels, 80, WIDTH) > 0) << tag;
    }
}

TEST_F(TextTest, ThreeLayersWriteShadowOutlineAndFaceBlocks)
{
    NewContext(256);
    HFontMap font = LoadFont(TextMaterial());
    ASSERT_TRUE(font != 0);
    font->m_LayerMask = FACE | OUTLINE | SHADOW;
    font->m_ShadowX = 2.0f;
    font->m_ShadowY = -3.0f;
    zvGraphics::BeginFrame(m_Context);
    RenderListBegin(m_Render);
    // A space moves the pen but has no quad: three glyphs with bitmaps.
    DrawText(m_Render, font, 0, 0, Params("H el", 10, 20));
    DrawFrame();
    TextContext* text = m_Render->m_TextContext;
    ASSERT_EQ(54u, text->m_VertexIndex);
    const GlyphVertex* v = text->m_ClientBuffer;
    const float masks[3][3] = { { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 } };
    for (uint32_t block = 0; block < 3; ++block)
    {
        for (uint32_t i = 0; i < 18; ++i)
        {
            const GlyphVertex& vertex = v[block * 18 + i];
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(masks[block][k], vertex.m_LayerMasks[k]) << "block " << block << " vertex " << i;
        }
    }
    // Each shadow quad is its face quad moved by the shadow offset, with the same texture coordinates.
    for (uint32_t i = 0; i < 18; ++i)
    {
        EXPECT_FLOAT_EQ(v[36 + i].m_Position[0] + 2.0f, v[i].m_Position[0]);
        EXPECT_FLOAT_EQ(v[36 + i].m_Position[1] - 3.0f, v[i].m_Position[1]);
        EXPECT_FLOAT_EQ(v[36 + i].m_UV[0], v[i].m_UV[0]);
        EXPECT_FLOAT_EQ(v[36 + i].m_Position[0], v[18 + i].m_Position[0]);
    }
    // The 'e' starts after the advances of 'H' and the space.
    const Glyph* h = GetGlyph(font, 'H');
    const Glyph* space = GetGlyph(font, ' ');
    const Glyph* e = GetGlyph(font, 'e');
    EXPECT_FLOAT_EQ(10.0f + (int)h->m_Advance + (int)space->m_Advance + e->m_LeftBearing, v[36 + 6].m_Position[0]);
}

// A two-layer font whose cache holds two glyphs, and a text of more: the glyphs that fit are drawn
// whole, face and outline, and the rest are left out. Glyphs cached in an earlier frame are still in
// the cache when the text is drawn again and must not be evicted by its later glyphs.
TEST_F(TextTest, FullCacheDrawsWholeGlyphsOfEveryLayer)
{
    NewContext(256);
    HFontMap font = LoadFont(TextMaterial(LAYER_VS, LAYER_FS), 2);
    ASSERT_TRUE(font != 0);
    font->m_LayerMask = FACE | OUTLINE;
    const int origin_x = 4, origin_y = 20;
    std::vector<uint32_t> expected;
    ExpectedCoverage(font, "ABCDEF A", origin_x, origin_y, expected, "CDEF");
    ASSERT_FALSE(HasFatalFailure());
    // Face coverage in red, the outline copy of the same quad in green, no shadow.
    const bool face_and_outline[3] = { true, true, false };
    for (uint32_t frame = 0; frame < 3; ++frame)
    {
        LogCapture log;
        DrawTextParams params = Params("ABCDEF A", (float)origin_x, (float)origin_y);
        params.m_VAlign = TEXT_VALIGN_BOTTOM;
        zvGraphics::BeginFrame(m_Context);
        RenderListBegin(m_Render);
        DrawText(m_Render, font, 0, 0, params);
        std::vector<uint8_t> pixels = DrawFrame();
        uint32_t ink = 0;
        EXPECT_EQ(0u, Misses(pixels, expected, face_and_outline, &ink)) << "frame " << frame;
        EXPECT_GT(ink, 100u);
        // A, B and A again: two blocks of three quads.
        EXPECT_EQ(2u * 3u * 6u, m_Render->m_TextContext->m_VertexIndex) << "frame " << frame;
        EXPECT_TRUE(log.Contains("Out of available cache cells!")) << "frame " << frame;
    }
}

TEST_F(TextTest, PerFrameLimits)
{
    NewContext(16);
    HFontMap font = LoadFont(TextMaterial());
    ASSERT_TRUE(font != 0);
    RenderListBegin(m_Render);
    LogCapture log;
    DrawText(m_Render, font, 0, 0, Params("seventeen bytes!!", 0, 0));
    EXPECT_TRUE(log.Contains("WARNING:RENDER: Out of text-render buffer 16. Modify the graphics.max_characters in game.project."));
    DrawText(m_Render, font, 0, 0, Params("a", 0, 0));
    DrawText(m_Render, font, 0, 0, Params("b", 0, 0));
    EXPECT_FALSE(log.Contains("Out of text-render entries"));
    DrawText(m_Render, font, 0, 0, Params("c", 0, 0));
    EXPECT_TRUE(log.Contains("WARNING:RENDER: Out of text-render entries: 2"));
    DrawFrame();

    // 96 vertices is the room of a frame: with three layers a glyph takes 18, so the sixth is refused.
    log.Clear();
    font->m_LayerMask = FACE | OUTLINE | SHADOW;
    RenderListBegin(m_Render);
    DrawText(m_Render, font, 0, 0, Params("abcdef", 0, 0));
    DrawFrame();
    EXPECT_EQ(90u, m_Render->m_TextContext->m_VertexIndex);
    EXPECT_TRUE(log.Contains("Character buffer exceeded (size: 16), increase the \"graphics.max_characters\" property in your game.project file."));
}

// A left-aligned line that does not break skips the layout; with line breaking on (and room to
// spare) the same text goes through it and must give the same vertices, trailing spaces included.
// Lines of a laid-out text sit one line height apart.
TEST_F(TextTest, LaidOutAndSingleLinesAgree)
{
    NewContext(256);
    HFontMap font = LoadFont(TextMaterial());
    ASSERT_TRUE(font != 0);
    TextContext* text = m_Render->m_TextContext;
    auto vertices = [&](const char* string, bool line_break) {
        RenderListBegin(m_Render);
        DrawTextParams params = Params(string, 3, 40);
        params.m_LineBreak = line_break;
        params.m_Width = 1000.0f;
        DrawText(m_Render, font, 0, 0, params);
        DrawFrame();
        return std::vector<GlyphVertex>(text->m_ClientBuffer, text->m_ClientBuffer + text->m_VertexIndex);
    };
    for (const char* string : { "Hello, World", "a b  ", "x" })
    {
        std::vector<GlyphVertex> single = vertices(string, false);
        std::vector<GlyphVertex> laid_out = vertices(string, true);
        ASSERT_EQ(single.size(), laid_out.size()) << string;
        EXPECT_EQ(0, memcmp(single.data(), laid_out.data(), single.size() * sizeof(GlyphVertex))) << string;
    }
    std::vector<GlyphVertex> two = vertices("ab\nab", false);
    ASSERT_EQ(4u * 6u, two.size());
    float line_height = font->m_MaxAscent + font->m_MaxDescent;
    EXPECT_FLOAT_EQ(two[0].m_Position[0], two[12].m_Position[0]);
    EXPECT_FLOAT_EQ(two[0].m_Position[1] - line_height, two[12].m_Position[1]);
}
