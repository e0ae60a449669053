/*
 * Checks 2D collision shapes from their construction to their use in a Box2D body: which input is
 * refused and with what result, how sizes are scaled, and how objects copy, resize and mirror
 * their shapes. The polygon tests build outlines as flat x, y arrays and compare the shape's own
 * data with what the body's fixtures, rays and contacts show. A polygon with too many vertices for
 * one Box2D polygon becomes several fixtures, and the tests demand that it still acts as one
 * shape. The later tests read the shape copies in an object's slots next to the Box2D pieces made
 * from them, since both have to change together.
 */
#include <math.h>

#include <gtest/gtest.h>

#include "physics/physics_private.h"
#include "physics_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvPhysics;

namespace
{
    // Returns x, y pairs counter-clockwise, starting on the positive x axis. For n = 4 and radius
    // 1 that is (1, 0), (0, 1), (-1, 0), (0, -1), up to rounding.
    std::vector<float> RegularPolygon(uint32_t n, float radius)
    {
        std::vector<float> v;
        for (uint32_t i = 0; i < n; ++i)
        {
            v.push_back(radius * cosf(i * 6.2831853f / n));
            v.push_back(radius * sinf(i * 6.2831853f / n));
        }
        return v;
    }

    // Walks Box2D's linked list of fixtures. A polygon kept in pieces counts once per piece, so
    // this is not the number of shapes.
    uint32_t FixtureCount(HCollisionObject2D object)
    {
        uint32_t n = 0;
        for (b2Fixture* f = object->m_Body->GetFixtureList(); f; f = f->GetNext())
            ++n;
        return n;
    }
}

TEST(PolygonShape, RefusesBadResourceDataWithAResult)
{
    PhysicsWorld w;
    // Also serves the 16-vertex case: the first 16 points of a 17-gon are still convex and
    // counter-clockwise, with one corner cut off.
    std::vector<float> seventeen = RegularPolygon(17, 1.0f);
    const float two[] = { 0, 0, 1, 0 };
    const float repeated[] = { 0, 0, 1, 0, 1, 0, 0, 1 };
    const float clockwise[] = { 0, 0, 0, 1, 1, 0 };
    const float flat[] = { 0, 0, 1, 0, 2, 0 };
    // The signed area is positive, so the winding check lets it pass. At (0.5, 0.5) the edges
    // (-1.5, 0.5) and (-0.5, 1.5) have a cross product of -2, a right turn, and that makes it
    // concave.
    const float dart[] = { 0, 0, 2, 0, 0.5f, 0.5f, 0, 2 };
    // The five points of a regular pentagon taken every second one: counter-clockwise, twice around.
    std::vector<float> five = RegularPolygon(5, 1.0f);
    // Every corner turns left, so a check of the single corners finds nothing wrong. What gives
    // the star away is that its edges turn through 720 degrees in total instead of 360.
    const float star[] = { five[0], five[1], five[4], five[5], five[8], five[9], five[2], five[3], five[6], five[7] };
    // The vertex (1, 0) lies on the straight line from (0, 0) to (2, 0). Such a vertex is
    // accepted, unlike a repeated one.
    const float collinear[] = { 0, 0, 1, 0, 2, 0, 2, 2, 0, 2 };
    struct Case { const char* name; const float* v; uint32_t n; ShapeResult want; };
    const Case cases[] = {
        { "2 vertices", two, 2, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "17 vertices", seventeen.data(), 17, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "zero-length edge", repeated, 4, SHAPE_RESULT_DEGENERATE_EDGE },
        { "clockwise", clockwise, 3, SHAPE_RESULT_DEGENERATE_AREA },
        { "flat", flat, 3, SHAPE_RESULT_DEGENERATE_AREA },
        { "dart", dart, 4, SHAPE_RESULT_NOT_CONVEX },
        { "star", star, 5, SHAPE_RESULT_NOT_CONVEX },
        { "collinear vertex", collinear, 5, SHAPE_RESULT_OK },
        { "16 vertices", seventeen.data(), 16, SHAPE_RESULT_OK },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ShapeResult result = SHAPE_RESULT_OK;
        HCollisionShape2D shape = NewPolygonShape2D(w.m_Context, c.v, c.n, &result);
        EXPECT_EQ(result, c.want) << ShapeResultToString(result);
        EXPECT_EQ(shape != 0, c.want == SHAPE_RESULT_OK);
        // A refusal must leave a line in the log as well as a result code, and an accepted shape
        // must log nothing.
        EXPECT_EQ(log.Lines().empty(), c.want == SHAPE_RESULT_OK);
        DeleteCollisionShape2D(shape);
    }
    ShapeResult result;
    EXPECT_EQ(NewCircleShape2D(w.m_Context, 0.0f, &result), nullptr);
    EXPECT_EQ(result, SHAPE_RESULT_INVALID_SIZE);
    EXPECT_EQ(NewBoxShape2D(w.m_Context, Vector3(NAN, 1, 0), &result), nullptr);
    EXPECT_EQ(result, SHAPE_RESULT_INVALID_SIZE);
    EXPECT_EQ(NewGridShape2D(w.m_Context, 0, Point3(0, 0, 0), 1, 1, 1, 1, &result), nullptr);
    EXPECT_EQ(result, SHAPE_RESULT_INVALID_SIZE);
}

