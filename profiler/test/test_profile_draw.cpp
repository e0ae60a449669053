// The on-screen profiler's picture as data: areas per window shape, colours, row names, the header,
// and the rectangles and texts of a whole drawing, recorded instead of drawn.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "profiler/profile_draw.h"
#include "profiler/test/profile_frames.h"

using namespace zvProfileRender;
using zvProfilerTest::AggregateKey;
using zvProfilerTest::FrameMaker;
using zvVectormath::Vector4;

static const uint64_t START = 100 * 1000000ull;

namespace zvProfileRender
{
    static bool operator==(const Area& a, const Area& b)
    {
        return a.p.x == b.p.x && a.p.y == b.p.y && a.s.w == b.s.w && a.s.h == b.s.h;
    }

    static std::ostream& operator<<(std::ostream& out, const Area& a)
    {
        return out << "(" << a.p.x << ", " << a.p.y << ", " << a.s.w << " x " << a.s.h << ")";
    }
}

static Area A(int x, int y, int w, int h)
{
    Area area = { { x, y }, { w, h } };
    return area;
}

struct LayoutCase
{
    const char* m_Name;
    Size        m_Display;
    DisplayMode m_Mode;
    uint32_t    m_Scopes, m_Counters;
    Layout      m_Expect;  // profiler, header, details, scopes, counters, samples, sample frames
};

TEST(ProfileDraw, AreasOfEachDisplayMode)
{
    const LayoutCase cases[] = {
        { "landscape", { 1280, 720 }, DISPLAYMODE_LANDSCAPE, 10, 5,
          { A(8, 8, 1264, 704), A(8, 694, 1264, 18), A(8, 8, 1264, 686), A(8, 496, 224, 198), A(8, 8, 224, 198),
            A(240, 8, 1032, 686), A(816, 8, 456, 668) } },
        // More counters than scopes: both lists take the counters' height.
        { "landscape, counters", { 1280, 720 }, DISPLAYMODE_LANDSCAPE, 2, 7,
          { A(8, 8, 1264, 704), A(8, 694, 1264, 18), A(8, 8, 1264, 686), A(8, 550, 224, 144), A(8, 8, 224, 144),
            A(240, 8, 1032, 686), A(816, 8, 456, 668) } },
        { "portrait", { 720, 1280 }, DISPLAYMODE_PORTRAIT, 10, 5,
          { A(8, 8, 704, 1264), A(8, 1254, 704, 18), A(8, 8, 704, 1246), A(488, 8, 224, 198), A(8, 8, 224, 198),
            A(8, 206, 704, 1048), A(424, 206, 288, 1030) } },
        { "minimized", { 1280, 720 }, DISPLAYMODE_MINIMIZED, 10, 5,
          { A(8, 694, 1264, 18), A(8, 694, 1264, 18), A(8, 694, 1264, 0), A(0, 0, 0, 0), A(0, 0, 0, 0),
            A(0, 0, 0, 0), A(0, 0, 0, 0) } },
    };
    for (const LayoutCase& c : cases)
    {
        Layout l = ComputeLayout(c.m_Display, c.m_Mode, c.m_Scopes, c.m_Counters);
        EXPECT_EQ(c.m_Expect.m_Profiler, l.m_Profiler) << c.m_Name;
        EXPECT_EQ(c.m_Expect.m_Header, l.m_Header) << c.m_Name;
        EXPECT_EQ(c.m_Expect.m_Details, l.m_Details) << c.m_Name;
        EXPECT_EQ(c.m_Expect.m_Scopes, l.m_Scopes) << c.m_Name;
        EXPECT_EQ(c.m_Expect.m_Counters, l.m_Counters) << c.m_Name;
        EXPECT_EQ(c.m_Expect.m_Samples, l.m_Samples) << c.m_Name;
        EXPECT_EQ(c.m_Expect.m_SampleFrames, l.m_SampleFrames) << c.m_Name;
    }
}

