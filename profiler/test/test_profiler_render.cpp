// The on-screen profiler drawn over a frame of a game at 1280 x 720 under Xvfb (Mesa llvmpipe): the
// engine's render path on a frame of the real profiler core, checked pixel by pixel on an xwd
// screenshot of the screen. The game's frame is a clear colour and one quad of its own.
#include "graphics/test/graphics_test_util.h"
#include "profiler/profile_draw.h"
#include "profiler/profiler.h"
#include "profiler/profiler_render.h"
#include "profiler/test/profile_frames.h"
#include "zvlib/test/test_util.h"

using namespace zvVectormath;

namespace
{
    // The screenshot is taken at this size too: Frame expects 1280 * 720 * 3 = 2764800 bytes, and
    // the probe positions in the test are worked out for it.
    const uint32_t WIDTH = 1280, HEIGHT = 720;
    // Has to agree with the bytes given to Clear in Frame: 0.375 * 255 is 95.6 and the clear uses
    // 96, which is within the tolerance of Check.
    const Vector4  BACKGROUND(0.25f, 0.375f, 0.5f, 1.0f);
    const Vector4  GAME_QUAD(0.0f, 0.8f, 0.0f, 1.0f);

    std::string Fixture(const char* name)
    {
        return zvTest::ReadFile(std::string(ZV_PROFILER_FIXTURES) + "/" + name + ".bin");
    }

    // The colour expected where src is drawn over an opaque dst, by the same source-alpha blend
    // that Frame sets. A channel of 1.0 at alpha 0.5 over 0.25 gives 0.625. The order of the
    // arguments matters, so layers are built from the bottom up.
    Vector4 Over(const Vector4& src, const Vector4& dst)
    {
        float a = src.w;
        return Vector4(src.x * a + dst.x * (1 - a), src.y * a + dst.y * (1 - a), src.z * a + dst.z * (1 - a), 1.0f);
    }

    // A sample of the running core frame with exact ticks.
    void TakeSample(const char* scope, const char* name, uint32_t start, uint32_t elapsed)
    {
        uint32_t           scope_index = zvProfile::AllocateScope(scope);
        zvProfile::Sample* sample;
        {
            // The inner block ends the ProfileScope before the ticks are written below, so nothing
            // done on closing it can replace them.
            zvProfile::ProfileScope profile_scope(scope_index, name, zvProfilerTest::NameHash(name));
            sample = profile_scope.m_Sample;
        }
        // A failed ASSERT only leaves this function; the calling test goes on.
        ASSERT_TRUE(sample != 0);
        sample->m_Start = start;
        sample->m_Elapsed = elapsed;
    }
}

class ProfilerRender : public zvGraphicsTest::GraphicsTest
{
protected:
    // SetUp opens the window itself, at WIDTH x HEIGHT.
    bool OpenOnSetUp() override { return false; }

    void SetUp() override
    {
        GraphicsTest::SetUp();
        zvGraphics::WindowParams window_params;
        window_params.m_Width = WIDTH;
        window_params.m_Height = HEIGHT;
        ASSERT_EQ(zvGraphics::WINDOW_RESULT_OK, zvGraphics::OpenWindow(m_Context, &window_params));
        // Kept in members because the parameters below take raw pointers into these strings.
        m_DebugVp = Fixture("debug_vp");
        m_DebugFp = Fixture("debug_fp");
        ASSERT_FALSE(m_DebugVp.empty());
        zvRender::RenderContextParams params;
        params.m_MaxInstances = 64;
        // This is the room of each of the four debug streams, not of all together. A shape that
        // does not fit its stream is dropped, which would show here as missing bars.
        params.m_MaxDebugVertexCount = 8192;
        params.m_VertexShaderDesc = m_DebugVp.data();
        params.m_VertexShaderDescSize = (uint32_t)m_DebugVp.size();
        params.m_FragmentShaderDesc = m_DebugFp.data();
        params.m_FragmentShaderDescSize = (uint32_t)m_DebugFp.size();
        m_Render = zvRender::NewRenderContext(m_Context, params);
        ASSERT_TRUE(m_Render != 0);
        // Asking compiles and links the debug programs, so broken shaders stop the test here and
        // not later as wrong pixels.
        ASSERT_TRUE(zvRender::IsDebugRendererEnabled(m_Render));
        zvProfile::Initialize(256, 16384, 128);
        ASSERT_TRUE(zvProfile::g_IsInitialized);
        // Begin hands out what was recorded before it. This first profile is released unread, and
        // the samples of the test body go into the frame that follows.
        zvProfile::Release(zvProfile::Begin());
    }

