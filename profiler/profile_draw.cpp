/*
 * Turns the active frame of a render profile into rectangles and texts on a DrawTarget. Draw runs
 * the whole path: ComputeLayout splits the window into areas from the display mode and the scope
 * and counter counts, FormatHeader writes the header line, and DrawScopes, DrawCounters and
 * DrawSamples fill their areas from the top down, one LINE_SPACING per row. The mode handed to
 * Draw selects both the areas and the column widths inside them, so layout and drawing must use
 * the same one. Texts are formatted in stack buffers, which the next text overwrites.
 */
#include "profiler/profile_draw.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "zvsdk/zvlib/dstrings.h"

using zvVectormath::Vector4;

namespace zvProfileRender
{
    // The extern declarations in the header give these constants external linkage; a const at
    // namespace scope would otherwise be private to this source file.
    const Vector4 PROFILER_BG_COLOR(0.1f, 0.1f, 0.1f, 0.6f);
    const Vector4 TITLE_FACE_COLOR(1.0f, 1.0f, 1.0f, 1.0f);
    const Vector4 TITLE_SHADOW_COLOR(0.0f, 0.0f, 0.0f, 1.0f);
    const Vector4 SAMPLES_BG_COLOR(0.15f, 0.15f, 0.15f, 0.2f);

    // 136 + 8 + 48 + 8 + 24 = 224 pixels. DrawScopes repeats these steps to place its columns, so
    // a changed column has to change in both places.
    static const int SCOPES_WIDTH = SCOPES_NAME_WIDTH + BORDER_SIZE + SCOPES_TIME_WIDTH + BORDER_SIZE + SCOPES_COUNT_WIDTH;
    // 120 + 8 + 96 = 224 pixels, the same as the scopes, so the two lists line up in the left
    // column of the landscape layout.
    static const int COUNTERS_WIDTH = COUNTERS_NAME_WIDTH + BORDER_SIZE + COUNTERS_COUNT_WIDTH;
    // From the samples area's left edge to the bar graph, past the name, time and count columns.
    static const int SAMPLE_COLUMNS_WIDTH =
        BORDER_SIZE + SAMPLE_FRAMES_TIME_WIDTH + BORDER_SIZE + SAMPLE_FRAMES_COUNT_WIDTH + BORDER_SIZE;

    DisplayMode GetDisplayMode(HRenderProfile profile, Size display_size)
    {
        if (profile->m_ViewMode == PROFILER_VIEW_MODE_MINIMIZED)
            return DISPLAYMODE_MINIMIZED;
        return display_size.h < display_size.w ? DISPLAYMODE_LANDSCAPE : DISPLAYMODE_PORTRAIT;
    }

    static Area MakeArea(int x, int y, int w, int h)
    {
        Area area;
        area.p.x = x;
        area.p.y = y;
        area.s.w = w;
        area.s.h = h;
        return area;
    }

    // The upper edge, since y grows upwards: y 8 with height 624 gives 632.
    static int Top(const Area& area)
    {
        return area.p.y + area.s.h;
    }

