// Font maps over a real GL context: DejaVu Sans glyphs uploaded into the cache texture and read back
// against FreeType's bitmaps, the circular eviction of a 2x2 cache, and hostile font data.
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/test/graphics_test_util.h"
#include "render/font_map_private.h"
#include "render/proto/font_rsf.h"
#include "render/test/font_fixture.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvRender;

namespace
{
    const std::string FIXTURES = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/";
    const char* const OUT_OF_CELLS =
        "Out of available cache cells! Consider increasing cache_width or cache_height for the font.";

    using zvRenderTest::ExpectedBitmap;

    std::map<uint32_t, ExpectedBitmap> ReadExpected()
    {
        return zvRenderTest::ReadExpectedBitmaps(FIXTURES + "font.expected");
    }

    class FontMapTest : public zvGraphicsTest::GraphicsTest
    {
    protected:
        void TearDown() override
        {
            if (m_FontMap)
                DeleteFontMap(m_FontMap);
            m_FontMap = 0;
            GraphicsTest::TearDown();
        }

        // Loads a fixture into params; false when the message does not load.
        bool LoadParams(const std::string& name, FontMapParams& params)
        {
            std::string bytes = zvTest::ReadFile(FIXTURES + name + ".bin");
            zvRenderRSF::FontMap* desc = 0;
            if (zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &desc) != zvRSF::RESULT_OK)
                return false;
            FontMapParamsFromRSF(*desc, params);
            params.m_Alpha = params.m_OutlineAlpha = params.m_ShadowAlpha = 1.0f;
            zvRSF::FreeMessage(desc);
            return true;
        }

        HFontMap Load(const std::string& name)
        {
            FontMapParams params;
            EXPECT_TRUE(LoadParams(name, params)) << name;
            return NewFontMap(m_Context, params);
        }

        void Cache(uint32_t frame, uint32_t code_point)
        {
            Glyph* g = GetGlyph(m_FontMap, code_point);
            ASSERT_TRUE(g != 0);
            AddGlyphToCache(m_FontMap, frame, g, (int16_t)(m_FontMap->m_CacheCellMaxAscent - g->m_Ascent));
        }

        // What text drawing does with the glyphs of one text in one frame.
        void DrawFrame(uint32_t frame, const char* text)
        {
            for (const char* c = text; *c; ++c)
            {
                Glyph* g = GetGlyph(m_FontMap, (uint8_t)*c);
                if (g->m_Width == 0)
                    continue;
                if (g->m_InCache)
                    g->m_Frame = frame;
                else
                    Cache(frame, (uint8_t)*c);
            }
        }

        // The cache texture's texels (one byte each: the red channel of the luminance texture).
        std::vector<uint8_t> ReadCache()
        {
            uint32_t w = m_FontMap->m_CacheWidth, h = m_FontMap->m_CacheHeight;
            zvGraphics::HRenderTarget rt = MakeRenderTarget(w, h);
            zvGraphics::SetRenderTarget(m_Context, rt, 0);
            DrawTexture(GetFontMapTexture(m_FontMap), w, h);
            std::vector<uint8_t> rgba = Read(w, h);
            zvGraphics::SetRenderTarget(m_Context, 0, 0);
            zvGraphics::DeleteRenderTarget(rt);
            std::vector<uint8_t> texels(w * h);
            for (uint32_t i = 0; i < w * h; ++i)
                texels[i] = rgba[i * 4];
            return texels;
        }

        HFontMap m_FontMap = 0;
    };
}