TEST(PolygonShape, SixteenVerticesKeptAsAFanOfPieces)
{
    PhysicsWorld w;
    SetGravity2D(w.m_World, Vector3(0.0f));
    std::vector<float> v = RegularPolygon(16, 2.0f);
    HCollisionShape2D shape = NewPolygonShape2D(w.m_Context, v.data(), 16);
    w.m_Shapes.push_back(shape);
    const PolygonShape2D* polygon = (const PolygonShape2D*)shape;
    ASSERT_EQ(polygon->m_vertexCount, 16);
    for (int i = 0; i < 16; ++i)
    {
        // The points stay in the caller's order, both in the working vertices and in the
        // untransformed originals.
        EXPECT_FLOAT_EQ(polygon->m_vertices[i].x, v[i * 2]);
        EXPECT_FLOAT_EQ(polygon->m_verticesOriginal[i].y, v[i * 2 + 1]);
    }
    int owner = 0;
    HCollisionObject2D object = w.Object(shape, COLLISION_OBJECT_TYPE_DYNAMIC, 0, 0, &owner);
    // A fan from vertex 0 splits 16 vertices into 14 triangles. A Box2D polygon of 8 vertices
    // holds 6 of them, so the pieces take 6, 6 and 2.
    EXPECT_EQ(FixtureCount(object), 3u);
    // The whole polygon carries the object's mass.
    EXPECT_NEAR(GetMass2D(object), 1.0f, 1e-5f);
    // A ray across the seams of the fan hits the outline.
    zvArray<RayCastResponse> results;
    RayCastRequest request;
    request.m_From = Point3(-10, 0.1f, 0);
    request.m_To = Point3(10, 0.1f, 0);
    RayCast2D(w.m_World, request, results);
    ASSERT_EQ(results.Size(), 1u);
    // The expected x is the distance from the centre to an edge, 2 cos(pi / 16) = 1.96. The ray at
    // y = 0.1 enters close to the corner at (-2, 0), at about -1.98, which the tolerance allows
    // for.
    EXPECT_NEAR(results[0].m_Position.x, -2.0f * cosf(6.2831853f / 32), 0.05f);
}