    // Insets the panel by the border, cuts the header line off its top and divides the rest among
    // the lists and samples. For a landscape window of 960 by 640 the panel is 944 by 624 at (8,
    // 8), the header starts at y 614 and the details are 606 high.
    Layout ComputeLayout(Size display, DisplayMode mode, uint32_t scope_count, uint32_t counter_count)
    {
        Layout layout;
        // The minimized mode returns early, so the areas it never assigns must already be zero.
        memset(&layout, 0, sizeof(layout));
        if (mode == DISPLAYMODE_MINIMIZED)
            layout.m_Profiler = MakeArea(BORDER_SIZE, display.h - BORDER_SIZE - LINE_SPACING,
                                         display.w - 2 * BORDER_SIZE, LINE_SPACING);
        else
            layout.m_Profiler = MakeArea(BORDER_SIZE, BORDER_SIZE, display.w - 2 * BORDER_SIZE, display.h - 2 * BORDER_SIZE);
        const Area& profiler = layout.m_Profiler;
        layout.m_Header = MakeArea(profiler.p.x, Top(profiler) - LINE_SPACING, profiler.s.w, LINE_SPACING);
        // When minimized the panel is exactly one line high, which leaves the details a height of
        // 0.
        layout.m_Details = MakeArea(profiler.p.x, profiler.p.y, profiler.s.w, profiler.s.h - LINE_SPACING);
        if (mode == DISPLAYMODE_MINIMIZED)
            return layout;

        const Area& details = layout.m_Details;
        // Both lists get the height of the longer one, plus a line for the title: 3 scopes and 5
        // counters give (5 + 1) * 18 = 108 pixels.
        int         list_height = ((int)std::max(scope_count, counter_count) + 1) * LINE_SPACING;
        int         name_width;
        if (mode == DISPLAYMODE_LANDSCAPE)
        {
            // The scopes hang from the top of the left column and the counters stand at its
            // bottom. With many rows the two areas overlap, and DrawScopes stops before it reaches
            // the counters.
            layout.m_Scopes = MakeArea(details.p.x, Top(details) - list_height, SCOPES_WIDTH, list_height);
            layout.m_Counters = MakeArea(details.p.x, details.p.y, COUNTERS_WIDTH, list_height);
            int x = layout.m_Scopes.p.x + SCOPES_WIDTH + BORDER_SIZE;
            // The samples take the full height to the right of the lists: in the 960 pixel window
            // they start at x 8 + 224 + 8 = 240 and are 944 - 232 = 712 wide.
            layout.m_Samples = MakeArea(x, details.p.y, details.s.w - SCOPES_WIDTH - BORDER_SIZE, details.s.h);
            name_width = LANDSCAPE_SAMPLE_FRAMES_NAME_WIDTH;
        }
        else
        {
            // In portrait the lists share the bottom, counters at the left edge and scopes against
            // the right edge, and the samples fill what remains above them.
            layout.m_Scopes = MakeArea(details.p.x + details.s.w - SCOPES_WIDTH, details.p.y, SCOPES_WIDTH, list_height);
            layout.m_Counters = MakeArea(details.p.x, details.p.y, COUNTERS_WIDTH, list_height);
            int y = std::max(Top(layout.m_Scopes), Top(layout.m_Counters));
            layout.m_Samples = MakeArea(details.p.x, y, details.s.w, Top(details) - y);
            name_width = PORTRAIT_SAMPLE_FRAMES_NAME_WIDTH;
        }
        const Area& samples = layout.m_Samples;
        // The bar graph begins after the name, time and count columns and ends one line below the
        // top, which leaves room for the titles. In the landscape example the offset is 480 + 96 =
        // 576, so the graph starts at x 816 and is 136 wide.
        int         offset = name_width + SAMPLE_COLUMNS_WIDTH;
        layout.m_SampleFrames = MakeArea(samples.p.x + offset, samples.p.y, samples.s.w - offset, samples.s.h - LINE_SPACING);
        return layout;
    }

    // Picks two of the channels by the 60 degree sector of the hue, then lifts all three by m to
    // reach the lightness. For h 0.25, s 1 and l 0.65: c is 0.7, hp is 1.5, the sector is 1 and x
    // is 0.35, so with m 0.3 the result is (0.65, 1.0, 0.3).
    void HslToRgb2(float h, float s, float l, float* out_rgb)
    {
        float c = (1.0f - fabsf(2.0f * l - 1.0f)) * s;
        float hp = h * 360.0f / 60.0f;
        // A hue of 1.0 gives hp 6, which the modulo brings back to sector 0.
        int   sector = ((int)hp) % 6;
        float x = c * (1.0f - fabsf(fmodf(hp, 2.0f) - 1.0f));
        float r = 0.0f, g = 0.0f, b = 0.0f;
        switch (sector)
        {
            case 0: r = c; g = x; break;
            case 1: r = x; g = c; break;
            case 2: g = c; b = x; break;
            case 3: g = x; b = c; break;
            case 4: r = x; b = c; break;
            default: r = c; b = x; break;
        }
        float m = l - c / 2.0f;
        out_rgb[0] = r + m;
        out_rgb[1] = g + m;
        out_rgb[2] = b + m;
    }

    static Vector4 HslColor(float h)
    {
        float rgb[3];
        HslToRgb2(h, 1.0f, 0.65f, rgb);
        return Vector4(rgb[0], rgb[1], rgb[2], 1.0f);
    }

