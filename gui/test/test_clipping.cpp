// Stencil clipping: the stencil values given to clippers and their children, the overflow warning, and
// under Xvfb a test-side GL drawer of the render entries whose screenshot must show a clipped child
// only inside its parent.
#include "graphics/test/graphics_test_util.h"

#include "gui/test/gui_test_util.h"

using namespace zvGraphicsTest;
namespace gui = zvGui;
using zvVectormath::Matrix4;
using zvVectormath::Point3;
using zvVectormath::Vector3;
using zvVectormath::Vector4;

// Checks stencil clipping at two levels. The GuiStencil tests build small node trees, call
// Render() and compare the recorded entries, their keys and the log lines with expected values.
// The GuiClippingDraw test makes its own script context, GUI context and scene on top of a
// graphics device, then hands Draw to RenderScene as the callback. Draw turns each entry's scope
// into device state and a coloured quad, and the resulting window is compared pixel by pixel with
// fixed rectangles. The order there matters: clear colour and stencil, render, flip, then capture.
class GuiStencil : public zvGuiTest::GuiTest
{
};

TEST_F(GuiStencil, ScopesOfNestedAndInvertedClippers)
{
    // Root clipper C (order 0) with a plain child A, a clipper D and a plain child B.
    gui::HNode c = Box(0, 0, 10, 10), a = Box(0, 0, 1, 1), d = Box(0, 0, 1, 1), b = Box(0, 0, 1, 1);
    gui::HNode in_d = Box(0, 0, 1, 1);
    for (gui::HNode n : { a, d, b })
        ASSERT_EQ(gui::RESULT_OK, gui::SetNodeParent(m_Scene, n, c, false));
    ASSERT_EQ(gui::RESULT_OK, gui::SetNodeParent(m_Scene, in_d, d, false));
    gui::SetNodeClippingMode(m_Scene, c, gui::CLIPPING_MODE_STENCIL);
    gui::SetNodeClippingMode(m_Scene, d, gui::CLIPPING_MODE_STENCIL);
    // An invisible clipper still has to mark the stencil buffer, so D yields only its colourless
    // stencil draw, while the visible C yields that and a second, ordinary draw. This gives six
    // entries: two for C and one each for A, D, in_d and B.
    gui::SetNodeClippingVisible(m_Scene, d, false);
    zvGuiTest::Rendered r = Render();

    struct Expect { gui::HNode m_Node; uint64_t m_Key; bool m_Stencil; uint8_t m_Ref, m_Test, m_Write, m_Color; };
    // With an EQUAL test a pixel passes where ref & test equals stored & test. Inside C the buffer
    // holds 1, so D compares 3 & 1 = 1, passes and writes 3. in_d then needs both bits, while B
    // needs only bit 0, which a stored 3 also has, so D's mark does not hide B.
    const Expect expect[] = {
        { c, 1ull << 14, true, 1, 0, 0xff, 0 },           // C writes 1
        { c, 1ull << 14 | 1, false, 0, 0, 0, 0 },         // C's visible draw, no scope
        { a, 1ull << 14 | 2, true, 1, 1, 0, 0xf },        // inside C
        { d, 2ull << 14, true, 3, 1, 0xff, 0 },           // D: 1 | (1 << 1), tested against C
        { in_d, 2ull << 14 | 2, true, 3, 3, 0, 0xf },
        { b, 3ull << 14 | 3, true, 1, 1, 0, 0xf },        // after D's subtree
    };
    // Fatal on a mismatch, because the loop below indexes six entries.
    ASSERT_EQ(6u, r.m_Entries.size());
    for (size_t i = 0; i < 6; ++i)
    {
        const zvGuiTest::Rendered::Entry& e = r.m_Entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(expect[i].m_Node, e.m_Node);
        EXPECT_EQ(expect[i].m_Key, e.m_Key);
        ASSERT_EQ(expect[i].m_Stencil, e.m_HasStencil);
        // The zeros in the table's row without a scope are fillers and must not be compared.
        if (!e.m_HasStencil)
            continue;
        EXPECT_EQ(expect[i].m_Ref, e.m_Stencil.m_RefVal);
        EXPECT_EQ(expect[i].m_Test, e.m_Stencil.m_TestMask);
        EXPECT_EQ(expect[i].m_Write, e.m_Stencil.m_WriteMask);
        EXPECT_EQ(expect[i].m_Color, e.m_Stencil.m_ColorMask);
    }

    // One inverted root clipper: bit 7, its children pass where the bit is clear.
    ClearNodes(m_Scene);
    gui::HNode inv = Box(0, 0, 10, 10), inside = Box(0, 0, 1, 1);
    ASSERT_EQ(gui::RESULT_OK, gui::SetNodeParent(m_Scene, inside, inv, false));
    gui::SetNodeClippingMode(m_Scene, inv, gui::CLIPPING_MODE_STENCIL);
    gui::SetNodeClippingInverted(m_Scene, inv, true);
    r = Render();
    ASSERT_EQ(3u, r.m_Entries.size());
    // The clipper stores 0x80 where it draws. Its child compares 0 & 0x80 = 0 with the stored bit,
    // so a pixel holding 0x80 fails and one still at 0 passes.
    EXPECT_EQ(0x80, r.m_Entries[0].m_Stencil.m_RefVal);
    EXPECT_EQ(0xf, r.m_Entries[0].m_Stencil.m_ColorMask); // visible: the stencil draw writes colour
    EXPECT_EQ(inside, r.m_Entries[2].m_Node);
    EXPECT_EQ(0, r.m_Entries[2].m_Stencil.m_RefVal);
    EXPECT_EQ(0x80, r.m_Entries[2].m_Stencil.m_TestMask);
}