TEST(PolygonShape, AFanIsOneShapeToRaysAndContacts)
{
    // The 8-gon is one Box2D polygon, the 16-gon a fan of three pieces meeting at vertex 0, the left end
    // of the top edge that a box rests on: both report alike.
    for (uint32_t n : { 8u, 16u })
    {
        SCOPED_TRACE(n);
        std::vector<float> v = FlatTopPolygon(n, 2.0f);
        int box = 0;
        StepRecorder rec;
        {
            PhysicsWorld w;
            HCollisionShape2D shape = NewPolygonShape2D(w.m_Context, v.data(), n);
            w.m_Shapes.push_back(shape);
            int ground = 0;
            w.Object(shape, COLLISION_OBJECT_TYPE_STATIC, 0, 0, &ground);
            // Distance from the centre to the flat top edge: 1.85 for 8 vertices and 1.96 for 16.
            // The box starts exactly on it. At 1 unit wide it is wider than the 16-gon's top edge
            // of 0.78, so it covers the vertex where the pieces meet.
            float top = 2.0f * cosf(3.14159265f / n);
            w.Object(w.Box(0.5f, 0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, 0, top + 0.5f, &box);
            for (int i = 0; i < 10; ++i)
            {
                // Cleared before each step, so the checks below see the reports of the last step
                // alone.
                rec.Clear();
                StepWorld2D(w.m_World, rec.m_Context);
            }
            EXPECT_EQ(rec.m_Collisions.size(), 1u);
            ASSERT_EQ(rec.m_Contacts.size(), 2u);
            float impulse = 0.0f;
            for (const ContactPoint& c : rec.m_Contacts)
            {
                // Summed over both points, because they share the weight. A contact reported again
                // for another piece would raise the point count or the sum.
                impulse += c.m_AppliedImpulse;
                EXPECT_NEAR(fabsf(c.m_Normal.getY()), 1.0f, 1e-4f);
                EXPECT_NEAR(c.m_PositionA.getY(), top, 0.02f);
            }
            // The resting box's weight over one step.
            EXPECT_NEAR(impulse, 10.0f / 60.0f, 1e-3f);

            // Return-all rays: across the polygon, down through the box and the polygon, from inside out.
            struct Ray { float x0, y0, x1, y1; uint32_t hits; };
            // Hits are counted per shape, not per piece: the first ray gives 1 and the second
            // gives 2, the box and the polygon. The third starts inside and must not report the
            // seams between pieces as surfaces on its way out.
            const Ray rays[] = { { -10, 0.1f, 10, 0.1f, 1 }, { -0.2f, 10, -0.2f, -10, 2 }, { 0, 0.1f, -10, 0.1f, 0 } };
            for (const Ray& r : rays)
            {
                zvArray<RayCastResponse> results;
                RayCastRequest request;
                request.m_From = Point3(r.x0, r.y0, 0);
                request.m_To = Point3(r.x1, r.y1, 0);
                request.m_ReturnAllResults = 1;
                RayCast2D(w.m_World, request, results);
                EXPECT_EQ(results.Size(), r.hits) << r.x0 << " " << r.y0;
            }
        }

        // The polygon as a trigger, a small box over vertex 0 overlapping every piece: one report.
        PhysicsWorld t;
        SetGravity2D(t.m_World, Vector3(0.0f));
        HCollisionShape2D zone_shape = NewPolygonShape2D(t.m_Context, v.data(), n);
        t.m_Shapes.push_back(zone_shape);
        int zone = 0;
        t.Object(zone_shape, COLLISION_OBJECT_TYPE_TRIGGER, 0, 0, &zone);
        // v[0], v[1] is vertex 0, which belongs to all the pieces, so the small box overlaps each
        // of them at once.
        t.Object(t.Box(0.1f, 0.1f), COLLISION_OBJECT_TYPE_DYNAMIC, v[0], v[1], &box);
        for (int i = 0; i < 3; ++i)
        {
            rec.Clear();
            StepWorld2D(t.m_World, rec.m_Context);
        }
        EXPECT_EQ(rec.m_Collisions.size(), 1u);
        EXPECT_TRUE(rec.m_Contacts.empty());
    }
}

TEST(PolygonShape, BoxOriginalsStayUntransformed)
{
    PolygonShape2D box;
    // The arguments after the half sizes move the box to (5, 0) and turn it by 0.5 radians. The
    // originals must still hold the plain corners around the origin.
    box.SetAsBox(1.0f, 2.0f, b2Vec2(5.0f, 0.0f), 0.5f);
    const b2Vec2 want[] = { { -1, -2 }, { 1, -2 }, { 1, 2 }, { -1, 2 } };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(box.m_verticesOriginal[i].x, want[i].x);
        EXPECT_FLOAT_EQ(box.m_verticesOriginal[i].y, want[i].y);
    }
    b2Rot q(0.5f);
    // The placed corner is the original rotated first and then moved: (-1, -2) becomes about
    // (0.08, -2.23) and then (5.08, -2.23). Moving it first would swing the offset around the
    // origin as well.
    b2Vec2 v0 = b2Mul(q, want[0]) + b2Vec2(5.0f, 0.0f);
    EXPECT_NEAR(box.m_vertices[0].x, v0.x, 1e-6f);
    EXPECT_NEAR(box.m_vertices[0].y, v0.y, 1e-6f);
    EXPECT_FLOAT_EQ(box.m_centroid.x, 5.0f);
}

