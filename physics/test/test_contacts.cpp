/*
 * Builds small 2D scenes, steps them and compares the reports a StepRecorder collected with values
 * worked out by hand. The first tests check the penetration distance of contact points, across
 * shapes and scales and against a plain Box2D world, and then the filter rule on its own. The rest
 * concern grids, whose cells are children of a shape slot with a filter each: filling, disabling
 * or replacing them must change the right fixtures and contacts and no others. For that the tests
 * look behind the handles, at the body's fixture list and the slots' child records. Reports pile
 * up in a recorder, so it is cleared before a later step is judged.
 */
#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "physics/box2d/contact.h"
#include "physics/physics_private.h"
#include "physics_test_util.h"

using namespace zvPhysics;

namespace
{
    enum Kind { CIRCLE, BOX };
    struct Body
    {
        Kind  kind;
        float size;   // radius or half extent
        float x, y;
    };
    // The distance is the expected overlap in game units, positive when the shapes penetrate, and
    // has to hold for each of the reported points.
    struct PenetrationCase
    {
        const char* name;
        Body        fixed;   // static
        Body        moving;  // dynamic
        float       distance;
        int         points;
    };
    // The distances are plain geometry. Circles: 1 + 1 - 1.5 = 0.5. Circle over a face: its lowest
    // point is at 0.25 and the face at 1, so 0.75. Centre inside: the centre is 0.2 below the
    // face, plus the radius 0.5, so 0.7. Corner: from (1, 1) to (1.3, 1.4) is 0.5, and radius 1
    // less 0.5 leaves 0.5. Boxes: 1 + 1 - 1.9 = 0.1, with two points because a face rests on a
    // face.
    const PenetrationCase kPenetrationCases[] = {
        { "circles 1.5 apart", { CIRCLE, 1, 0, 0 }, { CIRCLE, 1, 1.5f, 0 }, 0.5f, 1 },
        { "circle 0.25 outside a face", { BOX, 1, 0, 0 }, { CIRCLE, 1, 0, 1.25f }, 0.75f, 1 },
        { "circle centre inside", { BOX, 1, 0, 0 }, { CIRCLE, 0.5f, 0, 0.8f }, 0.7f, 1 },
        { "circle at a corner", { BOX, 1, 0, 0 }, { CIRCLE, 1, 1.3f, 1.4f }, 0.5f, 1 },
        { "boxes overlapping by 0.1", { BOX, 1, 0, 0 }, { BOX, 1, 0, 1.9f }, 0.1f, 2 },
    };

    // The same scene in a raw Box2D world: minus the world manifold's separation in PreSolve.
    struct RawListener : b2ContactListener
    {
        // Box2D calls this before the solver moves the bodies, so the separation belongs to the
        // pose the scene was built in. Point 0 is enough for two circles, which touch in one
        // point. A second call would overwrite the value, which is why the calls are counted.
        void PreSolve(b2Contact* contact, const b2Manifold*) override
        {
            b2WorldManifold manifold;
            contact->GetWorldManifold(&manifold);
            m_Separation = manifold.separations[0];
            ++m_Calls;
        }
        float m_Separation = 0.0f;
        int   m_Calls = 0;
    };

    b2Body* RawBody(b2World& world, const Body& b, b2BodyType type)
    {
        b2BodyDef def;
        def.type = type;
        def.position.Set(b.x, b.y);
        b2Body* body = world.CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = b.size;
        b2PolygonShape box;
        box.SetAsBox(b.size, b.size);
        // CreateFixture clones the shape, so the locals may go out of scope afterwards. The casts
        // give the conditional a common type, which pointers to two different derived classes
        // lack.
        body->CreateFixture(b.kind == CIRCLE ? (const b2Shape*)&circle : (const b2Shape*)&box, 1.0f);
        return body;
    }
}