    void TearDown() override
    {
        // Also runs after SetUp has stopped at a failed ASSERT, so m_Render may still be 0 further
        // down.
        zvProfiler::EnableProfiler(false);
        zvProfile::Finalize();
        if (m_Render)
            zvRender::DeleteRenderContext(m_Render, 0);
        GraphicsTest::TearDown();
    }

    // The game's frame, then the profiler over it, then the flip; the screen as RGB rows from the top.
    std::vector<uint8_t> Frame(zvProfile::HProfile core)
    {
        zvGraphics::BeginFrame(m_Context);
        zvGraphics::SetViewport(m_Context, 0, 0, WIDTH, HEIGHT);
        zvGraphics::Clear(m_Context, zvGraphics::BUFFER_TYPE_COLOR_BIT, 64, 96, 128, 255, 1.0f, 0);
        zvGraphics::DisableState(m_Context, zvGraphics::STATE_DEPTH_TEST);
        zvGraphics::EnableState(m_Context, zvGraphics::STATE_BLEND);
        // The expected colours from Over hold only under this blend function. The game's quad has
        // alpha 1 and so replaces the background completely.
        zvGraphics::SetBlendFunc(m_Context, zvGraphics::BLEND_FACTOR_SRC_ALPHA, zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
        zvRender::RenderListBegin(m_Render);
        zvRender::RenderListEnd(m_Render);
        zvRender::Square2d(m_Render, 400, 200, 600, 400, GAME_QUAD);
        zvRender::SetViewMatrix(m_Render, Matrix4::identity());
        // One unit is one pixel with the origin at the bottom left, the same coordinates that
        // Probe uses.
        zvRender::SetProjectionMatrix(m_Render, Matrix4::orthographic(0, WIDTH, 0, HEIGHT, -1, 1));
        zvRender::DrawRenderList(m_Render, 0, 0);
        zvRender::ClearRenderObjects(m_Render);

        zvProfiler::RenderProfiler(core, m_Context, m_Render, 0);
        // The frame has to be on the screen before xwd reads it, since the capture is of the root
        // window and not of the back buffer.
        zvGraphics::Flip(m_Context);

        zvTest::TempDir dir;
        // Raw RGB without a header, three bytes a pixel, so that Check can index it directly.
        std::string     shot = dir.Path() + "/shot.rgb";
        std::string     out;
        EXPECT_EQ(0, zvTest::RunCommand("xwd -silent -root -display " + m_Xvfb.Display() + " | convert xwd:- -depth 8 rgb:" +
                                            shot + " 2>&1", &out))
            << out;
        std::string bytes = zvTest::ReadFile(shot);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // Check tests the size again before it indexes.
        EXPECT_EQ(WIDTH * HEIGHT * 3, bytes.size());
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    struct Probe
    {
        const char* m_What;
        uint32_t    m_X, m_Y;   // window pixels from the bottom left
        Vector4     m_Expect;
    };

    void Check(const std::vector<uint8_t>& shot, const std::vector<Probe>& probes)
    {
        ASSERT_EQ(WIDTH * HEIGHT * 3, shot.size());
        for (const Probe& p : probes)
        {
            // Probes count y from the bottom, the screenshot counts rows from the top: y 300 is
            // row 720 - 1 - 300 = 419, so x 100 starts at byte (419 * 1280 + 100) * 3 = 1609260.
            const uint8_t* rgb = &shot[((HEIGHT - 1 - p.m_Y) * WIDTH + p.m_X) * 3];
            float expect[3] = { p.m_Expect.x, p.m_Expect.y, p.m_Expect.z };
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(expect[c] * 255.0f, rgb[c], 2.5f)
                    << p.m_What << " at " << p.m_X << "," << p.m_Y << " channel " << c << ": " << (int)rgb[0] << " "
                    << (int)rgb[1] << " " << (int)rgb[2];
        }
    }

    zvRender::HRenderContext m_Render = 0;
    std::string              m_DebugVp, m_DebugFp;
};

TEST_F(ProfilerRender, PanelBarsAndAreasOverTheGame)
{
    using namespace zvProfileRender;
    TakeSample("Engine", "Frame", 0, 16000);
    // At 0.0285 pixels a tick from x 816, ticks 4000 to 8000 cover x 930 to 1044 and the next
    // sample, 10000 to 12000, covers 1101 to 1158. The probes at 931, 1042, 1070, 1130 and 1160
    // sit just inside or outside these edges.
    TakeSample("Script", "update", 4000, 4000);
    TakeSample("Script", "update", 10000, 2000);
    zvProfile::AddCounter("Messages", 3);
    // Drawn twice, with the profiler off and then on, so it is released only after the second
    // Frame call.
    zvProfile::HProfile core = zvProfile::Begin();

    // Off: the game's frame alone.
    std::vector<uint8_t> shot = Frame(core);
    Check(shot, { { "background", 100, 300, BACKGROUND }, { "game quad", 500, 300, GAME_QUAD } });

    zvProfiler::ToggleProfiler();
    ASSERT_TRUE(zvProfiler::gRenderProfile != 0);
    shot = Frame(core);
    zvProfile::Release(core);

    const Vector4 panel = Over(PROFILER_BG_COLOR, BACKGROUND);
    const Vector4 graph = Over(SAMPLES_BG_COLOR, panel);
    // Used without Over, so the test also requires that the bars hide the graph under them
    // completely.
    const Vector4 frame_bar = GetSampleColor(zvProfilerTest::AggregateKey("Engine", "Frame"));
    const Vector4 update_bar = GetSampleColor(zvProfilerTest::AggregateKey("Script", "update"));
    // Rows: titles at 694, "Engine.Frame" at 676 (bar 660..676), "Script.update" at 658 (bars 642..658);
    // the graph spans the 16000 ticks of the engine's frame over x 816..1272: 0.0285 pixels a tick.
    Check(shot, {
                    { "left border", 4, 300, BACKGROUND },
                    { "right border", 1276, 300, BACKGROUND },
                    { "bottom border", 600, 4, BACKGROUND },
                    { "top border", 600, 716, BACKGROUND },
                    { "scopes area", 100, 600, panel },
                    { "counters area", 100, 20, panel },
                    { "header", 600, 700, panel },
                    { "samples area, names", 500, 650, panel },
                    { "panel over the game quad", 500, 300, Over(PROFILER_BG_COLOR, GAME_QUAD) },
                    { "bar graph", 1200, 300, graph },
                    { "bar graph, left edge", 817, 300, graph },
                    { "left of the bar graph", 814, 300, panel },
                    { "bar graph top", 1200, 674, frame_bar },
                    { "frame bar", 900, 668, frame_bar },
                    { "frame bar, right end", 1270, 668, frame_bar },
                    { "first update bar", 931, 650, update_bar },
                    { "first update bar, end", 1042, 650, update_bar },
                    { "between the update bars", 1070, 650, graph },
                    { "second update bar", 1130, 650, update_bar },
                    { "after the second update bar", 1160, 650, graph },
                    { "under the update bars", 1000, 640, graph },
                    { "over the bar graph", 1200, 680, panel },
                });

    // Minimized: only the line at the top.
    zvProfileRender::SetViewMode(zvProfiler::gRenderProfile, PROFILER_VIEW_MODE_MINIMIZED);
    // The earlier core profile has been released, so a new one is needed; no samples were taken
    // for it.
    core = zvProfile::Begin();
    shot = Frame(core);
    zvProfile::Release(core);
    Check(shot, {
                    { "top line", 600, 700, panel },
                    { "below the line", 600, 690, BACKGROUND },
                    { "bar graph gone", 1200, 300, BACKGROUND },
                    { "game quad", 500, 300, GAME_QUAD },
                });
}