TEST(Shapes, ScaleEntersEveryConstructor)
{
    // At a scale of 0.5 each length given in game units is stored at half its size.
    PhysicsWorld w(0.5f);
    const CircleShape2D* circle = (const CircleShape2D*)w.Circle(10.0f);
    EXPECT_FLOAT_EQ(circle->m_radius, 5.0f);
    const PolygonShape2D* box = (const PolygonShape2D*)w.Box(4.0f, 2.0f);
    EXPECT_FLOAT_EQ(box->m_vertices[2].x, 2.0f);
    EXPECT_FLOAT_EQ(box->m_vertices[2].y, 1.0f);
    const float v[] = { -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f };
    HullDesc hull = { 0, 4 };
    HHullSet2D set = NewHullSet2D(w.m_Context, v, 4, &hull, 1);
    w.m_HullSets.push_back(set);
    HCollisionShape2D grid = NewGridShape2D(w.m_Context, set, Point3(10, 0, 0), 32, 16, 2, 2);
    w.m_Shapes.push_back(grid);
    EXPECT_FLOAT_EQ(((GridShape2D*)grid)->m_cellWidth, 16.0f);
    EXPECT_FLOAT_EQ(((GridShape2D*)grid)->m_cellHeight, 8.0f);
    EXPECT_FLOAT_EQ(((GridShape2D*)grid)->m_position.x, 5.0f);
    // Hull points are the exception and keep the values given; the scale enters the grid through
    // its cell size and position instead.
    EXPECT_FLOAT_EQ(set->m_vertices[1].x, 0.5f);
}