TEST_F(FontMapTest, UploadedGlyphsEqualFreeTypeBitmaps)
{
    m_FontMap = Load("font");
    ASSERT_TRUE(m_FontMap != 0);
    std::map<uint32_t, ExpectedBitmap> expected = ReadExpected();
    ASSERT_FALSE(expected.empty());

    // Glyphs of odd code points are stored raw ('e', 'o', 'W'), the others deflated.
    const char* text = "Hello, World";
    LogCapture log;
    DrawFrame(1, text);
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];

    std::vector<uint8_t> texels = ReadCache();
    uint32_t cache_w = m_FontMap->m_CacheWidth;
    uint32_t p = m_FontMap->m_CacheCellPadding;
    for (const char* c = text; *c; ++c)
    {
        if (*c == ' ')
            continue;
        const Glyph* g = GetGlyph(m_FontMap, (uint8_t)*c);
        ASSERT_TRUE(g->m_InCache) << *c;
        const ExpectedBitmap& b = expected[(uint8_t)*c];
        ASSERT_EQ(b.m_Width, g->m_Width + 2 * p);
        ASSERT_EQ(b.m_Height, g->m_Ascent + g->m_Descent + 2 * p);
        uint32_t y0 = (uint32_t)g->m_Y + m_FontMap->m_CacheCellMaxAscent - g->m_Ascent;
        uint32_t mismatches = 0;
        for (uint32_t y = 0; y < b.m_Height; ++y)
            for (uint32_t x = 0; x < b.m_Width; ++x)
                mismatches += texels[(y0 + y) * cache_w + g->m_X + x] != b.m_Pixels[y * b.m_Width + x];
        EXPECT_EQ(0u, mismatches) << "glyph " << *c;
    }
    // Cells are handed out in order: 'H' 'e' 'l' 'o' ',' 'W' 'r' 'd' (a repeated glyph keeps its cell).
    EXPECT_EQ(0, GetGlyph(m_FontMap, 'H')->m_X);
    EXPECT_EQ((int32_t)m_FontMap->m_CacheCellWidth, GetGlyph(m_FontMap, 'e')->m_X);
    EXPECT_EQ(8u, m_FontMap->m_CacheCursor);
}

// A new font map's cache texture gets its storage, cleared, with the first glyph put into it; its
// size counts in the font map's from the start.
TEST_F(FontMapTest, CacheTextureGetsItsClearedStorageWithTheFirstGlyph)
{
    m_FontMap = Load("font");
    ASSERT_TRUE(m_FontMap != 0);
    zvGraphics::HTexture texture = GetFontMapTexture(m_FontMap);
    const uint32_t cache_bytes = 256 * 256; // 256 x 256 luminance bytes
    uint32_t bare_texture = zvGraphics::GetTextureResourceSize(texture);
    uint32_t size = GetFontMapResourceSize(m_FontMap);
    EXPECT_EQ(bare_texture + cache_bytes + 68 * 95 + 192, size);
    std::vector<uint8_t> texels = ReadCache();
    EXPECT_EQ(texels.size(), (size_t)std::count(texels.begin(), texels.end(), 0)) << "samples as a cleared texture";

    DrawFrame(1, "H");
    EXPECT_EQ(bare_texture + cache_bytes, zvGraphics::GetTextureResourceSize(texture));
    EXPECT_EQ(size, GetFontMapResourceSize(m_FontMap));
    texels = ReadCache();
    const Glyph* g = GetGlyph(m_FontMap, 'H');
    uint32_t cache_w = m_FontMap->m_CacheWidth;
    uint32_t lit_inside = 0, lit_outside = 0;
    for (uint32_t y = 0; y < m_FontMap->m_CacheHeight; ++y)
        for (uint32_t x = 0; x < cache_w; ++x)
        {
            bool inside = x < m_FontMap->m_CacheCellWidth && y < m_FontMap->m_CacheCellHeight;
            (inside ? lit_inside : lit_outside) += texels[y * cache_w + x] != 0;
        }
    EXPECT_EQ(0, g->m_X);
    EXPECT_EQ(0, g->m_Y);
    EXPECT_GT(lit_inside, 0u);
    EXPECT_EQ(0u, lit_outside);
}

