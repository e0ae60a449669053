// 3D debug drawing over real Bullet: what a small scene draws through the callbacks, in game units.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "physics/physics_3d_private.h"
#include "physics/test/physics_3d_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvPhysics;

// Stands in for a game's renderer. The callbacks are static functions that find their recorder
// through the user data pointer, so the recorder must stay at the same address while drawing can
// happen. Line calls are kept whole for inspection; triangle calls are only counted.
struct DrawRecorder
{
    struct Call
    {
        std::vector<Point3> m_Points;
        Vector4             m_Color;
    };
    static void OnLines(const Point3* points, uint32_t count, const Vector4& color, void* self)
    {
        ((DrawRecorder*)self)->m_Lines.push_back({ std::vector<Point3>(points, points + count), color });
    }
    static void OnTriangles(const Point3*, uint32_t, const Vector4&, void* self) { ((DrawRecorder*)self)->m_Triangles++; }
    // The number of points tells the kinds of line call apart: 2 for a box edge, 10 for a contact
    // cross.
    size_t Count(size_t point_count) const
    {
        size_t n = 0;
        for (const Call& call : m_Lines)
            n += call.m_Points.size() == point_count;
        return n;
    }
    DebugCallbacks Callbacks(float scale)
    {
        DebugCallbacks callbacks;
        callbacks.m_DrawLines = OnLines;
        callbacks.m_DrawTriangles = OnTriangles;
        callbacks.m_UserData = this;
        callbacks.m_Alpha = 0.9f;
        callbacks.m_Scale = scale;
        // Turns physics units back into game units when points are drawn: at a scale of 0.5 each
        // coordinate is doubled.
        callbacks.m_InvScale = 1.0f / scale;
        return callbacks;
    }
    std::vector<Call> m_Lines;
    int               m_Triangles = 0;
};