TEST(Shapes, ObjectsHoldPlacedCopiesInOrderEachWithTheWholeMass)
{
    PhysicsWorld w;
    // Two boxes around a circle: the type checks below fail if the copies come back in reverse
    // order.
    HCollisionShape2D shapes[3] = { w.Box(1, 1), w.Circle(1), w.Box(1, 1) };
    Vector3 translations[3] = { Vector3(1, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 0) };
    Quat rotations[3] = { Quat::identity(), Quat::identity(), Quat::rotationZ(1.5707963f) };
    CollisionObjectData data;
    data.m_Mass = 2.0f;
    HCollisionObject2D object = NewCollisionObject2D(w.m_World, data, shapes, translations, rotations, 3);
    w.m_Objects.push_back(object);
    HCollisionShape2D copies[4];
    // The array has room for 4 but the call returns 3, the number of shapes and not the capacity.
    ASSERT_EQ(GetCollisionShapes2D(object, copies, 4), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NE(copies[i], shapes[i]);
        EXPECT_EQ(copies[i]->m_type, shapes[i]->m_type);
    }
    EXPECT_FLOAT_EQ(((CircleShape2D*)copies[1])->m_p.x, 1.0f);
    EXPECT_NEAR(((PolygonShape2D*)copies[0])->m_centroid.x, 1.0f, 1e-6f);
    // Each shape gets the full mass of 2, so three shapes weigh 6. This differs from the pieces of
    // one polygon, which share its mass.
    EXPECT_NEAR(GetMass2D(object), 6.0f, 1e-4f);

    struct Refusal { CollisionObjectType type; float mass; const char* line; };
    const Refusal refusals[] = {
        { COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, "Collision objects can not be dynamic and have zero mass." },
        { COLLISION_OBJECT_TYPE_KINEMATIC, 1.0f, "Only dynamic collision objects can have a positive mass." },
        { (CollisionObjectType)7, 0.0f, "is not a known type" },
    };
    for (const Refusal& r : refusals)
    {
        LogCapture log;
        data.m_Type = r.type;
        data.m_Mass = r.mass;
        EXPECT_EQ(NewCollisionObject2D(w.m_World, data, shapes, 1), nullptr);
        EXPECT_TRUE(log.Contains(r.line)) << r.line;
    }
    LogCapture log;
    // data still holds the unknown type 7 from the last refusal, yet the missing shape has to be
    // the fault that is named.
    EXPECT_EQ(NewCollisionObject2D(w.m_World, data, shapes, 0), nullptr);
    EXPECT_TRUE(log.Contains("Collision objects must have a shape."));
}

namespace
{
    // Stands for the transform of any owner: the callback ignores the user data it is given, so a
    // test changes the object's owner by writing here.
    zvTransform::Transform g_Owner;
    void GetOwnerTransform(void*, zvTransform::Transform& out) { out = g_Owner; }
}

TEST(Shapes, CopiesFollowTheObjectScale)
{
    zvLib::SetDebugMode(true);
    NewContextParams params;
    params.m_AllowDynamicTransforms = 1;
    HContext2D context = NewContext2D(params);
    NewWorldParams world_params;
    world_params.m_GetWorldTransformCallback = GetOwnerTransform;
    HWorld2D world = NewWorld2D(context, world_params);
    SetGravity2D(world, Vector3(0.0f));
    g_Owner.SetIdentity();
    g_Owner.SetScale(Vector3(2.0f, 3.0f, 1.0f));   // the 2D uniform scale is 2

    HCollisionShape2D shapes[2] = { NewCircleShape2D(context, 1.0f), NewBoxShape2D(context, Vector3(1, 1, 0)) };
    Vector3 translations[2] = { Vector3(1, 0, 0), Vector3(0, 0, 0) };
    Quat rotations[2] = { Quat::identity(), Quat::identity() };
    int owner = 0;
    CollisionObjectData data;
    data.m_UserData = &owner;
    HCollisionObject2D object = NewCollisionObject2D(world, data, shapes, translations, rotations, 2);
    CircleShape2D* circle = (CircleShape2D*)object->m_Slots[0].m_Shape;
    PolygonShape2D* box = (PolygonShape2D*)object->m_Slots[1].m_Shape;
    // The scale of 2 applies to the place of a shape in the object as well as to its size: the
    // offset of 1 becomes 2, and so does the radius of 1.
    EXPECT_FLOAT_EQ(circle->m_p.x, 2.0f);
    EXPECT_FLOAT_EQ(circle->m_radius, 2.0f);
    EXPECT_FLOAT_EQ(box->m_vertices[2].x, 2.0f);

    StepWorldContext step;
    step.m_DT = 1.0f / 60.0f;
    // Box2D puts a body to sleep after it has been still for half a second, about 30 of these
    // steps, so 60 are enough. The object must really be asleep here, or the wake-up check below
    // would prove nothing.
    for (int i = 0; i < 60 && !IsSleeping2D(object); ++i)
        StepWorld2D(world, step);
    ASSERT_TRUE(IsSleeping2D(object));
    // The body follows its owner (dynamic transforms), so a steady owner lets it sleep; a new scale
    // resizes both shapes and their fixtures and wakes it.
    g_Owner.SetScale(Vector3(4.0f, 4.0f, 1.0f));
    StepWorld2D(world, step);
    EXPECT_FALSE(IsSleeping2D(object));
    // circle and box were fetched before the scale changed, so this also shows that the copies are
    // resized in place and not replaced.
    EXPECT_FLOAT_EQ(circle->m_radius, 4.0f);
    EXPECT_FLOAT_EQ(box->m_vertices[2].x, 4.0f);
    b2Fixture* last = object->m_Body->GetFixtureList();
    // A Box2D fixture holds its own clone of the shape it was made from. Resizing the slot's shape
    // does not reach it, so the fixtures are checked separately.
    EXPECT_FLOAT_EQ(((b2PolygonShape*)object->m_Slots[1].m_Children[0].m_Pieces[0]->GetShape())->m_vertices[2].x, 4.0f);
    EXPECT_FLOAT_EQ(object->m_Slots[0].m_Children[0].m_Pieces[0]->GetShape()->m_radius, 4.0f);
    (void)last;

    // Torn down from the inside out: the object before its world, and the world before its
    // context.
    DeleteCollisionObject2D(world, object);
    DeleteCollisionShape2D(shapes[0]);
    DeleteCollisionShape2D(shapes[1]);
    DeleteWorld2D(context, world);
    DeleteContext2D(context);
}