TEST(ProfileDraw, DisplayModeFromViewModeAndShape)
{
    HRenderProfile profile = NewRenderProfile(60.0f);
    EXPECT_EQ(DISPLAYMODE_LANDSCAPE, GetDisplayMode(profile, { 1280, 720 }));
    EXPECT_EQ(DISPLAYMODE_PORTRAIT, GetDisplayMode(profile, { 720, 1280 }));
    EXPECT_EQ(DISPLAYMODE_PORTRAIT, GetDisplayMode(profile, { 800, 800 }));
    SetViewMode(profile, PROFILER_VIEW_MODE_MINIMIZED);
    EXPECT_EQ(DISPLAYMODE_MINIMIZED, GetDisplayMode(profile, { 1280, 720 }));
    DeleteRenderProfile(profile);
}

TEST(ProfileDraw, Colours)
{
    struct Case { float m_Hue; float m_R, m_G, m_B; };
    const Case cases[] = {
        { 0.25f, 0.65f, 1.0f, 0.3f },   // scope and counter rows
        { 0.0f, 1.0f, 0.3f, 0.3f },
        { 1.0f, 1.0f, 0.3f, 0.3f },     // hue 1 wraps to 0
        { 1.0f / 3.0f, 0.3f, 1.0f, 0.3f },
        { 0.5f, 0.3f, 1.0f, 1.0f },
        { 2.0f / 3.0f, 0.3f, 0.3f, 1.0f },
        { 5.0f / 6.0f, 1.0f, 0.3f, 1.0f },
        { 1.0f / 12.0f, 1.0f, 0.65f, 0.3f },
    };
    for (const Case& c : cases)
    {
        float rgb[3];
        HslToRgb2(c.m_Hue, 1.0f, 0.65f, rgb);
        EXPECT_NEAR(c.m_R, rgb[0], 1e-5f) << c.m_Hue;
        EXPECT_NEAR(c.m_G, rgb[1], 1e-5f) << c.m_Hue;
        EXPECT_NEAR(c.m_B, rgb[2], 1e-5f) << c.m_Hue;
    }
    Vector4 row = GetRowColor();
    EXPECT_NEAR(0.65f, row.x, 1e-5f);
    EXPECT_EQ(1.0f, row.w);
    // Bits 6 to 10 pick the hue: index 0 and index 31 are both red.
    Vector4 first = GetSampleColor(0u), last = GetSampleColor(31u << 6), other = GetSampleColor(0xffffffffu & ~(31u << 6));
    EXPECT_NEAR(first.x, last.x, 1e-5f);
    EXPECT_NEAR(first.y, last.y, 1e-5f);
    EXPECT_NEAR(0.3f, last.y, 1e-5f);
    EXPECT_NEAR(first.y, other.y, 1e-5f);
}

TEST(ProfileDraw, SampleRowNames)
{
    struct Case { const char* m_Scope; const char* m_Sample; int m_Length; const char* m_Expect; };
    const std::string long_path = "gui@/main/level/very/deep/folder/structure/of/the/game/menu.gui_script";
    const Case cases[] = {
        { "Script", "update", 60, "Script.update" },
        { "GameObject", "Update", 40, "GameObject.Update" },
        // The tail of the path after the at sign fits in the 40 + 1 characters.
        { "Script", long_path.c_str(), 40, "" },  // checked below
        { "Script", "x@/a/b", 40, "Script.x@/a/b" },
        // An at sign as the last character that fits ends the text.
        { "S", "abcdefgh@tail", 10, "S.abcdefgh@" },
        // Otherwise the tail after it fills the room left.
        { "S", "abcdefg@tail", 10, "S.abcdefg@l" },
        // No at sign: cut one past the length.
        { "S", "abcdefghijklmnop", 10, "S.abcdefghi" },
        // The scope name alone is longer than the length.
        { "AVeryLongScopeName", "s", 8, "AVeryLos" },
    };
    for (const Case& c : cases)
    {
        char buffer[TEXT_BUFFER_SIZE];
        memset(buffer, 'z', sizeof(buffer));
        FormatSampleName(c.m_Scope, c.m_Sample, c.m_Length, buffer);
        EXPECT_LE(strlen(buffer), (size_t)c.m_Length + 1) << c.m_Sample;
        if (strcmp(c.m_Sample, long_path.c_str()) == 0)
        {
            // "Script.gui@" then the last 30 characters of the path.
            std::string expect = "Script.gui@" + long_path.substr(long_path.size() - 30);
            EXPECT_EQ(expect, buffer);
        }
        else
        {
            EXPECT_STREQ(c.m_Expect, buffer) << c.m_Sample;
        }
    }
}