TEST_F(GuiStencil, NineInvertedClippersExceedTheStencilBuffer)
{
    // Each inverted root clipper needs its own bit of the eight-bit stencil value, so eight fit
    // and the ninth does not. The pass with eight shows that the warning does not come too early.
    for (int count = 8; count <= 9; ++count)
    {
        ClearNodes(m_Scene);
        for (int i = 0; i < count; ++i)
        {
            gui::HNode n = Box(0, 0, 1, 1);
            gui::SetNodeClippingMode(m_Scene, n, gui::CLIPPING_MODE_STENCIL);
            gui::SetNodeClippingInverted(m_Scene, n, true);
        }
        // A new capture for each count keeps a warning from one pass out of the other's check.
        LogCapture log;
        Render();
        EXPECT_EQ(count == 9, log.Contains("WARNING:GUI: Stencil buffer exceeded, clipping will not work as expected."))
            << count;
    }
    // A disabled clipper takes no bits.
    gui::SetNodeEnabled(m_Scene, gui::GetFirstChildNode(m_Scene, 0), false);
    LogCapture log;
    Render();
    EXPECT_FALSE(log.Contains("Stencil buffer exceeded"));
}

TEST_F(GuiStencil, OverflowIsToldOncePerSetOfClippers)
{
    const char* warning = "Stencil buffer exceeded, clipping will not work as expected.";
    std::vector<gui::HNode> clippers;
    for (int i = 0; i < 9; ++i)
    {
        clippers.push_back(Box(0, 0, 1, 1));
        gui::SetNodeClippingMode(m_Scene, clippers.back(), gui::CLIPPING_MODE_STENCIL);
        gui::SetNodeClippingInverted(m_Scene, clippers.back(), true);
    }
    // One capture spans the whole test, so the expected counts are running totals: 1 for the first
    // nine clippers, 2 once the tenth joins, 3 after the scene has fitted and overflowed again.
    LogCapture log;
    for (int frame = 0; frame < 30; ++frame)
        Render();
    EXPECT_EQ(1u, log.Count(warning));
    // Other clippers that still overflow: told again, once.
    gui::HNode tenth = Box(0, 0, 1, 1);
    gui::SetNodeClippingMode(m_Scene, tenth, gui::CLIPPING_MODE_STENCIL);
    gui::SetNodeClippingInverted(m_Scene, tenth, true);
    for (int frame = 0; frame < 30; ++frame)
        Render();
    EXPECT_EQ(2u, log.Count(warning));
    // Back within the bits, then over them again.
    gui::SetNodeEnabled(m_Scene, tenth, false);
    // Disabling the tenth alone would still leave nine, so a second clipper goes too. The render
    // that follows lets the scene see a set that fits.
    gui::SetNodeEnabled(m_Scene, clippers[0], false);
    Render();
    // This restores the same nine clippers that caused the first warning, yet a new one is due
    // because a fitting frame came between. The second render must add none.
    gui::SetNodeEnabled(m_Scene, clippers[0], true);
    Render();
    Render();
    EXPECT_EQ(3u, log.Count(warning));
}

// Draws GUI render entries as flat quads in their node colour over the graphics device, with the
// entries' stencil scopes.
class GuiClippingDraw : public GraphicsTest
{
protected:
    static const uint32_t W = 64, H = 48;