    // The scale runs from 0 to 1 inclusive, so the values 0 and 31 land on the same red. The color
    // depends on the key alone and therefore stays with an aggregate when its row moves.
    Vector4 GetSampleColor(uint32_t combined_hash)
    {
        return HslColor(((combined_hash >> 6) & 31) / 31.0f);
    }

    Vector4 GetRowColor()
    {
        return HslColor(0.25f);
    }

    void FormatSampleName(const char* scope_name, const char* sample_name, int name_length, char* buffer)
    {
        // The text may reach name_length + 1 characters; the buffer holds far more.
        name_length = std::min(name_length, (int)TEXT_BUFFER_SIZE - 2);
        // Size name_length includes the terminator, so the scope and its dot take at most
        // name_length - 1 characters. A long scope name loses its dot but still leaves space for
        // the start of the sample name.
        zvSnPrintf(buffer, (size_t)name_length, "%s.", scope_name);
        int length = (int)strlen(buffer);
        for (const char* c = sample_name; *c && length <= name_length; ++c)
        {
            // At most name_length + 1 characters are stored. With the cap of 254 above, the
            // terminator lands at index 255 at the latest, the last byte of the buffer.
            buffer[length++] = *c;
            if (*c != '@')
                continue;
            if (length == name_length + 1)
                break;
            // Keep the tail of a path after the at sign.
            int rest = (int)strlen(c + 1);
            // With name_length 40, scope "Script" and a sample name of "update@" plus 60
            // characters, 14 are written after the at sign. The room is 41 - 14 = 27, so 33
            // characters are skipped and the last 27 kept. What is left then fits exactly, so
            // another at sign in it skips nothing.
            int room = name_length + 1 - length;
            if (rest > room)
                c += rest - room;
        }
        buffer[length] = 0;
    }

    static float TicksToMs(const RenderProfile* profile, uint64_t ticks)
    {
        return ticks / (float)profile->m_TicksPerSecond * 1000.0f;
    }

    void FormatHeader(HRenderProfile profile, char* buffer)
    {
        const ProfileFrame* frame = profile->m_ActiveFrame;
        // The same wait is taken from the frame time and the maximum: a frame of 16.667 with a
        // wait of 10 shows as 6.667.
        float               wait = profile->m_IncludeFrameWait ? 0.0f : frame->m_WaitTime;
        int length = zvSnPrintf(buffer, TEXT_BUFFER_SIZE, "Frame: %6.3f Max: %6.3f", frame->m_FrameTime - wait,
                                frame->m_MaxFrameTime - wait);
        // Without this check a negative length would put rest before the buffer, and one beyond
        // its size would wrap room to a huge value.
        if (length < 0 || length >= (int)TEXT_BUFFER_SIZE)
            return;
        char*  rest = buffer + length;
        size_t room = TEXT_BUFFER_SIZE - (size_t)length;
        switch (profile->m_Mode)
        {
            case PROFILER_MODE_PAUSE:
                // A playback frame that is negative or equal to the size of the record buffer
                // shows as plain paused; other values are printed as the frame on show.
                if (profile->m_PlaybackFrame < 0 || profile->m_PlaybackFrame == (int32_t)profile->m_RecordBuffer.Size())
                    zvSnPrintf(rest, room, " (Paused)");
                else
                    zvSnPrintf(rest, room, " (Show: %d)", profile->m_PlaybackFrame);
                break;
            case PROFILER_MODE_SHOW_PEAK_FRAME:
                zvSnPrintf(rest, room, " (Peak)");
                break;
            case PROFILER_MODE_RECORD:
                zvSnPrintf(rest, room, " (Rec: %d)", profile->m_PlaybackFrame);
                break;
            default:
                break;
        }
    }

    // DrawSamples divides by the result, so an empty frame must not yield 0. The fallback also
    // replaces counts that do not fit in 32 bits. At 1000000 ticks per second and 60 frames per
    // second it is 16666.
    uint32_t GetGraphTicks(HRenderProfile profile)
    {
        uint64_t frame_ticks = GetFrameTicks(profile);
        if (frame_ticks > 0 && !profile->m_IncludeFrameWait)
            frame_ticks = GetActiveFrameTicks(profile, frame_ticks);
        // With no frame sample (or nothing left of it) the graph spans one frame at the profile's rate.
        if (frame_ticks == 0 || frame_ticks > 0xffffffffu)
            return (uint32_t)(profile->m_TicksPerSecond / profile->m_FPS);
        return (uint32_t)frame_ticks;
    }