TEST(Penetration, DistanceInEveryManifoldPointAtAnyScale)
{
    // The expected distances are the same at both scales, so a distance left in physics units
    // would come out halved at 0.5 and fail.
    for (float scale : { 1.0f, 0.5f })
    {
        for (const PenetrationCase& c : kPenetrationCases)
        {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            PhysicsWorld w(scale);
            // With no gravity the overlap is the one thing that can move the body.
            SetGravity2D(w.m_World, Vector3(0.0f));
            auto shape = [&](const Body& b) { return b.kind == CIRCLE ? w.Circle(b.size) : w.Box(b.size, b.size); };
            // The addresses of a and b serve as the owners' user data; their values are not read.
            int a = 1, b = 2;
            w.Object(shape(c.fixed), COLLISION_OBJECT_TYPE_STATIC, c.fixed.x, c.fixed.y, &a);
            w.Object(shape(c.moving), COLLISION_OBJECT_TYPE_DYNAMIC, c.moving.x, c.moving.y, &b);
            StepRecorder rec;
            StepWorld2D(w.m_World, rec.m_Context);
            ASSERT_EQ((int)rec.m_Contacts.size(), c.points);
            // The distance is that of the manifold before solving, so it still equals the overlap
            // of the starting pose although the step may have pushed the bodies apart.
            for (const ContactPoint& p : rec.m_Contacts)
                EXPECT_NEAR(p.m_Distance, c.distance, 1e-4f);
        }
    }
}

TEST(Penetration, CirclesMatchARawBox2DWorld)
{
    b2World raw(b2Vec2(0.0f, 0.0f));
    RawListener listener;
    raw.SetContactListener(&listener);
    raw.SetContinuousPhysics(false);   // as every engine world runs
    RawBody(raw, kPenetrationCases[0].fixed, b2_staticBody);
    RawBody(raw, kPenetrationCases[0].moving, b2_dynamicBody);
    // Step length and iteration counts match the engine's. The raw circle's mass, from density 1,
    // differs from the mass 1 the engine's circle is given, but the separation is taken before
    // solving, where mass plays no part.
    raw.Step(1.0f / 60.0f, 10, 10);
    ASSERT_EQ(listener.m_Calls, 1);

    PhysicsWorld w;
    SetGravity2D(w.m_World, Vector3(0.0f));
    int a = 1, b = 2;
    w.Object(w.Circle(1), COLLISION_OBJECT_TYPE_STATIC, 0, 0, &a);
    w.Object(w.Circle(1), COLLISION_OBJECT_TYPE_DYNAMIC, 1.5f, 0, &b);
    StepRecorder rec;
    StepWorld2D(w.m_World, rec.m_Context);
    ASSERT_EQ(rec.m_Contacts.size(), 1u);
    // Box2D's separation is negative for an overlap, here -0.5, and the engine reports a positive
    // distance, hence the sign. The next check ties both to the geometry, 2 - 1.5, so the two
    // worlds cannot agree on a wrong value.
    EXPECT_NEAR(rec.m_Contacts[0].m_Distance, -listener.m_Separation, 1e-6f);
    EXPECT_NEAR(rec.m_Contacts[0].m_Distance, 0.5f, 1e-6f);
}

TEST(ContactFilter, GroupAndCategoryRule)
{
    struct Case { int16_t group_a; uint16_t cat_a, mask_a; int16_t group_b; uint16_t cat_b, mask_b; bool collide; };
    // The first two rows set masks that would decide the other way, so they show that a shared
    // non-zero group overrides them. In the fourth, A's mask 2 admits B's category 2, but B's mask
    // 2 and A's category 1 have no bit in common, and one refusal is enough.
    const Case cases[] = {
        { 3, 1, 0, 3, 1, 0, true },        // same positive group: always
        { -3, 1, 0xffff, -3, 1, 0xffff, false },   // same negative group: never
        { 0, 1, 2, 0, 2, 1, true },        // each category in the other's mask
        { 0, 1, 2, 0, 2, 2, false },       // B's mask misses A
        { 2, 1, 2, 3, 2, 1, true },        // different groups fall back to the masks
    };
    for (const Case& c : cases)
    {
        b2Filter a, b;
        a.groupIndex = c.group_a;
        a.categoryBits = c.cat_a;
        a.maskBits = c.mask_a;
        b.groupIndex = c.group_b;
        b.categoryBits = c.cat_b;
        b.maskBits = c.mask_b;
        EXPECT_EQ(ShouldCollide(a, b), c.collide);
        // The answer must not depend on the order in which the two fixtures are passed.
        EXPECT_EQ(ShouldCollide(b, a), c.collide);
    }
}