// What a drawing produced, in order.
struct Recording
{
    struct Rect { float x0, y0, x1, y1; Vector4 color; };
    struct Text { float x, y; Vector4 color; std::string text; };
    std::vector<Rect> m_Rects;
    std::vector<Text> m_Texts;

    DrawTarget Target()
    {
        DrawTarget target;
        target.m_Context = this;
        target.m_Rectangle = [](void* context, float x0, float y0, float x1, float y1, const Vector4& color) {
            ((Recording*)context)->m_Rects.push_back({ x0, y0, x1, y1, color });
        };
        target.m_Text = [](void* context, float x, float y, const Vector4& color, const char* text) {
            ((Recording*)context)->m_Texts.push_back({ x, y, color, text });
        };
        return target;
    }

    const Text* Find(const std::string& text) const
    {
        for (const Text& t : m_Texts)
            if (t.text == text)
                return &t;
        return 0;
    }
};

class ProfileDrawFrame : public ::testing::Test
{
protected:
    void SetUp() override { m_Profile = NewRenderProfile(60.0f); }
    void TearDown() override { DeleteRenderProfile(m_Profile); }

    void Build(bool with_frame)
    {
        m_Frame.Clear();
        if (with_frame)
        {
            m_Frame.ScopeSample("Engine", "Frame", 0, 20000);
            m_Frame.ScopeSample("VSync", "Wait", 15000, 4000);
        }
        m_Frame.Scope("Script", 3000, 2);
        m_Frame.Sample("Script", "update", 1000, 2000);
        m_Frame.Sample("Script", "update", 5000, 1);   // far below half a pixel
        m_Frame.Counter("Messages", 42);
        UpdateRenderProfile(m_Profile, m_Frame.Frame(START, 20.0f, 25.0f));
    }

    HRenderProfile m_Profile;
    FrameMaker     m_Frame;
};

