// Text layout over a font of fixed metrics: every character advances 10 pixels and has a bitmap of
// width 7 at left bearing 1, so n characters measure 10n - 2; a space advances 10 without a bitmap.
// The font has no '~', so other characters are left out of widths.
#include <float.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/font_map_private.h"
#include "render/text_layout.h"
#include "zvlib/test/log_capture.h"

using namespace zvRender;

namespace
{
    struct FixedFont
    {
        FixedFont()
        {
            const char* chars = "abcdefghijklmnopqrstuvwxyz";
            uint32_t n = (uint32_t)strlen(chars) + 3;
            // n is 29: the 26 letters plus the space, newline and U+200B added below. A glyph
            // added to this font needs the 3 raised with it.
            m_Font.m_Glyphs.SetCapacity(n * 3 / 2, n);
            for (const char* c = chars; *c; ++c)
                Add((uint8_t)*c, 7, 10.0f, 1.0f);
            Add(' ', 0, 10.0f, 0.0f);
            // Newline and U+200B get glyphs without advance or bitmap, so they are present in the
            // font but add nothing to a measured width.
            Add('\n', 0, 0.0f, 0.0f);
            Add(0x200B, 0, 0.0f, 0.0f);
            // The line height is ascent plus descent, 8 + 2 = 10, which the expected heights and
            // offsets further down are built on.
            m_Font.m_MaxAscent = 8.0f;
            m_Font.m_MaxDescent = 2.0f;
        }
        void Add(uint32_t code, uint32_t width, float advance, float bearing)
        {
            Glyph g;
            // Fields not set here, such as the glyph's own ascent and its cache state, start as
            // zero.
            memset(&g, 0, sizeof(g));
            g.m_Character = code;
            g.m_Width = width;
            g.m_Advance = advance;
            g.m_LeftBearing = bearing;
            m_Font.m_Glyphs.Put(code, g);
        }
        FontMap m_Font;
    };

    // An expected line: index is a byte offset into the text, count is in characters. After "aaa"
    // and the three bytes of U+200B the next line starts at index 6, while "a", a three-byte
    // character and "b" count as 3.
    struct Line { uint16_t index; uint16_t count; float width; };
}

TEST(TextLayout, LinesBreakAtWordBoundaries)
{
    struct Case { const char* name; const char* text; float width; std::vector<Line> lines; };
    // With a limit of 70, "aaa bbb" measures 7 x 10 - 2 = 68 and fits, while the whole text would
    // take 108, so the line ends there and the space at byte 7 belongs to neither line. One space
    // is dropped at a break: "aa   bb" leaves two spaces in front of "bb", four characters
    // measuring 38, which stay together although the limit is 30.
    const Case cases[] = {
        { "empty text", "", FLT_MAX, {} },
        { "empty line between newlines", "a\n\nb", FLT_MAX, { { 0, 1, 8 }, { 2, 0, 0 }, { 3, 1, 8 } } },
        { "final newline makes no line", "abc\n", FLT_MAX, { { 0, 3, 28 } } },
        { "word wider than the width", "aaaaaaaaaa", 50, { { 0, 10, 98 } } },
        { "third word to the next line", "aaa bbb ccc", 70, { { 0, 7, 68 }, { 8, 3, 28 } } },
        { "no width limit", "aaa bbb ccc", FLT_MAX, { { 0, 11, 108 } } },
        { "exact fit", "aaa bbb", 68, { { 0, 7, 68 } } },
        { "wide word between short ones", "aa bbbbbbb cc", 40, { { 0, 2, 18 }, { 3, 7, 68 }, { 11, 2, 18 } } },
        { "zero width space breaks", "aaa\xE2\x80\x8B" "bbb", 40, { { 0, 3, 28 }, { 6, 3, 28 } } },
        { "spaces after a break begin the next line", "aa   bb", 30, { { 0, 2, 18 }, { 3, 4, 38 } } },
        { "missing character counted, not measured", "a\xE2\x98\xBA" "b", FLT_MAX, { { 0, 3, 18 } } },
        { "single glyph to its bitmap edge", "a", FLT_MAX, { { 0, 1, 8 } } },
    };
    FixedFont font;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextLine lines[MAX_LINES];
        // Starts at an impossible width, so the empty text also proves that Layout writes the
        // result, 0, when it makes no lines.
        float widest = -1.0f;
        uint16_t n = Layout(c.text, c.width, lines, MAX_LINES, &widest, LayoutMetrics(&font.m_Font, 0.0f));
        ASSERT_EQ(c.lines.size(), n);
        float expect_widest = 0.0f;
        for (uint16_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(c.lines[i].index, lines[i].m_Index) << "line " << i;
            EXPECT_EQ(c.lines[i].count, lines[i].m_Count) << "line " << i;
            EXPECT_FLOAT_EQ(c.lines[i].width, lines[i].m_Width) << "line " << i;
            expect_widest = std::max(expect_widest, c.lines[i].width);
        }
        EXPECT_FLOAT_EQ(expect_widest, widest);
    }
}

