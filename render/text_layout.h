// Text layout and metrics: breaking a UTF-8 string into lines no wider than a width, measured with the
// glyph metrics of a font map, and the alignment offsets that text drawing starts its pen from. The
// functions keep no state; lines go into the caller's array. Main thread only (glyph lookups may log).
#ifndef RENDER_TEXT_LAYOUT_H
#define RENDER_TEXT_LAYOUT_H

#include <stdint.h>

#include "render/font_map.h"

namespace zvRender
{
    // Lines laid out per text; later lines are dropped.
    static const uint16_t MAX_LINES = 128;

    enum TextAlign
    {
        TEXT_ALIGN_LEFT = 0,
        TEXT_ALIGN_CENTER = 1,
        TEXT_ALIGN_RIGHT = 2,
    };

    enum TextVAlign
    {
        TEXT_VALIGN_TOP = 0,
        TEXT_VALIGN_MIDDLE = 1,
        TEXT_VALIGN_BOTTOM = 2,
    };

    struct TextLine
    {
        float    m_Width;
        uint16_t m_Index; // byte offset of the line's first character
        uint16_t m_Count; // characters (code points) in the line
    };

    struct TextMetrics
    {
        float m_Width;
        float m_Height;
        float m_MaxAscent;
        float m_MaxDescent;
    };

    // The width of the first n characters of a text, for Layout.
    float GetLineTextMetrics(HFontMap font_map, float tracking, const char* text, int n);

    struct LayoutMetrics
    {
        LayoutMetrics(HFontMap font_map, float tracking) : m_FontMap(font_map), m_Tracking(tracking) {}
        float operator()(const char* text, uint32_t n) const
        {
            return GetLineTextMetrics(m_FontMap, m_Tracking, text, (int)n);
        }
        HFontMap m_FontMap;
        float    m_Tracking; // pixels
    };

    bool IsBreaking(uint32_t c);

    // Writes at most max_lines lines and returns their count; *text_width is the widest written line
    // (0 for none). A word wider than `width` takes a line of its own. Lines starting beyond byte 65535
    // cannot be addressed and are dropped.
    uint16_t Layout(const char* text, float width, TextLine* lines, uint16_t max_lines, float* text_width,
                    LayoutMetrics metrics);

    // leading and tracking in units of the font's line height.
    void GetTextMetrics(HFontMap font_map, const char* text, float width, bool line_break, float leading,
                        float tracking, TextMetrics* metrics);

    float OffsetX(uint32_t align, float width);
    // The baseline of the first line, upwards from the bottom of the box.
    float OffsetY(uint32_t valign, float height, float ascent, float descent, float leading, uint32_t line_count);
}

#endif