TEST_F(ProfileDrawFrame, LandscapeDrawing)
{
    Build(true);
    Recording rec;
    Draw(m_Profile, { 1280, 720 }, DISPLAYMODE_LANDSCAPE, rec.Target());
    // Background, then the bar graph's background.
    ASSERT_GE(rec.m_Rects.size(), 2u);
    EXPECT_EQ(8.0f, rec.m_Rects[0].x0);
    EXPECT_EQ(712.0f, rec.m_Rects[0].y1);
    EXPECT_FLOAT_EQ(0.6f, rec.m_Rects[0].color.w);
    EXPECT_EQ(816.0f, rec.m_Rects[1].x0);
    EXPECT_EQ(676.0f, rec.m_Rects[1].y1);

    const Recording::Text* header = rec.Find("Frame: 20.000 Max: 25.000");
    ASSERT_TRUE(header != 0);
    EXPECT_EQ(8.0f, header->x);
    EXPECT_EQ(710.0f, header->y);

    // Three scopes, one counter: both lists are 4 rows high, the scopes at the top, the counters at the
    // bottom.
    const Recording::Text* scopes = rec.Find("Scopes:");
    ASSERT_TRUE(scopes != 0);
    EXPECT_EQ(8.0f, scopes->x);
    EXPECT_EQ(694.0f, scopes->y);
    const Recording::Text* engine = rec.Find("Engine");
    ASSERT_TRUE(engine != 0);
    EXPECT_EQ(676.0f, engine->y);  // the largest first
    EXPECT_NEAR(0.65f, engine->color.x, 1e-5f);
    ASSERT_TRUE(rec.Find("20.000") != 0);
    EXPECT_EQ(152.0f, rec.Find("20.000")->x);
    EXPECT_EQ(208.0f, rec.Find("  1")->x);
    const Recording::Text* counters = rec.Find("Counters:");
    ASSERT_TRUE(counters != 0);
    EXPECT_EQ(80.0f, counters->y);
    ASSERT_TRUE(rec.Find("          42") != 0);
    EXPECT_EQ(136.0f, rec.Find("          42")->x);
    EXPECT_EQ(62.0f, rec.Find("          42")->y);

    const Recording::Text* samples = rec.Find("Samples:");
    ASSERT_TRUE(samples != 0);
    EXPECT_EQ(240.0f, samples->x);
    EXPECT_EQ(694.0f, samples->y);
    EXPECT_EQ(816.0f, rec.Find("Frame:")->x);
    std::vector<float> ms_columns;
    for (const Recording::Text& t : rec.m_Texts)
        if (t.text == "    ms")
            ms_columns.push_back(t.x);
    EXPECT_EQ(std::vector<float>({ 152.0f, 728.0f }), ms_columns);

    const Recording::Text* update = rec.Find("Script.update");
    ASSERT_TRUE(update != 0);
    Vector4 color = GetSampleColor(AggregateKey("Script", "update"));
    EXPECT_EQ(color.x, update->color.x);
    EXPECT_EQ(color.z, update->color.z);

    // With waits shown, the graph spans the engine's frame: 20000 ticks over 456 pixels.
    EXPECT_EQ(20000u, GetGraphTicks(m_Profile));
    float ppt = 456.0f / 20000.0f;
    std::vector<Recording::Rect> bars;
    for (const Recording::Rect& r : rec.m_Rects)
        if (r.y1 == update->y && r.color.x == color.x && r.color.y == color.y)
            bars.push_back(r);
    ASSERT_EQ(2u, bars.size());
    EXPECT_FLOAT_EQ(816.0f + 5000 * ppt, bars[0].x0);   // newest first
    EXPECT_FLOAT_EQ(0.5f, bars[0].x1 - bars[0].x0);     // at least half a pixel
    EXPECT_FLOAT_EQ(816.0f + 1000 * ppt, bars[1].x0);
    EXPECT_NEAR(2000 * ppt, bars[1].x1 - bars[1].x0, 1e-3f);
    EXPECT_EQ(update->y - 16.0f, bars[1].y0);
    // Engine.Frame and VSync.Wait are rows like any other.
    EXPECT_TRUE(rec.Find("Engine.Frame") != 0);
    EXPECT_TRUE(rec.Find("VSync.Wait") != 0);
}

TEST_F(ProfileDrawFrame, WaitsHidden)
{
    Build(true);
    SetWaitTime(m_Profile, false);
    Recording rec;
    Draw(m_Profile, { 1280, 720 }, DISPLAYMODE_LANDSCAPE, rec.Target());
    EXPECT_TRUE(rec.Find("Frame: 16.000 Max: 21.000") != 0);
    EXPECT_TRUE(rec.Find("Engine.Frame") == 0);
    EXPECT_TRUE(rec.Find("VSync.Wait") == 0);
    const Recording::Text* update = rec.Find("Script.update");
    ASSERT_TRUE(update != 0);
    EXPECT_EQ(676.0f, update->y);  // first row under the titles
    EXPECT_EQ(16000u, GetGraphTicks(m_Profile));
}

TEST_F(ProfileDrawFrame, WithoutAFrameSampleTheGraphSpansOneFrameAtTheRate)
{
    Build(false);
    EXPECT_EQ(16666u, GetGraphTicks(m_Profile));
}