    // The target wants two opposite corners, while an Area holds a corner and a size.
    static void Rectangle(const DrawTarget& target, const Area& area, const Vector4& color)
    {
        target.m_Rectangle(target.m_Context, (float)area.p.x, (float)area.p.y, (float)(area.p.x + area.s.w),
                           (float)(area.p.y + area.s.h), color);
    }

    static void Text(const DrawTarget& target, int x, int y, const Vector4& color, const char* text)
    {
        target.m_Text(target.m_Context, (float)x, (float)y, color, text);
    }

    static void DrawScopes(HRenderProfile profile, const Layout& layout, DisplayMode mode, const DrawTarget& target)
    {
        char          buffer[TEXT_BUFFER_SIZE];
        const Vector4 color = GetRowColor();
        int           name_x = layout.m_Scopes.p.x;
        int           time_x = name_x + SCOPES_NAME_WIDTH + BORDER_SIZE;
        int           count_x = time_x + SCOPES_TIME_WIDTH + BORDER_SIZE;
        int           y = Top(layout.m_Scopes);
        // A leading asterisk in this and the other titles shows that the matching overflow flag of
        // the profile is set.
        Text(target, name_x, y, TITLE_FACE_COLOR, profile->m_ScopeOverflow ? "*Scopes:" : "Scopes:");
        Text(target, time_x, y, TITLE_FACE_COLOR, "    ms");
        Text(target, count_x, y, TITLE_FACE_COLOR, "  #");
        for (uint32_t i = 0; i < GetScopeCount(profile); ++i)
        {
            y -= LINE_SPACING;
            // Keeps one line free above the counters title, as both lists share a column in
            // landscape. In a 640 high window with 20 scopes and 10 counters the titles are at 614
            // and 386, so rows stop before y falls below 404 and 11 scopes are drawn.
            if (mode == DISPLAYMODE_LANDSCAPE && y < Top(layout.m_Counters) + LINE_SPACING)
                break;
            const Scope* scope = GetSortedScope(profile, i);
            Text(target, name_x, y, color, GetName(profile, scope->m_NameHash));
            zvSnPrintf(buffer, sizeof(buffer), "%6.3f", TicksToMs(profile, scope->m_Elapsed));
            Text(target, time_x, y, color, buffer);
            zvSnPrintf(buffer, sizeof(buffer), "%3u", scope->m_Count);
            Text(target, count_x, y, color, buffer);
        }
    }

    static void DrawCounters(HRenderProfile profile, const Layout& layout, const DrawTarget& target)
    {
        char          buffer[TEXT_BUFFER_SIZE];
        const Vector4 color = GetRowColor();
        int           name_x = layout.m_Counters.p.x;
        int           count_x = name_x + COUNTERS_NAME_WIDTH + BORDER_SIZE;
        int           y = Top(layout.m_Counters);
        Text(target, name_x, y, TITLE_FACE_COLOR, profile->m_CounterOverflow ? "*Counters:" : "Counters:");
        Text(target, count_x, y, TITLE_FACE_COLOR, "           #");
        // No height check is needed: the area is sized for the longer list plus a title, so the
        // last row is still at least one line above its bottom.
        for (uint32_t i = 0; i < GetCounterCount(profile); ++i)
        {
            y -= LINE_SPACING;
            const Counter* counter = GetSortedCounter(profile, i);
            Text(target, name_x, y, color, GetName(profile, counter->m_NameHash));
            zvSnPrintf(buffer, sizeof(buffer), "%12u", counter->m_Count);
            Text(target, count_x, y, color, buffer);
        }
    }

