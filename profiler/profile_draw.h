// Drawing of the render profile: a translucent panel over the game with a header line (frame time,
// peak, mode), the scopes with their times and counts, the counters, and the sample aggregates with a
// bar for every sample on a time line across the frame.
//
// Coordinates are window pixels, origin at the bottom left, y growing upwards. The drawing is computed
// here as areas, rectangles and texts handed to a DrawTarget, so that the picture is the same whether it
// goes to the render context (profiler/profiler.h, RenderProfiler) or to a test that records it.
#ifndef PROFILER_PROFILE_DRAW_H
#define PROFILER_PROFILE_DRAW_H

#include <stdint.h>

#include "profiler/render_profile.h"
#include "zvsdk/zvlib/vectormath.h"

namespace zvProfileRender
{
    static const int CHARACTER_HEIGHT = 16;
    static const int CHARACTER_WIDTH = 8;
    static const int CHARACTER_BORDER = 1;
    static const int LINE_SPACING = 18;
    static const int BORDER_SIZE = 8;
    static const int SCOPES_NAME_WIDTH = 136;
    static const int SCOPES_TIME_WIDTH = 48;
    static const int SCOPES_COUNT_WIDTH = 24;
    static const int COUNTERS_NAME_WIDTH = 120;
    static const int COUNTERS_COUNT_WIDTH = 96;
    static const int SAMPLE_FRAMES_TIME_WIDTH = 48;
    static const int SAMPLE_FRAMES_COUNT_WIDTH = 24;
    static const int LANDSCAPE_SAMPLE_FRAMES_NAME_LENGTH = 60;  // characters
    static const int PORTRAIT_SAMPLE_FRAMES_NAME_LENGTH = 40;   // characters
    static const int LANDSCAPE_SAMPLE_FRAMES_NAME_WIDTH = 480;
    static const int PORTRAIT_SAMPLE_FRAMES_NAME_WIDTH = 320;

    extern const zvVectormath::Vector4 PROFILER_BG_COLOR;
    extern const zvVectormath::Vector4 TITLE_FACE_COLOR;
    extern const zvVectormath::Vector4 TITLE_SHADOW_COLOR;
    extern const zvVectormath::Vector4 SAMPLES_BG_COLOR;

    enum DisplayMode
    {
        DISPLAYMODE_MINIMIZED = 0,
        DISPLAYMODE_LANDSCAPE = 1,
        DISPLAYMODE_PORTRAIT = 2,
    };

    struct Position
    {
        int x, y;
    };

    struct Size
    {
        int w, h;
    };

    // p is the bottom-left corner.
    struct Area
    {
        Position p;
        Size     s;
    };

    // Every area of the panel; those a display mode does not use are empty (all zero).
    struct Layout
    {
        Area m_Profiler;
        Area m_Header;
        Area m_Details;
        Area m_Scopes;
        Area m_Counters;
        Area m_Samples;
        Area m_SampleFrames;   // the bar graph
    };

    // Minimized by view mode, else landscape when the window is wider than high (a square is portrait).
    DisplayMode GetDisplayMode(HRenderProfile profile, Size display_size);
    Layout      ComputeLayout(Size display_size, DisplayMode mode, uint32_t scope_count, uint32_t counter_count);

    // HSL to RGB with the hue as a fraction of the circle (1.0 gives the colour of 0).
    void HslToRgb2(float h, float s, float l, float* out_rgb);
    // The colour of a sample aggregate's texts and bars: 32 hues from bits 6 to 10 of its key.
    zvVectormath::Vector4 GetSampleColor(uint32_t combined_hash);
    // The colour of scope and counter rows.
    zvVectormath::Vector4 GetRowColor();

    // The row name of a sample aggregate in `buffer` (256 bytes): "scope.sample" within `name_length`
    // characters (one more when the sample name ends the text); a sample name with an '@' keeps the end
    // of what follows it. Always terminated.
    static const uint32_t TEXT_BUFFER_SIZE = 256;
    void FormatSampleName(const char* scope_name, const char* sample_name, int name_length, char* buffer);

    // The header text, in a buffer of TEXT_BUFFER_SIZE.
    void FormatHeader(HRenderProfile profile, char* buffer);

    // Ticks that the width of the bar graph covers.
    uint32_t GetGraphTicks(HRenderProfile profile);

    // Where the drawing goes. `text` is placed with its origin at (x, y).
    struct DrawTarget
    {
        void* m_Context;
        void (*m_Rectangle)(void* context, float x0, float y0, float x1, float y1, const zvVectormath::Vector4& color);
        void (*m_Text)(void* context, float x, float y, const zvVectormath::Vector4& face_color, const char* text);
    };

    void Draw(HRenderProfile profile, Size display_size, DisplayMode mode, const DrawTarget& target);
}

#endif