TEST_F(ProfileDrawFrame, HeaderByModeAndOverflowTitles)
{
    Build(true);
    char buffer[TEXT_BUFFER_SIZE];
    struct Step { ProfilerMode m_Mode; int32_t m_Playback; const char* m_Expect; };
    const Step steps[] = {
        { PROFILER_MODE_RUN, -1, "Frame: 20.000 Max: 25.000" },
        { PROFILER_MODE_PAUSE, -1, "Frame: 20.000 Max: 25.000 (Paused)" },
        { PROFILER_MODE_PAUSE, 0, "Frame: 20.000 Max: 25.000 (Paused)" },  // equals the recorded count 0
        { PROFILER_MODE_PAUSE, 3, "Frame: 20.000 Max: 25.000 (Show: 3)" },
        { PROFILER_MODE_SHOW_PEAK_FRAME, 0, "Frame: 20.000 Max: 25.000 (Peak)" },
        { PROFILER_MODE_RECORD, 12, "Frame: 20.000 Max: 25.000 (Rec: 12)" },
    };
    for (const Step& step : steps)
    {
        m_Profile->m_Mode = step.m_Mode;
        m_Profile->m_PlaybackFrame = step.m_Playback;
        FormatHeader(m_Profile, buffer);
        EXPECT_STREQ(step.m_Expect, buffer);
    }
    m_Profile->m_Mode = PROFILER_MODE_RUN;
    m_Profile->m_ScopeOverflow = 1;
    m_Profile->m_CounterOverflow = 1;
    m_Profile->m_SampleAggregateOverflow = 1;
    m_Profile->m_SampleOverflow = 1;
    Recording rec;
    Draw(m_Profile, { 1280, 720 }, DISPLAYMODE_LANDSCAPE, rec.Target());
    for (const char* title : { "*Scopes:", "*Counters:", "*Samples:", "*Frame:" })
        EXPECT_TRUE(rec.Find(title) != 0) << title;
}

TEST_F(ProfileDrawFrame, MinimizedDrawsTheLineAndHeaderOnly)
{
    Build(true);
    Recording rec;
    Draw(m_Profile, { 1280, 720 }, DISPLAYMODE_MINIMIZED, rec.Target());
    ASSERT_EQ(1u, rec.m_Rects.size());
    EXPECT_EQ(694.0f, rec.m_Rects[0].y0);
    EXPECT_EQ(712.0f, rec.m_Rects[0].y1);
    ASSERT_EQ(1u, rec.m_Texts.size());
    EXPECT_EQ(710.0f, rec.m_Texts[0].y);
}

// Rows stop before they leave their areas.
TEST(ProfileDrawLimits, ListsStopAtTheirAreas)
{
    HRenderProfile profile = NewRenderProfile(60.0f);
    FrameMaker     frame;
    char           names[64][16];
    for (int i = 0; i < 60; ++i)
    {
        snprintf(names[i], sizeof(names[i]), "S%02d", i);
        frame.ScopeSample(names[i], names[i], (uint32_t)i * 100, 100);
    }
    UpdateRenderProfile(profile, frame.Frame(START));
    Recording rec;
    Draw(profile, { 1280, 360 }, DISPLAYMODE_LANDSCAPE, rec.Target());
    uint32_t sample_rows = 0;
    float    lowest = 1e9f;
    for (const Recording::Text& t : rec.m_Texts)
    {
        if (t.text.find('.') != std::string::npos && t.text[0] == 'S' && t.x == 240.0f)
        {
            ++sample_rows;
            lowest = std::min(lowest, t.y);
        }
    }
    // Samples area 240..1272 x 8..334: rows at 316, 298, ... while y >= 26.
    EXPECT_EQ(17u, sample_rows);
    EXPECT_EQ(28.0f, lowest);
    DeleteRenderProfile(profile);
}
