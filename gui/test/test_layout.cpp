// Layout adjustment against window sizes, pivots and anchors, and picking at the edges of rotated
// and scaled nodes.
#include "gui/test/gui_test_util.h"

using namespace zvGuiTest;

class GuiLayout : public GuiTest
{
protected:
    uint32_t PhysicalWidth() override { return 1280; }
    uint32_t PhysicalHeight() override { return 960; }
};

// Reference 640 x 960 in a 1280 x 960 window: reference scale (2, 1).
TEST_F(GuiLayout, AdjustModesAnchorsAndReferences)
{
    struct Case
    {
        AdjustReference m_Reference;
        AdjustMode      m_Mode;
        XAnchor         m_XAnchor;
        float           m_X, m_Y;          // expected window position of a root at (320, 480)
        float           m_ScaleX, m_ScaleY; // expected adjust scale
    };
    static const Case cases[] = {
        { ADJUST_REFERENCE_LEGACY, ADJUST_MODE_FIT, XANCHOR_NONE, 640, 480, 1, 1 },     // offset (320, 0)
        { ADJUST_REFERENCE_LEGACY, ADJUST_MODE_ZOOM, XANCHOR_NONE, 640, 480, 2, 2 },    // offset (0, -480)
        { ADJUST_REFERENCE_LEGACY, ADJUST_MODE_STRETCH, XANCHOR_NONE, 640, 480, 2, 1 },
        { ADJUST_REFERENCE_LEGACY, ADJUST_MODE_FIT, XANCHOR_LEFT, 640, 480, 1, 1 },
        { ADJUST_REFERENCE_LEGACY, ADJUST_MODE_ZOOM, XANCHOR_RIGHT, 640, 480, 2, 2 },
        { ADJUST_REFERENCE_PARENT, ADJUST_MODE_STRETCH, XANCHOR_NONE, 640, 480, 2, 1 },
        { ADJUST_REFERENCE_DISABLED, ADJUST_MODE_ZOOM, XANCHOR_NONE, 320, 480, 1, 1 },
    };
    for (const Case& c : cases)
    {
        ClearNodes(m_Scene);
        SetSceneAdjustReference(m_Scene, c.m_Reference);
        HNode n = Box(320, 480, 100, 50);
        SetNodeAdjustMode(m_Scene, n, c.m_Mode);
        SetNodeXAnchor(m_Scene, n, c.m_XAnchor);
        Matrix4 world = GetNodeWorldTransform(m_Scene, n);
        SCOPED_TRACE(testing::Message() << "reference " << c.m_Reference << " mode " << c.m_Mode << " anchor " << c.m_XAnchor);
        EXPECT_FLOAT_EQ(c.m_X, world.getTranslation().getX());
        EXPECT_FLOAT_EQ(c.m_Y, world.getTranslation().getY());
        EXPECT_FLOAT_EQ(c.m_ScaleX, world.getCol0().getX());
        EXPECT_FLOAT_EQ(c.m_ScaleY, world.getCol1().getY());
    }

    // A node off centre shows the centring offsets: (100, 100) under fit lands at (420, 100), under
    // zoom at (200, -280).
    struct Off { AdjustMode m_Mode; float m_X, m_Y; };
    static const Off offs[] = { { ADJUST_MODE_FIT, 420, 100 }, { ADJUST_MODE_ZOOM, 200, -280 }, { ADJUST_MODE_STRETCH, 200, 100 } };
    SetSceneAdjustReference(m_Scene, ADJUST_REFERENCE_LEGACY);
    for (const Off& o : offs)
    {
        ClearNodes(m_Scene);
        HNode n = Box(100, 100, 10, 10);
        SetNodeAdjustMode(m_Scene, n, o.m_Mode);
        Vector3 t = GetNodeWorldTransform(m_Scene, n).getTranslation();
        EXPECT_FLOAT_EQ(o.m_X, t.getX()) << o.m_Mode;
        EXPECT_FLOAT_EQ(o.m_Y, t.getY()) << o.m_Mode;
    }

    // Legacy: a child is never adjusted, only carried by its parent.
    ClearNodes(m_Scene);
    HNode parent = Box(320, 480, 10, 10), child = Box(10, 0, 10, 10);
    SetNodeAdjustMode(m_Scene, parent, ADJUST_MODE_STRETCH);
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, child, parent, false));
    EXPECT_FLOAT_EQ(660.0f, GetNodeWorldTransform(m_Scene, child).getTranslation().getX());
}