// A static slab with a box resting on it: two boxes in contact.
struct BoxScene
{
    // The slab's top is at 0 + 0.5 and the crate's bottom at 1 - 0.5, so the two touch from the
    // start without overlapping.
    explicit BoxScene(float scale) : m_Physics(MakeOptions(scale)), m_Ground(0.0f, 0.0f, 0.0f), m_Crate(0.0f, 1.0f, 0.0f)
    {
        m_Physics.Object(m_Physics.Box(5.0f, 0.5f, 5.0f), COLLISION_OBJECT_TYPE_STATIC, &m_Ground);
        m_Physics.Object(m_Physics.Box(0.5f, 0.5f, 0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, &m_Crate);
    }
    // Static because it runs in the initializer list, before any member exists.
    static PhysicsWorld3D::Options MakeOptions(float scale)
    {
        PhysicsWorld3D::Options options;
        options.m_Scale = scale;
        return options;
    }
    PhysicsWorld3D m_Physics;
    Owner          m_Ground;
    Owner          m_Crate;
};

// Counts what one step draws at two scales. The numbers must be the same for both, as the scale is
// internal to physics.
TEST(Physics3DDebugDraw, SmallSceneCounts)
{
    for (float scale : { 1.0f, 0.5f })
    {
        BoxScene scene(scale);
        DrawRecorder recorder;
        SetDebugCallbacks3D(scene.m_Physics.m_Context, recorder.Callbacks(scale));
        StepRecorder step;
        // Gives the crate time to settle on the slab, so the contact count below is stable.
        scene.m_Physics.Step(step, 30);
        EXPECT_TRUE(recorder.m_Lines.empty());   // drawing is off by default

        SetDrawDebug3D(scene.m_Physics.m_World, true);
        EXPECT_EQ(scene.m_Physics.m_World->m_DebugDraw.getDebugMode(), 7631);
        scene.m_Physics.Step(step);
        // Each box: 12 wireframe edges and 12 AABB edges, one two-point line each; the resting box
        // touches the slab at its four bottom corners, one ten-point cross each.
        EXPECT_EQ(recorder.Count(2), 2u * (12u + 12u)) << scale;
        EXPECT_EQ(recorder.Count(10), 4u) << scale;
        // Edges and crosses together, 48 + 4, must account for every call.
        EXPECT_EQ(recorder.m_Lines.size(), recorder.Count(2) + recorder.Count(10));
        EXPECT_EQ(recorder.m_Triangles, 0);

        // Points leave in game units: the slab's corners lie at x = +-5 whatever the scale.
        float max_x = 0.0f;
        for (const DrawRecorder::Call& call : recorder.m_Lines)
        {
            // Only the edges are held to the alpha of 0.9. For crosses the value is compared with
            // itself, since their alpha depends on the age of the contact.
            EXPECT_FLOAT_EQ(call.m_Color.w, call.m_Points.size() == 2 ? 0.9f : call.m_Color.w);
            for (const Point3& point : call.m_Points)
                max_x = fmaxf(max_x, fabsf(point.x));
        }
        // Points left in physics units would reach only about 2.5 at a scale of 0.5. The upper
        // bound leaves some room for bounding boxes drawn slightly larger than the shape.
        EXPECT_GE(max_x, 5.0f - 1e-4f) << scale;
        EXPECT_LT(max_x, 5.2f) << scale;
        // Contact crosses sit on the slab's top face.
        for (const DrawRecorder::Call& call : recorder.m_Lines)
        {
            // The first point of a cross is the contact itself.
            if (call.m_Points.size() == 10)
                EXPECT_NEAR(call.m_Points[0].y, 0.5f, 0.02f) << scale;
        }

        recorder.m_Lines.clear();
        SetDrawDebug3D(scene.m_Physics.m_World, false);
        scene.m_Physics.Step(step);
        EXPECT_TRUE(recorder.m_Lines.empty());
    }
}

// A missing line callback must be tolerated both during a step and when the drawer is called
// directly.
TEST(Physics3DDebugDraw, WithoutALineCallbackNothingIsDrawn)
{
    BoxScene scene(1.0f);
    DrawRecorder recorder;
    DebugCallbacks callbacks = recorder.Callbacks(1.0f);
    callbacks.m_DrawLines = 0;
    SetDebugCallbacks3D(scene.m_Physics.m_Context, callbacks);
    SetDrawDebug3D(scene.m_Physics.m_World, true);
    StepRecorder step;
    scene.m_Physics.Step(step, 5);
    DebugDraw3D& draw = scene.m_Physics.m_World->m_DebugDraw;
    draw.drawLine(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(1, 1, 1));
    draw.drawContactPoint(btVector3(0, 0, 0), btVector3(0, 1, 0), 0.1f, 0, btVector3(1, 1, 1));
    EXPECT_TRUE(recorder.m_Lines.empty());
    EXPECT_EQ(recorder.m_Triangles, 0);
}

// Calls the drawer without a world, so the geometry of one cross can be checked number by number.
TEST(Physics3DDebugDraw, ContactPointCross)
{
    DrawRecorder recorder;
    DebugCallbacks callbacks = recorder.Callbacks(0.5f);
    DebugDraw3D draw(&callbacks);
    struct Case { int life_time; float alpha; };
    // Age fades a contact: full alpha at 0, fully transparent at 255.
    const Case cases[] = { { 0, 0.9f }, { 255, 0.0f } };
    for (const Case& c : cases)
    {
        recorder.m_Lines.clear();
        draw.drawContactPoint(btVector3(1, 2, 3), btVector3(0, 1, 0), 0.5f, c.life_time, btVector3(1, 0, 0));
        ASSERT_EQ(recorder.m_Lines.size(), 1u);
        const DrawRecorder::Call& call = recorder.m_Lines[0];
        ASSERT_EQ(call.m_Points.size(), 10u);
        EXPECT_NEAR(call.m_Color.w, c.alpha, 1e-6f);
        EXPECT_FLOAT_EQ(call.m_Color.x, 1.0f);
        // Every segment starts at the point, in game units; the last runs distance along the normal.
        for (int i = 0; i < 10; i += 2)
        {
            EXPECT_FLOAT_EQ(call.m_Points[i].x, 2.0f);
            EXPECT_FLOAT_EQ(call.m_Points[i].y, 4.0f);
            EXPECT_FLOAT_EQ(call.m_Points[i].z, 6.0f);
        }
        // The point's y of 2 becomes 4 in game units, and the distance of 0.5 is added as it is.
        EXPECT_FLOAT_EQ(call.m_Points[9].y, 4.5f);
        // The other four segments all end one unit from the point along the normal, at 4 + 1 = 5.
        for (int i = 1; i < 8; i += 2)
            EXPECT_FLOAT_EQ(call.m_Points[i].y, 5.0f);
    }
    // A degenerate normal draws nothing and does not stop the program.
    recorder.m_Lines.clear();
    // A normal of length zero gives no direction to draw along and cannot be normalized.
    draw.drawContactPoint(btVector3(0, 0, 0), btVector3(0, 0, 0), 0.5f, 0, btVector3(1, 0, 0));
    EXPECT_TRUE(recorder.m_Lines.empty());
}

TEST(Physics3DDebugDraw, TextAndWarningsAreLogged)
{
    DrawRecorder recorder;
    DebugCallbacks callbacks = recorder.Callbacks(0.5f);
    DebugDraw3D draw(&callbacks);
    LogCapture log;
    // The position is logged in game units, so (1, 2, 3) is doubled like any drawn point.
    draw.draw3dText(btVector3(1, 2, 3), "label");
    draw.reportErrorWarning("something odd");
    EXPECT_TRUE(log.Contains("[2.00, 4.00, 6.00]: label"));
    EXPECT_TRUE(log.Contains("something odd"));
}