TEST(Shapes, FlipMirrorsAboutTheBodyOriginAndTwiceRestores)
{
    PhysicsWorld w;
    HCollisionShape2D shapes[2] = { w.Box(1, 1), w.Circle(0.5f) };
    Vector3 translations[2] = { Vector3(3, 0, 0), Vector3(0, 2, 0) };
    Quat rotations[2] = { Quat::identity(), Quat::identity() };
    CollisionObjectData data;
    HCollisionObject2D object = NewCollisionObject2D(w.m_World, data, shapes, translations, rotations, 2);
    w.m_Objects.push_back(object);
    PolygonShape2D* box = (PolygonShape2D*)object->m_Slots[0].m_Shape;
    CircleShape2D* circle = (CircleShape2D*)object->m_Slots[1].m_Shape;
    // A copy by value, because the flips change the shape that box points to.
    PolygonShape2D before = *box;

    FlipH2D(object);
    // Mirrored about the body's origin and not the box's own centre, so the box moves from x = 3
    // to x = -3.
    EXPECT_FLOAT_EQ(box->m_centroid.x, -3.0f);
    for (int i = 0; i < 4; ++i)
    {
        // Outward: the normal points away from the centroid.
        b2Vec2 mid = 0.5f * (box->m_vertices[i] + box->m_vertices[(i + 1) % 4]);
        EXPECT_GT(b2Dot(mid - box->m_centroid, box->m_normals[i]), 0.0f) << i;
    }
    b2PolygonShape* piece = (b2PolygonShape*)object->m_Slots[0].m_Children[0].m_Pieces[0]->GetShape();
    // The fixture's piece must be mirrored along with the slot's shape, or the simulation would go
    // on with the old outline.
    EXPECT_FLOAT_EQ(piece->m_vertices[0].x, box->m_vertices[0].x);
    FlipV2D(object);
    EXPECT_FLOAT_EQ(circle->m_p.y, -2.0f);
    FlipV2D(object);
    FlipH2D(object);
    // Compared index by index, so the second pair of flips has to restore the vertex order too,
    // not just the outline.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(box->m_vertices[i].x, before.m_vertices[i].x);
        EXPECT_FLOAT_EQ(box->m_vertices[i].y, before.m_vertices[i].y);
        EXPECT_FLOAT_EQ(box->m_normals[i].x, before.m_normals[i].x);
    }
    EXPECT_FLOAT_EQ(circle->m_p.y, 2.0f);
}