namespace
{
    // A unit-square hull set and a static 1 x 2 grid under the origin's row.
    struct GridScene
    {
        // The grid has one row of two unit cells centred on the origin: column 0 covers x from -1
        // to 0, column 1 from 0 to 1, and both cover y from -0.5 to 0.5. Set, shape and object are
        // all recorded in w, which frees them.
        explicit GridScene(float scale = 1.0f) : w(scale)
        {
            const float v[] = { -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f };
            HullDesc hull = { 0, 4 };
            set = NewHullSet2D(w.m_Context, v, 4, &hull, 1);
            w.m_HullSets.push_back(set);
            grid_shape = NewGridShape2D(w.m_Context, set, Point3(0, 0, 0), 1, 1, 1, 2);
            w.m_Shapes.push_back(grid_shape);
            grid = w.Object(grid_shape, COLLISION_OBJECT_TYPE_STATIC, 0, 0, &grid_owner, 1, 0xffff);
            // A new grid has no filled cells, so each is given hull 0 here. The numbers after the
            // object are the shape's index in it, the row, the column and the hull.
            SetGridShapeHull(grid, 0, 0, 0, 0, HullFlags());
            SetGridShapeHull(grid, 0, 0, 1, 0, HullFlags());
        }
        PhysicsWorld       w;
        HHullSet2D         set;
        HCollisionShape2D  grid_shape;
        HCollisionObject2D grid;
        int                grid_owner = 0;
    };

    // In place of the scene's grid: one static object of `shapes` (identity rotations), owned by the
    // scene's grid owner.
    HCollisionObject2D ReplaceSceneObject(GridScene& s, HCollisionShape2D* shapes, Vector3* translations,
                                          uint32_t count)
    {
        std::vector<Quat> rotations(count, Quat::identity());
        CollisionObjectData data;
        data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
        data.m_Mass = 0.0f;
        data.m_Group = 1;
        data.m_Mask = 0xffff;
        data.m_UserData = &s.grid_owner;
        HCollisionObject2D object = NewCollisionObject2D(s.w.m_World, data, shapes, translations, rotations.data(), count);
        s.w.m_Objects.push_back(object);
        DeleteCollisionObject2D(s.w.m_World, s.grid);
        // The old grid has just been deleted, so it must leave the list or the destructor would
        // delete it again. From here on s.grid names a deleted object: use the returned handle,
        // and call this once per scene, since a second call would not find s.grid in the list.
        s.w.m_Objects.erase(std::find(s.w.m_Objects.begin(), s.w.m_Objects.end(), s.grid));
        return object;
    }

    // Boxes and filled square cells both count as e_polygon, so expected counts in the tests add
    // the object's box to its cells.
    int CountFixtures(HCollisionObject2D object, b2Shape::Type type)
    {
        int n = 0;
        for (b2Fixture* f = object->m_Body->GetFixtureList(); f; f = f->GetNext())
            n += f->GetType() == type;
        return n;
    }
}