    void SetUp() override
    {
        GraphicsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before going on. m_Scene then stays 0, which makes TearDown skip the GUI and script
        // objects.
        if (HasFatalFailure())
            return;
        zvHashEnableReverseHash(true);
        m_ScriptContext = zvScript::NewContext(0, 0, false);
        zvScript::Initialize(m_ScriptContext);
        gui::NewContextParams params;
        gui::SetDefaultNewContextParams(&params);
        params.m_ScriptContext = m_ScriptContext;
        // Physical and project size are equal, so layout adds no scaling and node coordinates can
        // be read as window pixels.
        params.m_PhysicalWidth = W;
        params.m_PhysicalHeight = H;
        params.m_DefaultProjectWidth = W;
        params.m_DefaultProjectHeight = H;
        m_Gui = gui::NewContext(&params);
        gui::NewSceneParams scene_params;
        gui::SetDefaultNewSceneParams(&scene_params);
        m_Scene = gui::NewScene(m_Gui, &scene_params);
        m_Program = Program(COLOR_VS, COLOR_FS);
    }

    void TearDown() override
    {
        // The scene is the last of these objects to be made, so a non-zero handle means both
        // contexts exist too. They are deleted in reverse order, as deleting the GUI context still
        // takes the script context.
        if (m_Scene)
        {
            gui::DeleteScene(m_Scene);
            gui::DeleteContext(m_Gui, m_ScriptContext);
            zvScript::Finalize(m_ScriptContext);
            zvScript::DeleteContext(m_ScriptContext);
        }
        GraphicsTest::TearDown();
    }

    static void Draw(gui::HScene scene, const gui::RenderEntry* entries, const Matrix4* transforms, const float*,
                     const gui::StencilScope** scopes, uint32_t count, void* context)
    {
        // The callback is static, so the fixture arrives through the context pointer given to
        // RenderScene. The arrays run in parallel: entry i uses transforms[i] and scopes[i], and a
        // null scope means unclipped.
        GuiClippingDraw* self = (GuiClippingDraw*)context;
        HContext gc = self->m_Context;
        for (uint32_t i = 0; i < count; ++i)
        {
            const gui::StencilScope* s = scopes[i];
            if (s)
            {
                EnableState(gc, STATE_STENCIL_TEST);
                SetStencilFunc(gc, COMPARE_FUNC_EQUAL, s->m_RefVal, s->m_TestMask);
                SetStencilMask(gc, s->m_WriteMask);
                // A pixel that fails the stencil test keeps its value; one that passes gets the
                // reference value, limited by the write mask. Clipped children have write mask 0,
                // so the same operation leaves the buffer unchanged for them.
                SetStencilOp(gc, STENCIL_OP_KEEP, STENCIL_OP_REPLACE, STENCIL_OP_REPLACE);
                bool c = s->m_ColorMask != 0;
                SetColorMask(gc, c, c, c, c);
            }
            else
            {
                // Device state carries over between entries, so without this reset an unclipped
                // entry would inherit the previous one's test and colour mask.
                DisableState(gc, STATE_STENCIL_TEST);
                SetColorMask(gc, true, true, true, true);
            }
            Vector4 colour = gui::GetNodeProperty(scene, entries[i].m_Node, gui::PROPERTY_COLOR);
            uint8_t rgba[4] = { (uint8_t)(colour.getX() * 255), (uint8_t)(colour.getY() * 255),
                                (uint8_t)(colour.getZ() * 255), 255 };
            std::vector<ColorVertex> quad;
            const float corners[4][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
            for (const auto& corner : corners)
            {
                // Each transform maps the unit square to the node's rectangle in window pixels.
                // The corner order suits a four-vertex triangle strip.
                Vector4 p = transforms[i] * Vector4(corner[0], corner[1], 0.0f, 1.0f);
                // Pixels become clip coordinates from -1 to 1: with W = 64, x = 16 gives 2 * 16 /
                // 64 - 1 = -0.5. y is not flipped, so it grows upwards.
                ColorVertex v = { 2.0f * p.getX() / W - 1.0f, 2.0f * p.getY() / H - 1.0f, { rgba[0], rgba[1], rgba[2], rgba[3] } };
                quad.push_back(v);
            }
            self->DrawColored(self->m_Program, quad, PRIMITIVE_TRIANGLE_STRIP);
        }
        // A colour mask left off by a final stencil-only entry would also block later draws and
        // colour clears.
        DisableState(gc, STATE_STENCIL_TEST);
        SetColorMask(gc, true, true, true, true);
    }

    // RGB bytes of the window from an xwd screenshot, top row first.
    std::vector<uint8_t> Screenshot()
    {
        zvTest::TempDir dir;
        std::string shot = dir.Path() + "/shot.png";
        std::string out;
        // The checks are non-fatal because fatal assertions cannot be used in a function that
        // returns a value. The caller's size check catches a failed capture.
        EXPECT_EQ(0, zvTest::RunCommand("xwd -silent -display " + m_Xvfb.Display() + " -id " +
                                            std::to_string(glfwGetX11Window()) + " | convert xwd:- " + shot + " 2>&1",
                                        &out)) << out;
        std::string raw;
        EXPECT_EQ(0, zvTest::RunCommand("convert " + shot + " -depth 8 rgb:-", &raw));
        return std::vector<uint8_t>(raw.begin(), raw.end());
    }

    zvScript::HContext m_ScriptContext = 0;
    gui::HContext      m_Gui = 0;
    gui::HScene        m_Scene = 0;
    HProgram           m_Program = 0;
};

TEST_F(GuiClippingDraw, ClippedChildIsVisibleOnlyInsideItsParent)
{
    // Parent: a visible blue clipper over x 16..48, y 12..36. Child: red, centred 16, 12 right of and
    // above the parent's centre, 40 x 40: x 28..68, y 16..56 unclipped.
    gui::HNode parent = gui::NewNode(m_Scene, Point3(32, 24, 0), Vector3(32, 24, 0), gui::NODE_TYPE_BOX);
    gui::HNode child = gui::NewNode(m_Scene, Point3(16, 12, 0), Vector3(40, 40, 0), gui::NODE_TYPE_BOX);
    ASSERT_EQ(gui::RESULT_OK, gui::SetNodeParent(m_Scene, child, parent, false));
    gui::SetNodeProperty(m_Scene, parent, gui::PROPERTY_COLOR, Vector4(0, 0, 1, 1));
    gui::SetNodeProperty(m_Scene, child, gui::PROPERTY_COLOR, Vector4(1, 0, 0, 1));
    gui::SetNodeClippingMode(m_Scene, parent, gui::CLIPPING_MODE_STENCIL);
    // An unclipped green root drawn first, partly under the child's unclipped area.
    gui::HNode other = gui::NewNode(m_Scene, Point3(56, 42, 0), Vector3(16, 12, 0), gui::NODE_TYPE_BOX);
    gui::SetNodeProperty(m_Scene, other, gui::PROPERTY_COLOR, Vector4(0, 1, 0, 1));
    // The green box lies wholly within the child's unclipped area, so a child that escaped its
    // clipper would paint over it and show up as wrong pixels.
    gui::MoveNodeBelow(m_Scene, other, 0);

    SetViewport(m_Context, 0, 0, W, H);
    // The stencil must start at 0: the child passes only where bit 0 is set, and only the parent's
    // draw may have set it.
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_STENCIL_BIT, 0, 0, 0, 255, 1.0f, 0);
    gui::RenderScene(m_Scene, &Draw, this);
    Flip(m_Context);

