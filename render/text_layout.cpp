/*
 * Breaks lines greedily. For each line, Layout uses NextBreak to find the end of a word and SkipWS
 * to cross the gap after it, and measures the line so far through its functor, which lands in
 * GetLineTextMetrics. The scanning relies on zvUtf8::NextChar giving 0 at the end of the text;
 * cursors move in bytes while counts are in code points. GetTextMetrics runs Layout on a scratch
 * array to size a block of text.
 */
#include "render/text_layout.h"

#include <float.h>

#include "render/font_map_private.h"
#include "zvlib/utf8.h"

namespace zvRender
{
    static const uint32_t ZERO_WIDTH_SPACE = 0x200B;

    bool IsBreaking(uint32_t c)
    {
        return c == ' ' || c == '\n' || c == ZERO_WIDTH_SPACE;
    }

    float GetLineTextMetrics(HFontMap font_map, float tracking, const char* text, int n)
    {
        float width = 0.0f;
        const Glyph* last = 0;
        const char* cursor = text;
        for (int i = 0; i < n; ++i)
        {
            uint32_t c = zvUtf8::NextChar(&cursor);
            if (c == 0)
                break;
            const Glyph* g = GetGlyph(font_map, c);
            // A character without a glyph adds no width, and the line then ends at the last glyph
            // that was found.
            if (!g)
                continue;
            last = g;
            width += (int16_t)(g->m_Advance + tracking);
        }
        // The last character reaches to the right edge of its bitmap, and no tracking follows it.
        if (n > 0 && last)
        {
            // Two glyphs with advance 10, left bearing 1 and bitmap width 7, without tracking,
            // give 20 - (10 - 8) = 18.
            width -= last->m_Advance - (last->m_LeftBearing + (float)last->m_Width);
            width -= tracking;
        }
        return width;
    }

    // Consumes characters up to and including the next break character; returns it, or 0 at the end.
    static uint32_t NextBreak(const char** cursor, uint32_t* n)
    {
        for (;;)
        {
            uint32_t c = zvUtf8::NextChar(cursor);
            if (c == 0)
                return 0;
            ++*n;
            if (IsBreaking(c))
                return c;
        }
    }

    // Consumes spaces and zero width spaces and the first other character; returns that character.
    static uint32_t SkipWS(const char** cursor, uint32_t* n)
    {
        for (;;)
        {
            uint32_t c = zvUtf8::NextChar(cursor);
            if (c == 0)
                return 0;
            ++*n;
            if (c != ' ' && c != ZERO_WIDTH_SPACE)
                return c;
        }
    }

    uint16_t Layout(const char* text, float width, TextLine* lines, uint16_t max_lines, float* text_width,
                    LayoutMetrics metrics)
    {
        const char* cursor = text;
        uint16_t line_count = 0;
        float widest = 0.0f;
        uint32_t c;
        do
        {
            const char* line_start = cursor;
            // m_Index has 16 bits, so a later start would wrap around.
            if (line_start - text > 0xffff)
                break;
            uint32_t n = 0, last_n = 0;
            float w = 0.0f, last_w = 0.0f;
            const char* last_good = line_start;
            do
            {
                c = NextBreak(&cursor, &n);
                if (n > 0)
                {
                    uint32_t trim = c != 0 ? 1 : 0;
                    // Measured again from the line start, because the right edge correction
                    // applies only to the final character and word widths can't simply be added.
                    w = metrics(line_start, n - trim);
                    if (w <= width)
                    {
                        last_n = n - trim;
                        last_w = w;
                        // Saved before SkipWS, which also consumes the first character of the next
                        // word; a rewind must not lose it.
                        last_good = cursor;
                        if (c != '\n')
                            c = SkipWS(&cursor, &n);
                    }
                    else if (last_n > 0)
                    {
                        // Back to the last break that fitted.
                        cursor = last_good;
                        const char* peek = cursor;
                        // Refreshes c, which is 0 if the word that didn't fit ended the text; the
                        // outer loop would then stop and lose it. With "ab cd" and room for "ab"
                        // only, c becomes 'c' and the next line starts at byte 3.
                        c = zvUtf8::NextChar(&peek);
                    }
                }
            } while (w <= width && c != 0 && c != '\n');

            // Not even the first word fitted, so it is taken whole, without its break character.
            if (w > width && last_n == 0)
            {
                last_n = n - (c != 0 ? 1 : 0);
                last_w = w;
            }
            // A newline alone gives an empty line, but the end of the text doesn't: "a\n\nb" makes
            // three lines, "a\n" one and "" none.
            if (line_count < max_lines && (c != 0 || last_n > 0))
            {
                TextLine& line = lines[line_count++];
                line.m_Width = last_w;
                line.m_Index = (uint16_t)(line_start - text);
                line.m_Count = (uint16_t)(last_n > 0xffff ? 0xffff : last_n);
                if (last_w > widest)
                    widest = last_w;
            }
        } while (c != 0);
        *text_width = widest;
        return line_count;
    }

    void GetTextMetrics(HFontMap font_map, const char* text, float width, bool line_break, float leading,
                        float tracking, TextMetrics* metrics)
    {
        metrics->m_MaxAscent = font_map->m_MaxAscent;
        metrics->m_MaxDescent = font_map->m_MaxDescent;
        float line_height = font_map->m_MaxAscent + font_map->m_MaxDescent;
        // With FLT_MAX only newlines end a line.
        float layout_width = line_break ? width : FLT_MAX;
        TextLine lines[MAX_LINES];
        float text_width = 0.0f;
        uint16_t count =
            Layout(text, layout_width, lines, MAX_LINES, &text_width, LayoutMetrics(font_map, tracking * line_height));
        metrics->m_Width = text_width;
        // Leading applies between lines, not after the last: 3 lines of height 20 with leading 1.5
        // give 90 - 10 = 80.
        metrics->m_Height = count * (line_height * leading) - line_height * (leading - 1.0f);
    }

    float OffsetX(uint32_t align, float width)
    {
        switch (align)
        {
        case TEXT_ALIGN_CENTER: return width * 0.5f;
        case TEXT_ALIGN_RIGHT: return width;
        default: return 0.0f;
        }
    }

    float OffsetY(uint32_t valign, float height, float ascent, float descent, float leading, uint32_t line_count)
    {
        float line_height = ascent + descent;
        switch (valign)
        {
        case TEXT_VALIGN_MIDDLE:
            // Half the block's height above the middle of the box, then down by the ascent to the
            // baseline.
            return height * 0.5f + (line_count * line_height * leading - line_height * (leading - 1.0f)) * 0.5f - ascent;
        case TEXT_VALIGN_BOTTOM:
            // The last baseline sits descent above the bottom: with ascent 15, descent 5, leading
            // 1 and 3 lines, the first is at 45.
            return line_height * leading * ((float)line_count - 1.0f) + descent;
        default:
            return height - ascent;
        }
    }
}