TEST_F(GuiLayout, PivotsMoveTheRectangle)
{
    struct Case { Pivot m_Pivot; float m_DX, m_DY; };
    static const Case cases[] = {
        { PIVOT_CENTER, -50, -25 }, { PIVOT_N, -50, -50 }, { PIVOT_NE, -100, -50 }, { PIVOT_E, -100, -25 },
        { PIVOT_SE, -100, 0 }, { PIVOT_S, -50, 0 }, { PIVOT_SW, 0, 0 }, { PIVOT_W, 0, -25 }, { PIVOT_NW, 0, -50 },
    };
    for (const Case& c : cases)
    {
        Vector4 d = CalcPivotDelta(c.m_Pivot, Vector4(100, 50, 0, 0));
        EXPECT_FLOAT_EQ(c.m_DX, d.getX()) << c.m_Pivot;
        EXPECT_FLOAT_EQ(c.m_DY, d.getY()) << c.m_Pivot;
        EXPECT_FLOAT_EQ(1.0f, d.getW());
    }
}

class GuiPicking : public GuiTest
{
};

TEST_F(GuiPicking, EdgesOfRotatedAndScaledNodes)
{
    // A 100 x 100 box at (320, 480), window equal to the reference.
    HNode box = Box(320, 480, 100, 100);
    struct Point { float m_X, m_Y; bool m_Hit; };
    static const Point centred[] = { { 320, 480, true }, { 360, 510, true }, { 370, 530, true }, { 270, 430, true },
                                     { 370.1f, 480, false }, { 380, 480, false }, { 320, 530.1f, false } };
    for (const Point& p : centred)
        EXPECT_EQ(p.m_Hit, PickNode(m_Scene, box, p.m_X, p.m_Y)) << p.m_X << "," << p.m_Y;

    SetNodePivot(m_Scene, box, PIVOT_SW);
    static const Point sw[] = { { 320, 480, true }, { 420, 580, true }, { 319.9f, 500, false }, { 420.1f, 500, false } };
    for (const Point& p : sw)
        EXPECT_EQ(p.m_Hit, PickNode(m_Scene, box, p.m_X, p.m_Y)) << p.m_X << "," << p.m_Y;

    // Rotated 45 degrees about z: the corners move onto the axes at 50 * sqrt(2) from the centre.
    SetNodePivot(m_Scene, box, PIVOT_CENTER);
    SetNodeProperty(m_Scene, box, PROPERTY_ROTATION, Vector4(0, 0, 45, 0));
    const float r = 50.0f * sqrtf(2.0f);
    static const float eps = 0.05f;
    EXPECT_TRUE(PickNode(m_Scene, box, 320 + r - eps, 480));
    EXPECT_FALSE(PickNode(m_Scene, box, 320 + r + eps, 480));
    EXPECT_TRUE(PickNode(m_Scene, box, 320, 480 - r + eps));
    EXPECT_FALSE(PickNode(m_Scene, box, 320, 480 - r - eps));
    EXPECT_FALSE(PickNode(m_Scene, box, 320 + 49, 480 + 49)); // inside the unrotated square, outside now

    // Scaled by (2, 0.5): 200 x 50.
    SetNodeProperty(m_Scene, box, PROPERTY_ROTATION, Vector4(0.0f));
    SetNodeProperty(m_Scene, box, PROPERTY_SCALE, Vector4(2, 0.5f, 1, 0));
    EXPECT_TRUE(PickNode(m_Scene, box, 320 + 100 - eps, 480 + 25 - eps));
    EXPECT_FALSE(PickNode(m_Scene, box, 320 + 100 + eps, 480));
    EXPECT_FALSE(PickNode(m_Scene, box, 320, 480 + 25 + eps));

    // A child of a rotated, scaled parent: the picked rectangle follows both.
    HNode parent = Box(100, 100, 10, 10);
    HNode child = Box(50, 0, 20, 20);
    SetNodeProperty(m_Scene, parent, PROPERTY_ROTATION, Vector4(0, 0, 90, 0));
    SetNodeProperty(m_Scene, parent, PROPERTY_SCALE, Vector4(2, 2, 1, 0));
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, child, parent, false));
    // The child's centre is at (100, 100) + R90 * (100, 0) = (100, 200), its half size 20.
    EXPECT_TRUE(PickNode(m_Scene, child, 100 + 20 - eps, 200 + 20 - eps));
    EXPECT_FALSE(PickNode(m_Scene, child, 100 + 20 + eps, 200));
    EXPECT_FALSE(PickNode(m_Scene, child, 200, 100));
}