    std::vector<uint8_t> rgb = Screenshot();
    ASSERT_EQ((size_t)W * H * 3, rgb.size());
    // Analytic rectangles in GL coordinates (y up); the screenshot's row r is GL row H - 1 - r.
    struct Rect { int x0, y0, x1, y1; };
    // Bounds are half-open. The child's x 28..68 cut by the parent's 16..48 gives 28..48, and y
    // 16..56 cut by 12..36 gives 16..36, hence 20 x 20 red pixels.
    const Rect red = { 28, 16, 48, 36 }, parent_rect = { 16, 12, 48, 36 }, green = { 48, 36, 64, 48 };
    auto inside = [](const Rect& r, int x, int y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; };
    int wrong = 0, reds = 0;
    for (int row = 0; row < (int)H; ++row)
    {
        for (int x = 0; x < (int)W; ++x)
        {
            int y = H - 1 - row;
            const uint8_t* p = &rgb[(row * W + x) * 3];
            uint8_t want[3] = { 0, 0, 0 };
            // Red is tested first because it lies inside the parent's rectangle. Pixels in none of
            // the three must keep the black of the clear.
            if (inside(red, x, y))
                want[0] = 255;
            else if (inside(parent_rect, x, y))
                want[2] = 255;
            else if (inside(green, x, y))
                want[1] = 255;
            reds += p[0] == 255 && p[1] == 0 && p[2] == 0;
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2])
                ++wrong;
        }
    }
    EXPECT_EQ(20 * 20, reds);
    EXPECT_EQ(0, wrong);
}