TEST(TextLayout, LineLimitDropsLaterLines)
{
    FixedFont font;
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += "ab\n";
    TextLine lines[MAX_LINES + 2];
    float widest;
    EXPECT_EQ(MAX_LINES, Layout(text.c_str(), FLT_MAX, lines, MAX_LINES, &widest, LayoutMetrics(&font.m_Font, 0.0f)));
    // A line "ab\n" takes 3 bytes, so the last line kept is number 127 from zero and starts at
    // byte 381; the two lines after it are dropped.
    EXPECT_EQ(127u * 3, lines[MAX_LINES - 1].m_Index);
    // A letter measures 8 and two with their space 28, so a width of 10 asks for three lines and
    // the limit of 2 cuts the last.
    EXPECT_EQ(2u, Layout("a b c", 10, lines, 2, &widest, LayoutMetrics(&font.m_Font, 0.0f)));
}

TEST(TextLayout, WidthsWithTrackingAndMissingGlyphs)
{
    FixedFont font;
    // Tracking follows every character but the last.
    EXPECT_FLOAT_EQ(18.0f + 2.0f, GetLineTextMetrics(&font.m_Font, 2.0f, "ab", 2));
    // Each advance plus tracking is truncated to whole pixels; the tracking taken off at the end is not.
    EXPECT_FLOAT_EQ(10.0f + 10.0f - 2.0f - 0.6f, GetLineTextMetrics(&font.m_Font, 0.6f, "ab", 2));
    // The character count ends the measuring, not the terminator: "c" is left out.
    EXPECT_FLOAT_EQ(18.0f, GetLineTextMetrics(&font.m_Font, 0.0f, "abc", 2));
    EXPECT_FLOAT_EQ(0.0f, GetLineTextMetrics(&font.m_Font, 0.0f, "ab", 0));
    LogCapture log;
    zvLib::SetDebugMode(true);
    // U+263A is one character of three bytes. Neither it nor the fallback has a glyph, so the
    // width is 0.
    EXPECT_FLOAT_EQ(0.0f, GetLineTextMetrics(&font.m_Font, 0.0f, "\xE2\x98\xBA", 1));
    EXPECT_TRUE(log.Contains("Character code 263a not supported by font, nor is fallback '~'"));
}

TEST(TextLayout, TextMetrics)
{
    struct Case { const char* text; float width; bool line_break; float leading; float tracking; TextMetrics expect; };
    // The height is lines x line height x leading, less the extra leading after the last line. Two
    // lines at 1.5 give 2 x 15 - 5 = 25, and no lines at 2.0 give 0 - 10 = -10. The width counts
    // as a limit just where line_break is true.
    const Case cases[] = {
        { "", 0, false, 1.0f, 0.0f, { 0, 0, 8, 2 } },
        { "", 0, false, 2.0f, 0.0f, { 0, -10, 8, 2 } },
        { "a\nbcd", 0, false, 1.5f, 0.0f, { 28, 25, 8, 2 } },
        { "aaa bbb ccc", 70, true, 1.0f, 0.0f, { 68, 20, 8, 2 } },
        { "aaa bbb ccc", 70, false, 1.0f, 0.0f, { 108, 10, 8, 2 } },
        // Tracking in units of the line height: 0.1 x 10 = 1 pixel after each of the first two.
        { "abc", 0, false, 1.0f, 0.1f, { 30, 10, 8, 2 } },
    };
    FixedFont font;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TextMetrics m;
        GetTextMetrics(&font.m_Font, c.text, c.width, c.line_break, c.leading, c.tracking, &m);
        EXPECT_FLOAT_EQ(c.expect.m_Width, m.m_Width);
        EXPECT_FLOAT_EQ(c.expect.m_Height, m.m_Height);
        EXPECT_FLOAT_EQ(c.expect.m_MaxAscent, m.m_MaxAscent);
        EXPECT_FLOAT_EQ(c.expect.m_MaxDescent, m.m_MaxDescent);
    }
}

TEST(TextLayout, AlignmentOffsets)
{
    EXPECT_FLOAT_EQ(0.0f, OffsetX(TEXT_ALIGN_LEFT, 100));
    EXPECT_FLOAT_EQ(50.0f, OffsetX(TEXT_ALIGN_CENTER, 100));
    EXPECT_FLOAT_EQ(100.0f, OffsetX(TEXT_ALIGN_RIGHT, 100));
    // An unknown alignment value acts as left.
    EXPECT_FLOAT_EQ(0.0f, OffsetX(7, 100));

    // Offsets give the first baseline, with y pointing up. Three bottom-aligned lines at leading
    // 1.5 put it at 2 + 2 x 15 = 32, so that the last one ends at 2; no lines give 2 - 10 = -8.
    // The unknown value 9 acts as top.
    struct Case { uint32_t valign; float height; float leading; uint32_t lines; float expect; };
    // ascent 8, descent 2: line height 10.
    const Case cases[] = {
        { TEXT_VALIGN_TOP, 100, 1.0f, 3, 92 },
        { TEXT_VALIGN_MIDDLE, 100, 1.0f, 1, 50 + 5 - 8 },
        { TEXT_VALIGN_MIDDLE, 100, 2.0f, 3, 50 + 0.5f * (60 - 10) - 8 },
        { TEXT_VALIGN_BOTTOM, 100, 1.0f, 1, 2 },
        { TEXT_VALIGN_BOTTOM, 100, 1.5f, 3, 32 },
        { TEXT_VALIGN_BOTTOM, 100, 1.0f, 0, -8 },
        { 9, 100, 1.0f, 3, 92 },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expect, OffsetY(c.valign, c.height, 8, 2, c.leading, c.lines)) << c.valign << " " << c.lines;
}