TEST_F(FontMapTest, TwoByTwoCacheEvictsInCircularOrder)
{
    FontMapParams params;
    ASSERT_TRUE(LoadParams("font", params));
    params.m_CacheWidth = 2 * params.m_CacheCellWidth;
    params.m_CacheHeight = 2 * params.m_CacheCellHeight;
    m_FontMap = NewFontMap(m_Context, params);
    ASSERT_TRUE(m_FontMap != 0);
    LogCapture log;

    // Four glyphs take the four cells quietly; the fifth finds all used in this frame.
    DrawFrame(1, "abcd");
    EXPECT_TRUE(log.Lines().empty());
    DrawFrame(1, "e");
    EXPECT_FALSE(GetGlyph(m_FontMap, 'e')->m_InCache);
    EXPECT_EQ(1u, log.Lines().size());
    EXPECT_TRUE(log.Contains(OUT_OF_CELLS));
    for (char c = 'a'; c <= 'd'; ++c)
        EXPECT_TRUE(GetGlyph(m_FontMap, c)->m_InCache) << c;

    // The next frame: the four are found and marked again, so 'e' stays out again.
    log.Clear();
    DrawFrame(2, "abcde");
    EXPECT_FALSE(GetGlyph(m_FontMap, 'e')->m_InCache);
    EXPECT_EQ(1u, log.Lines().size());

    // Cells 0 to 2 used in this frame, cell 3 free for reuse, cursor at 0: 'e' takes cell 3, the
    // cursor comes back to 0, and the error is logged although the glyph was placed.
    log.Clear();
    DrawFrame(3, "abc");
    EXPECT_EQ(0u, m_FontMap->m_CacheCursor);
    DrawFrame(3, "e");
    const Glyph* e = GetGlyph(m_FontMap, 'e');
    EXPECT_TRUE(e->m_InCache);
    EXPECT_EQ((int32_t)m_FontMap->m_CacheCellWidth, e->m_X);
    EXPECT_EQ((int32_t)m_FontMap->m_CacheCellHeight, e->m_Y);
    EXPECT_FALSE(GetGlyph(m_FontMap, 'd')->m_InCache);
    EXPECT_EQ(0u, m_FontMap->m_CacheCursor);
    EXPECT_EQ(1u, log.Lines().size());

    // A new frame: 'd' comes back into cell 0, evicting 'a', the oldest in circular order.
    log.Clear();
    DrawFrame(4, "d");
    EXPECT_TRUE(GetGlyph(m_FontMap, 'd')->m_InCache);
    EXPECT_EQ(0, GetGlyph(m_FontMap, 'd')->m_X);
    EXPECT_FALSE(GetGlyph(m_FontMap, 'a')->m_InCache);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(FontMapTest, ReloadEmptiesTheCacheAndKeepsTheTexture)
{
    m_FontMap = Load("font");
    ASSERT_TRUE(m_FontMap != 0);
    zvGraphics::HTexture texture = GetFontMapTexture(m_FontMap);
    DrawFrame(1, "Hello");
    FontMapParams params;
    ASSERT_TRUE(LoadParams("font", params));
    params.m_CacheWidth = 2 * params.m_CacheCellWidth;
    params.m_CacheHeight = params.m_CacheCellHeight;
    ASSERT_TRUE(SetFontMap(m_FontMap, params));
    EXPECT_EQ(texture, GetFontMapTexture(m_FontMap));
    EXPECT_FALSE(GetGlyph(m_FontMap, 'H')->m_InCache);
    EXPECT_EQ(0u, m_FontMap->m_CacheCursor);
    EXPECT_EQ(2u * params.m_CacheCellWidth, zvGraphics::GetTextureWidth(texture));
    DrawFrame(2, "Hi");
    EXPECT_TRUE(GetGlyph(m_FontMap, 'i')->m_InCache);

    // A refused reload leaves the font map as it was.
    FontMapParams bad;
    ASSERT_TRUE(LoadParams("hostile_two_channels", bad));
    LogCapture log;
    EXPECT_FALSE(SetFontMap(m_FontMap, bad));
    EXPECT_TRUE(log.Contains("Invalid channel count for glyph data!"));
    EXPECT_TRUE(GetGlyph(m_FontMap, 'H')->m_InCache);
}

TEST_F(FontMapTest, MissingCharactersFallBackToTilde)
{
    m_FontMap = Load("font");
    ASSERT_TRUE(m_FontMap != 0);
    EXPECT_EQ(GetGlyph(m_FontMap, '~'), GetGlyph(m_FontMap, 0x263A));
    // Table capacity 95 glyphs; the texture holds 256 x 256 luminance bytes (its storage made with the
    // first glyph).
    DrawFrame(1, "~");
    EXPECT_EQ(zvGraphics::GetTextureResourceSize(GetFontMapTexture(m_FontMap)) + 68 * 95 + 192,
              GetFontMapResourceSize(m_FontMap));
}

// Every hostile font is either refused whole, or loads with 'A' refused (so 'A' falls back to '~'),
// or loads with 'A' whose bitmap fails to decode when it is cached. ASan checks that no byte outside
// the data block or the cell buffer is read or written on the way.
TEST_F(FontMapTest, HostileFontDataIsRefused)
{
    enum Outcome { FONT_REFUSED, GLYPH_REFUSED, DECODE_FAILS };
    struct Case { const char* name; Outcome outcome; const char* log; };
    static const Case cases[] = {
        { "offset_past_block", GLYPH_REFUSED, "Glyph 41 refused: its data" },
        { "size_past_block", GLYPH_REFUSED, "Glyph 41 refused: its data" },
        { "size_wraps", GLYPH_REFUSED, "Glyph 41 refused: its data" },
        { "wider_than_cell", GLYPH_REFUSED, "Glyph 41 refused: its bitmap" },
        { "taller_than_cell", GLYPH_REFUSED, "Glyph 41 refused: its bitmap" },
        { "ascent_above_cell", GLYPH_REFUSED, "Glyph 41 refused: its bitmap" },
        { "raw_too_short", GLYPH_REFUSED, "Glyph 41 refused: 20 bytes of raw bitmap where 36 are needed" },
        { "bitmap_without_data", GLYPH_REFUSED, "Glyph 41 refused: it has a bitmap but no data" },
        { "corrupt_stream", DECODE_FAILS, "Failed to decompress glyph (A)" },
        { "stream_past_cell", DECODE_FAILS, "Failed to decompress glyph (A)" },
        { "stream_too_short", DECODE_FAILS, "Failed to decompress glyph (A)" },
        { "two_channels", FONT_REFUSED, "Invalid channel count for glyph data!" },
        { "no_cells", FONT_REFUSED, "Invalid glyph cache: cells of 0x0" },
        { "no_glyphs", FONT_REFUSED, "A font map needs at least one glyph" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        HFontMap font_map = Load(std::string("hostile_") + c.name);
        if (c.outcome == FONT_REFUSED)
        {
            EXPECT_TRUE(font_map == 0);
            EXPECT_TRUE(log.Contains(c.log));
            continue;
        }
        ASSERT_TRUE(font_map != 0);
        m_FontMap = font_map;
        Glyph* a = GetGlyph(font_map, 'A');
        if (c.outcome == GLYPH_REFUSED)
        {
            EXPECT_TRUE(log.Contains(c.log)) << (log.Lines().empty() ? "" : log.Lines()[0]);
            EXPECT_EQ(GetGlyph(font_map, '~'), a);
        }
        else
        {
            EXPECT_TRUE(log.Lines().empty());
            ASSERT_EQ('A', (char)a->m_Character);
            Cache(1, 'A');
            EXPECT_TRUE(log.Contains(c.log));
            // The glyph is not left marked as cached and its cell is free again.
            EXPECT_FALSE(a->m_InCache);
            EXPECT_TRUE(font_map->m_Cache[0] == 0);
        }
        // The sound glyph still caches and draws.
        Cache(1, '~');
        EXPECT_TRUE(GetGlyph(font_map, '~')->m_InCache);
        DeleteFontMap(font_map);
        m_FontMap = 0;
    }
}