TEST(GridContacts, PerChildFiltersReportEachCellsGroup)
{
    GridScene s;
    // The third argument is the child, which in this single-row grid is the column.
    SetCollisionObjectFilter(s.grid, 0, 0, 2, 0xffff);
    SetCollisionObjectFilter(s.grid, 0, 1, 4, 0xffff);
    uint16_t group, mask;
    GetCollisionObjectFilter(s.grid, 0, 1, &group, &mask);
    EXPECT_EQ(group, 4);
    int box_owner = 0;
    // The box covers x from -0.5 to 0.5 and so rests on both cells. Its underside is at 0.99 - 0.5
    // = 0.49 and the cells' top at 0.5, which gives the 0.01 overlap checked below.
    s.w.Object(s.w.Box(0.5f, 0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, 0.99f, &box_owner);
    StepRecorder rec;
    StepWorld2D(s.w.m_World, rec.m_Context);
    std::multiset<uint16_t> grid_groups;
    for (const StepRecorder::Collision& c : rec.m_Collisions)
    {
        EXPECT_TRUE((c.a == &s.grid_owner && c.b == &box_owner) || (c.b == &s.grid_owner && c.a == &box_owner));
        grid_groups.insert(c.a == &s.grid_owner ? c.group_a : c.group_b);
    }
    // A multiset, so a cell reported twice would fail the comparison as well as one not reported.
    EXPECT_EQ(grid_groups, (std::multiset<uint16_t>{ 2, 4 }));
    for (const ContactPoint& p : rec.m_Contacts)
        EXPECT_NEAR(p.m_Distance, 0.01f, 1e-4f);

    // A mask that leaves the box out removes that cell's contact.
    SetCollisionObjectFilter(s.grid, 0, 1, 4, 0xfffe);
    // The box is in group 1, the bit 0xfffe lacks, so cell 0 alone is left to report.
    rec.Clear();
    StepWorld2D(s.w.m_World, rec.m_Context);
    ASSERT_EQ(rec.m_Collisions.size(), 1u);
}

TEST(GridContacts, DisabledGridHasNoContactsAndReenablingRestoresThem)
{
    GridScene s;
    int box_owner = 0;
    HCollisionObject2D box = s.w.Object(s.w.Box(0.5f, 0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, 0.99f, &box_owner);
    StepRecorder rec;
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_EQ(rec.m_Collisions.size(), 2u);
    SetGridShapeEnable(s.grid, 0, 0);
    // Checked before any step: disabling must drop the contacts at once and not at the next
    // collision update.
    EXPECT_EQ(s.w.m_World->m_World.GetContactCount(), 0);
    rec.Clear();
    // Ten steps of 1/60 s at gravity -10 take the box down by about 0.15, from 0.99 to roughly
    // 0.84, hence the limit of 0.9 below.
    for (int i = 0; i < 10; ++i)
        StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_TRUE(rec.m_Collisions.empty());
    EXPECT_LT(GetWorldPosition2D(s.w.m_Context, box).y, 0.9f);   // falls through

    SetGridShapeEnable(s.grid, 0, 1);
    rec.Clear();
    // The box's underside is still above the cells' centre line and below their top, so the first
    // step must find a contact. The cells were not set again, so enabling has to bring back the
    // hulls they had.
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_FALSE(rec.m_Collisions.empty());
}

TEST(GridContacts, TwoGridsNeverPair)
{
    GridScene s;
    HCollisionShape2D other = NewGridShape2D(s.w.m_Context, s.set, Point3(0, 0, 0), 1, 1, 1, 2);
    s.w.m_Shapes.push_back(other);
    int other_owner = 0;
    // Lifted by 0.5, the moving grid's one filled cell covers y from 0 to 1 and overlaps the fixed
    // cell below it by half, so only the rule that grids do not pair keeps them apart.
    HCollisionObject2D moving = s.w.Object(other, COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, 0.5f, &other_owner);
    SetGridShapeHull(moving, 0, 0, 0, 0, HullFlags());
    StepRecorder rec;
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_TRUE(rec.m_Collisions.empty());
    // Stricter than the missing reports: Box2D must not even have created a contact for the pair.
    EXPECT_EQ(s.w.m_World->m_World.GetContactCount(), 0);
}

TEST(GridContacts, FillingACellWakesTheBodyOverIt)
{
    GridScene s;
    SetGravity2D(s.w.m_World, Vector3(0.0f));
    // With column 1 empty, the box, which covers x from 0.25 to 0.75, touches nothing and can come
    // to rest there without gravity.
    SetGridShapeHull(s.grid, 0, 0, 1, GridShape2D::EMPTY_CELL, HullFlags());
    int box_owner = 0;
    HCollisionObject2D box = s.w.Object(s.w.Box(0.25f, 0.25f), COLLISION_OBJECT_TYPE_DYNAMIC, 0.5f, 0.0f, &box_owner);
    StepRecorder rec;
    // Box2D puts a body to sleep after half a second at rest, about 30 steps, so 60 leave room.
    for (int i = 0; i < 60 && !IsSleeping2D(box); ++i)
        StepWorld2D(s.w.m_World, rec.m_Context);
    ASSERT_TRUE(IsSleeping2D(box));
    SetGridShapeHull(s.grid, 0, 0, 1, 0, HullFlags());
    // The wake must come from the filling itself, before a step. Box2D does not update contacts
    // between a sleeping body and a static one, so a box left asleep would not notice the new
    // cell.
    EXPECT_FALSE(IsSleeping2D(box));
    rec.Clear();
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_FALSE(rec.m_Collisions.empty());
}

// Disabling a grid drops its cells' fixtures only, wherever they lie in the body's fixture list: the
// box made after the grid (so ahead of its cells in the list) stays, and comes back unchanged.
TEST(GridContacts, DisablingAGridKeepsTheBodysOtherShapes)
{
    PhysicsWorld w;
    const float v[] = { -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f };
    HullDesc hull = { 0, 4 };
    HHullSet2D set = NewHullSet2D(w.m_Context, v, 4, &hull, 1);
    w.m_HullSets.push_back(set);
    HCollisionShape2D shapes[3] = { w.Box(0.25f, 0.25f), NewGridShape2D(w.m_Context, set, Point3(0, 0, 0), 1, 1, 4, 4),
                                    w.Circle(0.25f) };
    // Box and Circle have already recorded their shapes; the grid was made directly and is
    // recorded here.
    w.m_Shapes.push_back(shapes[1]);
    Vector3 translations[3] = { Vector3(10, 0, 0), Vector3(0, 0, 0), Vector3(-10, 0, 0) };
    Quat rotations[3] = { Quat::identity(), Quat::identity(), Quat::identity() };
    CollisionObjectData data;
    data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
    data.m_Mass = 0.0f;
    HCollisionObject2D object = NewCollisionObject2D(w.m_World, data, shapes, translations, rotations, 3);
    w.m_Objects.push_back(object);
    // A checkerboard fills 8 of the 16 cells, so the object has 1 + 8 polygons with its box.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            if ((r + c) % 2 == 0)
                SetGridShapeHull(object, 1, r, c, 0, HullFlags());
    auto count = [&](b2Shape::Type type) { return CountFixtures(object, type); };
    EXPECT_EQ(count(b2Shape::e_polygon), 1 + 8);
    SetGridShapeEnable(object, 1, 0);
    EXPECT_EQ(count(b2Shape::e_polygon), 1);
    EXPECT_EQ(count(b2Shape::e_circle), 1);
    // The 8 cells come back without being set again, so their hulls must outlast the disabling.
    SetGridShapeEnable(object, 1, 1);
    EXPECT_EQ(count(b2Shape::e_polygon), 1 + 8);
    EXPECT_EQ(count(b2Shape::e_circle), 1);
    // This hull value empties the cell. Cell (0, 0) was one of the filled ones, so 8 cells become
    // 7.
    SetGridShapeHull(object, 1, 0, 0, 0xffffffff, HullFlags());
    EXPECT_EQ(count(b2Shape::e_polygon), 1 + 7);
}

// Replacing a grid's shape leaves the object's other shapes, the grid's per-cell filters and the user
// data every fixture carries as they were, with the new grid empty until its cells are set again; then
// the cells report their own filters once more. Replacing the shape made first (last in the body's
// fixture list) keeps the grid's cells.
TEST(GridContacts, ReplacingAGridKeepsFiltersAndTheOtherShapes)
{
    GridScene s;
    HCollisionShape2D shapes[3] = { s.w.Box(0.25f, 0.25f), s.grid_shape, s.w.Circle(0.25f) };
    Vector3 translations[3] = { Vector3(10, 0, 0), Vector3(0, 0, 0), Vector3(-10, 0, 0) };
    HCollisionObject2D object = ReplaceSceneObject(s, shapes, translations, 3);
    SetGridShapeHull(object, 1, 0, 0, 0, HullFlags());
    SetGridShapeHull(object, 1, 0, 1, 0, HullFlags());
    SetCollisionObjectFilter(object, 1, 0, 2, 0xffff);
    SetCollisionObjectFilter(object, 1, 1, 4, 0xfffe);
    int box_owner = 0;
    // The box is in group 2, which cell 1's mask 0xfffe still admits; in the default group 1 it
    // would be refused and cell 1 would not report.
    s.w.Object(s.w.Box(0.5f, 0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, 0.99f, &box_owner, 2, 0xffff);

    auto count = [&](b2Shape::Type type) { return CountFixtures(object, type); };
    // Every fixture's user data is a child record of one of the object's current slots.
    auto user_data_is_current = [&]() {
        for (b2Fixture* f = object->m_Body->GetFixtureList(); f; f = f->GetNext())
        {
            FixtureData* d = GetFixtureData(f);
            bool found = false;
            for (uint32_t i = 0; i < object->m_SlotCount; ++i)
            {
                const ShapeSlot& slot = object->m_Slots[i];
                // The record must lie inside a slot's present child array and name that slot, so a
                // fixture still pointing into an array from before a replacement is caught.
                found |= d >= slot.m_Children && d < slot.m_Children + slot.m_ChildCount && d->m_Slot == &slot;
            }
            if (!found)
                return false;
        }
        return true;
    };
    auto grid_groups = [&](StepRecorder& rec) {
        std::multiset<uint16_t> groups;
        for (const StepRecorder::Collision& c : rec.m_Collisions)
            if (c.a == &s.grid_owner || c.b == &s.grid_owner)
                groups.insert(c.a == &s.grid_owner ? c.group_a : c.group_b);
        return groups;
    };
    StepRecorder rec;
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_EQ(grid_groups(rec), (std::multiset<uint16_t>{ 2, 4 }));

    HCollisionShape2D fresh = NewGridShape2D(s.w.m_Context, s.set, Point3(0, 0, 0), 1, 1, 1, 2);
    s.w.m_Shapes.push_back(fresh);
    // The old grid shape stays in m_Shapes and is freed by the scene like the new one.
    ReplaceShape2D(s.w.m_Context, s.grid_shape, fresh);
    // The object's own box is the one polygon left, because the new grid starts empty.
    EXPECT_EQ(count(b2Shape::e_polygon), 1);
    EXPECT_EQ(count(b2Shape::e_circle), 1);
    EXPECT_TRUE(user_data_is_current());
    uint16_t group = 0, mask = 0;
    // No cell has a fixture at this moment, so the filters must be kept with the child records and
    // not in the fixtures.
    GetCollisionObjectFilter(object, 1, 1, &group, &mask);
    EXPECT_EQ(group, 4);
    EXPECT_EQ(mask, 0xfffe);
    rec.Clear();
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_TRUE(grid_groups(rec).empty());

    SetGridShapeHull(object, 1, 0, 0, 0, HullFlags());
    SetGridShapeHull(object, 1, 0, 1, 0, HullFlags());
    // One box and two cells, filled again without setting their filters, so the step below must
    // find the groups 2 and 4 in the kept records.
    EXPECT_EQ(count(b2Shape::e_polygon), 3);
    EXPECT_TRUE(user_data_is_current());
    rec.Clear();
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_EQ(grid_groups(rec), (std::multiset<uint16_t>{ 2, 4 }));

    HCollisionShape2D bigger = s.w.Box(0.5f, 0.5f);
    // The replaced box sits at x = 10, far from the falling one, so neither the counts nor the
    // reported groups may change.
    ReplaceShape2D(s.w.m_Context, shapes[0], bigger);
    EXPECT_EQ(count(b2Shape::e_polygon), 3);
    EXPECT_EQ(count(b2Shape::e_circle), 1);
    EXPECT_TRUE(user_data_is_current());
    rec.Clear();
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_EQ(grid_groups(rec), (std::multiset<uint16_t>{ 2, 4 }));
}

// A grid whose cells lie behind another grid's in the body's fixture list (a tile map's first layer)
// is replaced or disabled without touching the other grid: its fixtures keep their records and
// filters, and the contacts of the box resting on it are the very same Box2D contacts.
TEST(GridContacts, ReplacingOrDisablingALowerLayerKeepsTheUpperOne)
{
    GridScene s;
    HCollisionShape2D layers[2] = { NewGridShape2D(s.w.m_Context, s.set, Point3(0, 0, 0), 1, 1, 1, 4),
                                    NewGridShape2D(s.w.m_Context, s.set, Point3(0, 0, 0), 1, 1, 1, 4) };
    s.w.m_Shapes.push_back(layers[0]);
    s.w.m_Shapes.push_back(layers[1]);
    // The layers are 20 apart, so the box near the origin touches layer 1 alone and layer 0 can be
    // changed without affecting its support.
    Vector3 translations[2] = { Vector3(-20, 0, 0), Vector3(0, 0, 0) };
    HCollisionObject2D object = ReplaceSceneObject(s, layers, translations, 2);
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t c = 0; c < 4; ++c)
        {
            SetGridShapeHull(object, l, 0, c, 0, HullFlags());
            // Each cell gets a bit of its own, 0 to 3 for layer 0 and 4 to 7 for layer 1, so a
            // reported group names one cell. Layer 1, column 2 has 1 << 6 = 64.
            SetCollisionObjectFilter(object, l, c, (uint16_t)(1u << (c + 4 * l)), 0xffff);
        }
    // Resting across the upper layer's two middle cells.
    int box_owner = 0;
    HCollisionObject2D box = s.w.Object(s.w.Box(0.5f, 0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, 0.99f, &box_owner);
    StepRecorder rec;
    StepWorld2D(s.w.m_World, rec.m_Context);

    // The upper layer's fixtures' records, and the box's Box2D contacts.
    auto upper = [&]() {
        // Collects the records' addresses, so the comparison shows whether the same records are
        // still in use but not the order of the fixtures.
        std::multiset<const FixtureData*> out;
        for (b2Fixture* f = object->m_Body->GetFixtureList(); f; f = f->GetNext())
            if (GetFixtureData(f)->m_Slot == &object->m_Slots[1])
                out.insert(GetFixtureData(f));
        return out;
    };
    auto contacts = [&]() {
        // Compares contacts by address: a contact dropped and made anew counts as a change even
        // where the step's reports would look the same.
        std::set<b2Contact*> out;
        for (b2ContactEdge* e = box->m_Body->GetContactList(); e; e = e->next)
            out.insert(e->contact);
        return out;
    };
    // Every record's pieces are live fixtures of the body that point back at it.
    auto records_match = [&]() {
        std::set<b2Fixture*> live;
        for (b2Fixture* f = object->m_Body->GetFixtureList(); f; f = f->GetNext())
            live.insert(f);
        size_t pieces = 0;
        for (uint32_t i = 0; i < object->m_SlotCount; ++i)
            for (uint32_t c = 0; c < object->m_Slots[i].m_ChildCount; ++c)
            {
                const FixtureData& d = object->m_Slots[i].m_Children[c];
                for (uint32_t p = 0; p < d.m_PieceCount; ++p)
                {
                    if (!live.count(d.m_Pieces[p]) || GetFixtureData(d.m_Pieces[p]) != &d)
                        return false;
                    ++pieces;
                }
            }
        // The loop proves that each recorded piece is live and points back; equal counts then
        // leave no live fixture without a record.
        return pieces == live.size();
    };
    auto groups = [&]() {
        std::multiset<uint16_t> out;
        for (const StepRecorder::Collision& c : rec.m_Collisions)
            out.insert(c.a == &s.grid_owner ? c.group_a : c.group_b);
        return out;
    };
    std::multiset<const FixtureData*> order = upper();
    ASSERT_EQ(order.size(), 4u);
    std::set<b2Contact*> before = contacts();
    ASSERT_FALSE(before.empty());
    // The box covers x from -0.5 to 0.5 and so rests on columns 1 and 2 of layer 1, whose bits are
    // 4 + 1 = 5 and 4 + 2 = 6.
    EXPECT_EQ(groups(), (std::multiset<uint16_t>{ 1u << 5, 1u << 6 }));

    HCollisionShape2D fresh = NewGridShape2D(s.w.m_Context, s.set, Point3(0, 0, 0), 1, 1, 1, 4);
    s.w.m_Shapes.push_back(fresh);
    ReplaceShape2D(s.w.m_Context, layers[0], fresh);
    // Compared before another step, so contacts lost by the replacement cannot be hidden by a
    // collision update that finds them again.
    EXPECT_EQ(upper(), order);
    EXPECT_EQ(contacts(), before);
    EXPECT_TRUE(records_match());
    for (uint32_t c = 0; c < 4; ++c)
    {
        uint16_t group = 0, mask = 0;
        GetCollisionObjectFilter(object, 1, c, &group, &mask);
        EXPECT_EQ(group, 1u << (c + 4));
        b2Fixture* f = object->m_Slots[1].m_Children[c].m_Pieces[0];
        // The filter is checked in both places it is held: the engine's record above and the
        // fixture, whose category bits Box2D's filter data carries.
        EXPECT_EQ(f->GetFilterData().categoryBits, 1u << (c + 4));
        EXPECT_EQ(object->m_Slots[0].m_Children[c].m_PieceCount, 0u);
    }
    rec.Clear();
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_EQ(groups(), (std::multiset<uint16_t>{ 1u << 5, 1u << 6 }));
    EXPECT_EQ(contacts(), before);

    // Filled again (so again behind the upper layer) and disabled.
    for (uint32_t c = 0; c < 4; ++c)
        SetGridShapeHull(object, 0, 0, c, 0, HullFlags());
    order = upper();
    SetGridShapeEnable(object, 0, 0);
    EXPECT_EQ(upper(), order);
    EXPECT_EQ(contacts(), before);
    // Disabling removes layer 0's fixtures, so its records must let go of their pieces; one still
    // listed would not be found among the live fixtures.
    EXPECT_TRUE(records_match());
    SetGridShapeEnable(object, 0, 1);
    EXPECT_TRUE(records_match());
    rec.Clear();
    StepWorld2D(s.w.m_World, rec.m_Context);
    EXPECT_EQ(groups(), (std::multiset<uint16_t>{ 1u << 5, 1u << 6 }));
}