    static void DrawSamples(HRenderProfile profile, const Layout& layout, DisplayMode mode, const DrawTarget& target)
    {
        char     buffer[TEXT_BUFFER_SIZE];
        bool     landscape = mode == DISPLAYMODE_LANDSCAPE;
        int      name_width = landscape ? LANDSCAPE_SAMPLE_FRAMES_NAME_WIDTH : PORTRAIT_SAMPLE_FRAMES_NAME_WIDTH;
        int      name_length = landscape ? LANDSCAPE_SAMPLE_FRAMES_NAME_LENGTH : PORTRAIT_SAMPLE_FRAMES_NAME_LENGTH;
        int      name_x = layout.m_Samples.p.x;
        int      time_x = name_x + name_width + BORDER_SIZE;
        int      count_x = time_x + SAMPLE_FRAMES_TIME_WIDTH + BORDER_SIZE;
        int      frame_x = layout.m_SampleFrames.p.x;
        int      y = Top(layout.m_Samples);
        Text(target, name_x, y, TITLE_FACE_COLOR, profile->m_SampleAggregateOverflow ? "*Samples:" : "Samples:");
        Text(target, time_x, y, TITLE_FACE_COLOR, "    ms");
        Text(target, count_x, y, TITLE_FACE_COLOR, "  #");
        Text(target, frame_x, y, TITLE_FACE_COLOR, profile->m_SampleOverflow ? "*Frame:" : "Frame:");

        // Bars and ticks share this scale: 136 pixels over 16666 ticks is about 0.008 pixels per
        // tick.
        float               pixels_per_tick = layout.m_SampleFrames.s.w / (float)GetGraphTicks(profile);
        const ProfileFrame* frame = profile->m_ActiveFrame;
        for (uint32_t i = 0; i < GetSampleAggregateCount(profile); ++i)
        {
            const SampleAggregate* aggregate = GetSortedSampleAggregate(profile, i);
            uint32_t key = GetCombinedHash(aggregate->m_ScopeNameHash, aggregate->m_SampleNameHash);
            // Skipped before y moves, so a hidden wait or frame aggregate leaves no empty row.
            if (!profile->m_IncludeFrameWait && (key == VSYNC_WAIT_NAME_HASH || key == ENGINE_FRAME_NAME_HASH))
                continue;
            y -= LINE_SPACING;
            if (y < layout.m_Samples.p.y + LINE_SPACING)
                break;
            const Vector4 color = GetSampleColor(key);
            FormatSampleName(GetName(profile, aggregate->m_ScopeNameHash), GetName(profile, aggregate->m_SampleNameHash),
                             name_length, buffer);
            Text(target, name_x, y, color, buffer);
            zvSnPrintf(buffer, sizeof(buffer), "%6.3f", TicksToMs(profile, aggregate->m_Elapsed));
            Text(target, time_x, y, color, buffer);
            zvSnPrintf(buffer, sizeof(buffer), "%3u", aggregate->m_Count);
            Text(target, count_x, y, color, buffer);
            // Newest first along the links; an index past the stored samples ends the chain.
            for (TIndex s = aggregate->m_LastSampleIndex; s < profile->m_SampleCount; s = frame->m_Samples[s].m_PreviousSampleIndex)
            {
                const Sample& sample = frame->m_Samples[s];
                float         x = frame_x + sample.m_StartTick * pixels_per_tick;
                // Very short samples are widened to half a pixel: 10 ticks at 0.008 would cover
                // only 0.08.
                float         width = std::max(sample.m_Elapsed * pixels_per_tick, 0.5f);
                target.m_Rectangle(target.m_Context, x, (float)(y - CHARACTER_HEIGHT), x + width, (float)y, color);
            }
        }
    }

    // Backgrounds go first because later drawing is meant to lie on top of them. The minimized
    // mode ends after the header, before the areas that its layout leaves empty are used.
    void Draw(HRenderProfile profile, Size display_size, DisplayMode mode, const DrawTarget& target)
    {
        Layout layout = ComputeLayout(display_size, mode, GetScopeCount(profile), GetCounterCount(profile));
        Rectangle(target, layout.m_Profiler, PROFILER_BG_COLOR);
        char buffer[TEXT_BUFFER_SIZE];
        FormatHeader(profile, buffer);
        Text(target, layout.m_Header.p.x, layout.m_Header.p.y + CHARACTER_HEIGHT, TITLE_FACE_COLOR, buffer);
        if (mode == DISPLAYMODE_MINIMIZED)
            return;
        Rectangle(target, layout.m_SampleFrames, SAMPLES_BG_COLOR);
        DrawScopes(profile, layout, mode, target);
        DrawCounters(profile, layout, target);
        DrawSamples(profile, layout, mode, target);
    }
}
