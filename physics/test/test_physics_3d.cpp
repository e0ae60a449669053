// 3D contexts, worlds, shapes and collision objects over real Bullet.
#include <math.h>

#include <gtest/gtest.h>

#include "physics/physics_3d_private.h"
#include "physics/test/physics_3d_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvPhysics;

// Each accepted context is deleted before the next case runs, because only one context at a time
// can hold the physics socket, as the next test shows.
TEST(Physics3DContext, ScaleRangeAndStoredValues)
{
    struct Case { float scale; bool accepted; };
    // Both bounds belong to the valid range, so 0.01 and 1.0 pass while 0.009 and 1.01 fail. NaN
    // needs its own case: it compares false with everything, so a check that only asked whether
    // the scale is too small or too large would let it through.
    const Case cases[] = { { 0.01f, true }, { 1.0f, true }, { 0.009f, false }, { 1.01f, false }, { NAN, false } };
    for (const Case& c : cases)
    {
        LogCapture log;
        NewContextParams params;
        params.m_Scale = c.scale;
        params.m_ContactImpulseLimit = 4.0f;
        HContext3D context = NewContext3D(params);
        EXPECT_EQ(context != 0, c.accepted) << c.scale;
        if (!context)
        {
            EXPECT_TRUE(log.Contains("Physics scale is outside the valid range 0.01 - 1.00.")) << c.scale;
            continue;
        }
        // The limit and gravity are kept in physics units, that is, multiplied by the scale. At
        // 0.01 the limit of 4 is stored as 0.04 and the default gravity of -10 as -0.1.
        EXPECT_FLOAT_EQ(context->m_ContactImpulseLimit, 4.0f * c.scale);
        EXPECT_FLOAT_EQ(context->m_Gravity.y(), -10.0f * c.scale);
        DeleteContext3D(context);
    }
}

// The context creates its message socket under a fixed name, so a second context has to fail as a
// whole instead of living on without a socket.
TEST(Physics3DContext, SocketIsOwnedOnce)
{
    HContext3D first = NewContext3D(NewContextParams());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(GetSocket3D(first), (zvMessage::HSocket)0);
    LogCapture log;
    // The refused call returns null and leaves nothing to free, so only the first context is
    // deleted at the end.
    EXPECT_EQ(NewContext3D(NewContextParams()), nullptr);
    EXPECT_TRUE(log.Contains("Could not create socket '@physics'."));
    DeleteContext3D(first);
}

// Gravity belongs to the context, not to a world: setting it through one world changes what its
// siblings report, and worlds made later start with it. The API speaks game units while Bullet
// holds the scaled value.
TEST(Physics3DWorld, GravityIsTheContexts)
{
    PhysicsWorld3D::Options options;
    options.m_Scale = 0.5f;
    PhysicsWorld3D p(options);
    HWorld3D second = NewWorld3D(p.m_Context, NewWorldParams());
    ASSERT_NE(second, nullptr);
    // With a scale of 0.5 the same gravity reads -10 through the API and -5 inside Bullet.
    Vector3 g = GetGravity3D(p.m_World);
    EXPECT_FLOAT_EQ(g.y, -10.0f);
    EXPECT_FLOAT_EQ(p.m_World->m_DynamicsWorld->getGravity().y(), -5.0f);

    // Set through the second world and read back through the first.
    SetGravity3D(second, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(GetGravity3D(p.m_World).z, 3.0f);
    // A world created after the change picks up the current gravity, not the default: x is 1 * 0.5
    // = 0.5 in Bullet.
    HWorld3D third = NewWorld3D(p.m_Context, NewWorldParams());
    ASSERT_NE(third, nullptr);
    EXPECT_FLOAT_EQ(third->m_DynamicsWorld->getGravity().x(), 0.5f);
    // The two extra worlds were made directly by this test, so it deletes them itself while their
    // context still exists.
    DeleteWorld3D(p.m_Context, third);
    DeleteWorld3D(p.m_Context, second);
}

// Covers the two ways a world is refused, bad bounds and a full context, and then the clean-up of
// a world that nobody deleted.
TEST(Physics3DWorld, RefusedWorlds)
{
    NewContextParams params;
    // With a single slot, the second valid world already meets the limit.
    params.m_WorldCount = 1;
    HContext3D context = NewContext3D(params);
    ASSERT_NE(context, nullptr);
    LogCapture log;
    NewWorldParams flat;
    // A box whose top equals its bottom has no volume, so equal bounds must be refused just like
    // inverted ones.
    flat.m_WorldMax.y = flat.m_WorldMin.y;
    EXPECT_EQ(NewWorld3D(context, flat), nullptr);
    NewWorldParams nan_bounds;
    nan_bounds.m_WorldMin.x = NAN;
    EXPECT_EQ(NewWorld3D(context, nan_bounds), nullptr);
    EXPECT_TRUE(log.Contains("are not a box, world could not be created."));

    // This succeeds only if the two refused attempts above did not use up the single slot.
    HWorld3D world = NewWorld3D(context, NewWorldParams());
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(NewWorld3D(context, NewWorldParams()), nullptr);
    EXPECT_TRUE(log.Contains("Physics world buffer full, world could not be created."));
    // A world left behind is freed with the context, objects and all.
    HCollisionShape3D sphere = NewSphereShape3D(context, 1.0f);
    CollisionObjectData data;
    EXPECT_NE(NewCollisionObject3D(world, data, &sphere, 1), nullptr);
    // The world still holds an object that uses the sphere. Deleting the context frees the world
    // and the object but not the shape, which the caller owns and deletes last, once nothing
    // refers to it.
    DeleteContext3D(context);
    EXPECT_TRUE(log.Contains("Deleting 1d 3d worlds since the context is deleted."));
    DeleteCollisionShape3D(sphere);
}

// Shape sizes are given in game units and reach Bullet multiplied by the scale, here 0.5. The
// casts to concrete Bullet types rely on each factory making exactly that kind of shape.
TEST(Physics3DShapes, ScaledIntoPhysicsUnits)
{
    PhysicsWorld3D::Options options;
    options.m_Scale = 0.5f;
    PhysicsWorld3D p(options);
    btSphereShape* sphere = (btSphereShape*)ToBtShape(p.Sphere(2.0f));
    EXPECT_FLOAT_EQ(sphere->getRadius(), 1.0f);
    // The arguments are half extents, so z = 6 becomes 3. Bullet stores a box shrunk by its
    // collision margin, and this getter adds the margin back, which is why it can be compared with
    // the plain scaled size.
    btBoxShape* box = (btBoxShape*)ToBtShape(p.Box(2.0f, 4.0f, 6.0f));
    EXPECT_FLOAT_EQ(box->getHalfExtentsWithMargin().z(), 3.0f);
    // Bullet measures capsule height between the centres of the two caps. A height of 4 scales to
    // 2, which is a half height of 1; the radius of 1 becomes 0.5.
    btCapsuleShape* capsule = (btCapsuleShape*)ToBtShape(p.Capsule(1.0f, 4.0f));
    EXPECT_FLOAT_EQ(capsule->getRadius(), 0.5f);
    EXPECT_FLOAT_EQ(capsule->getHalfHeight(), 1.0f);
    // The four points do not share a plane, which a hull needs to be accepted. The first has a
    // different value on each axis, so swapped coordinates would show.
    const float vertices[] = { 2.0f, 4.0f, 6.0f, -2.0f, 0.0f, 0.0f, 0.0f, -2.0f, 0.0f, 0.0f, 0.0f, -2.0f };
    btConvexHullShape* hull = (btConvexHullShape*)ToBtShape(p.Keep(NewConvexHullShape3D(p.m_Context, vertices, 4)));
    ASSERT_EQ(hull->getNumPoints(), 4);
    // The unscaled points leave out Bullet's local scaling, so finding halved values here proves
    // that the vertices themselves were scaled when the hull was built.
    EXPECT_FLOAT_EQ(hull->getUnscaledPoints()[0].x(), 1.0f);
    EXPECT_FLOAT_EQ(hull->getUnscaledPoints()[0].y(), 2.0f);
    EXPECT_FLOAT_EQ(hull->getUnscaledPoints()[0].z(), 3.0f);
}

// Passed as a single vertex. It is expected to fail for its value and not for its count, so the
// finite check has to come before the minimum count check.
static const float NAN_VERTEX[] = { NAN, 0.0f, 0.0f };
static const float ONE_VERTEX[] = { 1.0f, 1.0f, 1.0f };
static const float SEGMENT[] = { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f };
// Four corners in the plane z = 5: enough vertices for a hull, but no volume. The plane lies away
// from the origin, so flatness has to be found between the vertices and not from a coordinate
// being zero. The first three also serve as the triangle case.
static const float SQUARE[] = { 0.0f, 0.0f, 5.0f, 1.0f, 0.0f, 5.0f, 1.0f, 1.0f, 5.0f, 0.0f, 1.0f, 5.0f };
// Four distinct points on one diagonal, which span neither an area nor a volume.
static const float ON_A_LINE[] = { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 3.0f, 3.0f, 3.0f };
// The smallest input that encloses a volume: four points that do not share a plane.
static const float TETRAHEDRON[] = { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f };

// Runs every shape factory with sizes on the edge of what is valid. Each row names the result it
// wants, and refusal, null shape and log output must agree with each other.
TEST(Physics3DShapes, BadSizesAreRefused)
{
    PhysicsWorld3D p;
    HContext3D c = p.m_Context;
    // The factories are lambdas without captures, since only those convert to a plain function
    // pointer. That is why the context comes in as a parameter and the vertex arrays live at file
    // scope.
    struct Case { const char* what; HCollisionShape3D (*make)(HContext3D, ShapeResult*); ShapeResult want; };
    // Zero is judged per size: a capsule of height 0 is accepted because its two caps still form a
    // sphere, while a radius of 0 is refused. For hulls, a missing array or fewer than four finite
    // vertices is a count error, and four vertices without volume are a degenerate one.
    const Case cases[] = {
        { "sphere 0", [](HContext3D c, ShapeResult* r) { return NewSphereShape3D(c, 0.0f, r); }, SHAPE_RESULT_INVALID_SIZE },
        { "sphere -1", [](HContext3D c, ShapeResult* r) { return NewSphereShape3D(c, -1.0f, r); }, SHAPE_RESULT_INVALID_SIZE },
        { "sphere nan", [](HContext3D c, ShapeResult* r) { return NewSphereShape3D(c, NAN, r); }, SHAPE_RESULT_INVALID_SIZE },
        { "sphere inf", [](HContext3D c, ShapeResult* r) { return NewSphereShape3D(c, INFINITY, r); }, SHAPE_RESULT_INVALID_SIZE },
        { "box flat", [](HContext3D c, ShapeResult* r) { return NewBoxShape3D(c, Vector3(1.0f, 0.0f, 1.0f), r); }, SHAPE_RESULT_INVALID_SIZE },
        { "box nan", [](HContext3D c, ShapeResult* r) { return NewBoxShape3D(c, Vector3(1.0f, 1.0f, NAN), r); }, SHAPE_RESULT_INVALID_SIZE },
        { "capsule -h", [](HContext3D c, ShapeResult* r) { return NewCapsuleShape3D(c, 1.0f, -1.0f, r); }, SHAPE_RESULT_INVALID_SIZE },
        { "capsule r0", [](HContext3D c, ShapeResult* r) { return NewCapsuleShape3D(c, 0.0f, 1.0f, r); }, SHAPE_RESULT_INVALID_SIZE },
        { "hull empty", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, ONE_VERTEX, 0, r); }, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "hull null", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, 0, 3, r); }, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "hull nan", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, NAN_VERTEX, 1, r); }, SHAPE_RESULT_INVALID_SIZE },
        { "capsule h0", [](HContext3D c, ShapeResult* r) { return NewCapsuleShape3D(c, 1.0f, 0.0f, r); }, SHAPE_RESULT_OK },
        { "hull point", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, ONE_VERTEX, 1, r); }, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "hull segment", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, SEGMENT, 2, r); }, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "hull triangle", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, SQUARE, 3, r); }, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "hull square", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, SQUARE, 4, r); }, SHAPE_RESULT_DEGENERATE_AREA },
        { "hull on a line", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, ON_A_LINE, 4, r); }, SHAPE_RESULT_DEGENERATE_AREA },
        { "hull tetrahedron", [](HContext3D c, ShapeResult* r) { return NewConvexHullShape3D(c, TETRAHEDRON, 4, r); }, SHAPE_RESULT_OK },
    };
    for (const Case& k : cases)
    {
        LogCapture log;
        // Preset to a fixed value. The rows want different results, so a factory that left this
        // unwritten could not satisfy them all.
        ShapeResult result = (ShapeResult)1;
        HCollisionShape3D shape = k.make(c, &result);
        EXPECT_EQ(result, k.want) << k.what;
        EXPECT_EQ(shape != 0, k.want == SHAPE_RESULT_OK) << k.what;
        // An accepted shape must log nothing and a refused one must log something.
        EXPECT_EQ(log.Lines().empty(), k.want == SHAPE_RESULT_OK) << k.what;
        // Also reached with a null shape after each refusal, so deleting null has to do nothing.
        DeleteCollisionShape3D(shape);
    }
}

// Each row breaks one rule and keeps the others valid, so that the result it wants can only come
// from that rule. The order of the checks matters where a row could fail two of them.
TEST(Physics3DObjects, RefusedObjects)
{
    PhysicsWorld3D p;
    HCollisionShape3D sphere = p.Sphere(1.0f);
    // Differs from the row with a count of 0: here the array has one entry and the entry itself is
    // null.
    HCollisionShape3D null_shape = 0;
    Owner nan_owner(NAN, 0.0f, 0.0f);
    // All four components are finite, yet a quaternion of length zero cannot be normalized and
    // describes no rotation. It is refused with the same result as a NaN position.
    Owner zero_rotation;
    zero_rotation.m_Transform.SetRotation(Quat(0.0f, 0.0f, 0.0f, 0.0f));
    struct Case
    {
        const char* what; CollisionObjectType type; float mass; HCollisionShape3D* shapes; uint32_t count; Owner* owner;
        // Only a fragment of the log line, matched anywhere in the output, so values printed
        // around it do not matter.
        ObjectResult3D want; const char* line;
    };
    // The unknown type 7 carries a mass of 1, which the mass rule would refuse for anything not
    // dynamic, so the type has to be checked first. The zero rotation row uses a trigger with mass
    // 0, valid in every other way, so that creation gets as far as the transform.
    const Case cases[] = {
        { "no shape", COLLISION_OBJECT_TYPE_DYNAMIC, 1.0f, &sphere, 0, 0, OBJECT_RESULT_NO_SHAPE, "Collision objects must have a shape." },
        { "null shape", COLLISION_OBJECT_TYPE_DYNAMIC, 1.0f, &null_shape, 1, 0, OBJECT_RESULT_NO_SHAPE, "Collision objects must have a shape." },
        { "dynamic 0", COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, &sphere, 1, 0, OBJECT_RESULT_INVALID_MASS, "Collision objects can not be dynamic and have zero mass." },
        { "static 1", COLLISION_OBJECT_TYPE_STATIC, 1.0f, &sphere, 1, 0, OBJECT_RESULT_INVALID_MASS, "Only dynamic collision objects can have a positive mass." },
        { "trigger 1", COLLISION_OBJECT_TYPE_TRIGGER, 1.0f, &sphere, 1, 0, OBJECT_RESULT_INVALID_MASS, "Only dynamic collision objects can have a positive mass." },
        { "mass nan", COLLISION_OBJECT_TYPE_DYNAMIC, NAN, &sphere, 1, 0, OBJECT_RESULT_INVALID_MASS, "is not a valid mass." },
        { "mass -1", COLLISION_OBJECT_TYPE_DYNAMIC, -1.0f, &sphere, 1, 0, OBJECT_RESULT_INVALID_MASS, "is not a valid mass." },
        { "type 7", (CollisionObjectType)7, 1.0f, &sphere, 1, 0, OBJECT_RESULT_INVALID_TYPE, "is not a known type." },
        { "nan owner", COLLISION_OBJECT_TYPE_DYNAMIC, 1.0f, &sphere, 1, &nan_owner, OBJECT_RESULT_INVALID_TRANSFORM, "not finite" },
        { "zero rotation", COLLISION_OBJECT_TYPE_TRIGGER, 0.0f, &sphere, 1, &zero_rotation, OBJECT_RESULT_INVALID_TRANSFORM, "not finite" },
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        CollisionObjectData data;
        data.m_Type = c.type;
        data.m_Mass = c.mass;
        data.m_UserData = c.owner;
        // Starts as OK, which no row wants, so a refusal that forgets to write the result is
        // caught.
        ObjectResult3D result = OBJECT_RESULT_OK;
        EXPECT_EQ(NewCollisionObject3D(p.m_World, data, c.shapes, c.count, &result), nullptr) << c.what;
        EXPECT_EQ(result, c.want) << c.what;
        EXPECT_TRUE(log.Contains(c.line)) << c.what;
    }
    // A non-finite child transform.
    LogCapture log;
    CollisionObjectData data;
    // No owner is set this time, so the infinite y can only be found by checking the transforms
    // passed per child.
    Vector3 translation(0.0f, INFINITY, 0.0f);
    Quat rotation = Quat::identity();
    ObjectResult3D result = OBJECT_RESULT_OK;
    EXPECT_EQ(NewCollisionObject3D(p.m_World, data, &sphere, &translation, &rotation, 1, &result), nullptr);
    EXPECT_EQ(result, OBJECT_RESULT_INVALID_TRANSFORM);
    // None of the refusals may leave a half-made object registered in the world.
    EXPECT_EQ(p.m_World->m_Objects.Size(), 0u);
}

// Fills a world to its limit, checks that one more object is refused, then deletes and refills to
// see that the bookkeeping survives.
TEST(Physics3DObjects, BroadphaseCapacityIsEnforced)
{
    PhysicsWorld3D p;
    HCollisionShape3D sphere = p.Sphere(0.5f);
    // Sized once and never grown, because the objects keep pointers to these owners and a
    // reallocation would leave them dangling. The one extra owner is for the object that does not
    // fit.
    std::vector<Owner> owners(MAX_COLLISION_OBJECTS_3D + 1);
    for (uint32_t i = 0; i < MAX_COLLISION_OBJECTS_3D; ++i)
    {
        // Spread out on a grid so the step has no contacts to solve.
        owners[i].m_Transform.SetTranslation(Vector3((float)(i % 32) * 2.0f, 0.0f, (float)(i / 32) * 2.0f));
        // The grid has 32 columns two units apart: object 33 sits at x = 2, z = 2. Spheres of
        // radius 0.5 therefore keep a gap of one unit.
        p.Object(sphere, COLLISION_OBJECT_TYPE_STATIC, &owners[i]);
    }
    LogCapture log;
    CollisionObjectData data;
    data.m_UserData = &owners.back();
    ObjectResult3D result = OBJECT_RESULT_OK;
    EXPECT_EQ(NewCollisionObject3D(p.m_World, data, &sphere, 1, &result), nullptr);
    EXPECT_EQ(result, OBJECT_RESULT_WORLD_FULL);
    EXPECT_TRUE(log.Contains("Physics world holds 1024 collision objects"));

    // A completely full world must still step, and again after the refill below.
    StepRecorder recorder;
    p.Step(recorder);
    // Deleting one makes room for one; the moved object keeps a valid index.
    p.Delete(p.m_Objects[3]);
    // Succeeds only if the delete gave its place back and the refused attempt did not take one.
    HCollisionObject3D again = NewCollisionObject3D(p.m_World, data, &sphere, 1, &result);
    ASSERT_NE(again, nullptr);
    p.m_Objects.push_back(again);
    // A second delete and step run on the indices left behind by the first delete and the refill,
    // where a stale index would reach the wrong object.
    p.Delete(p.m_Objects[3]);
    p.Step(recorder);
}

// An owner with a scale gets private copies of its shapes, because scaling the shared ones would
// resize every other object that uses them. Triggers ignore the owner's scale and can go on
// sharing.
TEST(Physics3DObjects, OwnerScaleMakesOwnClones)
{
    PhysicsWorld3D p;
    HCollisionShape3D box = p.Box(1.0f, 1.0f, 1.0f);
    HCollisionShape3D sphere = p.Sphere(1.0f);
    // The box appears twice on purpose: children are counted per slot, not per distinct shape.
    HCollisionShape3D shapes[3] = { box, sphere, box };
    Owner owner;
    // Different factors per axis, to show that the object is still scaled uniformly: the checks
    // below find 2 on z as well as on x, not 4.
    owner.m_Transform.SetScale(Vector3(2.0f, 3.0f, 4.0f));
    CollisionObjectData data;
    data.m_UserData = &owner;
    data.m_Mass = 2.0f;
    HCollisionObject3D object = NewCollisionObject3D(p.m_World, data, shapes, 3);
    ASSERT_NE(object, nullptr);
    p.m_Objects.push_back(object);
    btCollisionShape* compound = object->m_CollisionObject->getCollisionShape();
    EXPECT_EQ(compound->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    EXPECT_FLOAT_EQ(compound->getLocalScaling().x(), 2.0f);
    EXPECT_FLOAT_EQ(compound->getLocalScaling().z(), 2.0f);

    // Room for one child only. The call fills what fits but returns the full count of 3, so a
    // caller can tell that its array was too small.
    HCollisionShape3D children[1] = {};
    EXPECT_EQ(GetCollisionShapes3D(object, children, 1), 3u);
    // The child is a clone with a handle of its own, and the two original shapes keep a scaling of
    // 1.
    EXPECT_NE(children[0], box);
    EXPECT_FLOAT_EQ(ToBtShape(box)->getLocalScaling().x(), 1.0f);
    EXPECT_FLOAT_EQ(ToBtShape(sphere)->getLocalScaling().x(), 1.0f);
    // The mass is taken as given and does not grow with the scale.
    EXPECT_FLOAT_EQ(GetMass3D(object), 2.0f);

    // A trigger of the same owner stays unscaled and shares the shapes.
    data.m_Type = COLLISION_OBJECT_TYPE_TRIGGER;
    // The mass must go back to zero, since only dynamic objects may have a positive one.
    data.m_Mass = 0.0f;
    HCollisionObject3D trigger = NewCollisionObject3D(p.m_World, data, shapes, 3);
    ASSERT_NE(trigger, nullptr);
    p.m_Objects.push_back(trigger);
    EXPECT_FLOAT_EQ(trigger->m_CollisionObject->getCollisionShape()->getLocalScaling().x(), 1.0f);
    // The original handles come back in creation order, with the repeated box in both its slots.
    HCollisionShape3D all[3] = {};
    EXPECT_EQ(GetCollisionShapes3D(trigger, all, 3), 3u);
    EXPECT_EQ(all[0], box);
    EXPECT_EQ(all[1], sphere);
    EXPECT_EQ(all[2], box);
}

// Runs the same setters and getters on all four object types. The three rigid body types react
// alike, while the trigger, a ghost object without velocity or damping, reads zero.
TEST(Physics3DObjects, MassAndTypes)
{
    PhysicsWorld3D p;
    HCollisionShape3D sphere = p.Sphere(1.0f);
    Owner owners[4];
    struct Case { CollisionObjectType type; float mass; };
    const Case cases[] = {
        { COLLISION_OBJECT_TYPE_DYNAMIC, 2.0f }, { COLLISION_OBJECT_TYPE_KINEMATIC, 0.0f },
        { COLLISION_OBJECT_TYPE_STATIC, 0.0f }, { COLLISION_OBJECT_TYPE_TRIGGER, 0.0f },
    };
    for (int i = 0; i < 4; ++i)
    {
        HCollisionObject3D object = p.Object(sphere, cases[i].type, &owners[i], 1, 0xffff, cases[i].mass);
        EXPECT_FLOAT_EQ(GetMass3D(object), cases[i].mass) << i;
        // Rigid body accessors give zero on ghosts and ignore sets.
        SetLinearVelocity3D(p.m_Context, object, Vector3(1.0f, 0.0f, 0.0f));
        // Static and kinematic bodies report the velocity that was set as well; the setter does
        // not filter by type.
        float expect_velocity = cases[i].type == COLLISION_OBJECT_TYPE_TRIGGER ? 0.0f : 1.0f;
        EXPECT_FLOAT_EQ(GetLinearVelocity3D(p.m_Context, object).x, expect_velocity) << i;
        SetLinearDamping3D(object, 0.25f);
        SetAngularDamping3D(object, 0.5f);
        float expect_damping = cases[i].type == COLLISION_OBJECT_TYPE_TRIGGER ? 0.0f : 0.25f;
        EXPECT_FLOAT_EQ(GetLinearDamping3D(object), expect_damping) << i;
        // Twice 0.25 is the 0.5 set above, and for the trigger twice zero stays zero.
        EXPECT_FLOAT_EQ(GetAngularDamping3D(object), expect_damping * 2.0f) << i;
        EXPECT_EQ(GetCollisionObjectUserData3D(object), &owners[i]);
    }
    // The user data can be changed after creation, even to an owner that another object already
    // uses.
    SetCollisionObjectUserData3D(p.m_Objects[0], &owners[3]);
    EXPECT_EQ(GetCollisionObjectUserData3D(p.m_Objects[0]), &owners[3]);
}

// Forces go in and come out in game units and add up on the body until a step. No step runs here,
// so the totals can be read back exactly.
TEST(Physics3DObjects, ForcesOnlyMoveDynamicBodies)
{
    PhysicsWorld3D::Options options;
    options.m_Scale = 0.5f;
    PhysicsWorld3D p(options);
    HCollisionShape3D sphere = p.Sphere(1.0f);
    Owner dynamic_owner(0.0f, 4.0f, 0.0f), static_owner(10.0f, 0.0f, 0.0f);
    HCollisionObject3D dynamic = p.Object(sphere, COLLISION_OBJECT_TYPE_DYNAMIC, &dynamic_owner);
    HCollisionObject3D fixed = p.Object(sphere, COLLISION_OBJECT_TYPE_STATIC, &static_owner);
    // The owner's y of 4 is held as 2 inside Bullet at this scale and converted back on the way
    // out.
    EXPECT_FLOAT_EQ(GetWorldPosition3D(p.m_Context, dynamic).y, 4.0f);
    // The point of attack is the body's own position, so the force has no lever arm and adds no
    // torque.
    ApplyForce3D(p.m_Context, dynamic, Vector3(6.0f, 0.0f, 0.0f), Point3(0.0f, 4.0f, 0.0f));
    ApplyForce3D(p.m_Context, fixed, Vector3(6.0f, 0.0f, 0.0f), Point3(10.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(GetTotalForce3D(p.m_Context, dynamic).x, 6.0f);
    EXPECT_FLOAT_EQ(GetTotalForce3D(p.m_Context, fixed).x, 0.0f);
    LogCapture log;
    // Adding NaN would turn the whole total into NaN, so the call has to be dropped before it
    // reaches Bullet. The 6 from before must remain.
    ApplyForce3D(p.m_Context, dynamic, Vector3(NAN, 0.0f, 0.0f), Point3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(GetTotalForce3D(p.m_Context, dynamic).x, 6.0f);
    EXPECT_TRUE(log.Contains("not finite"));
}

// Enabling an object again places it where its owner is now and at rest, instead of resuming the
// motion it had when it was disabled. The trigger is there because ghosts enter and leave a world
// by a different path than rigid bodies.
TEST(Physics3DObjects, DisableAndEnableRestsAtOwner)
{
    PhysicsWorld3D p;
    HCollisionShape3D sphere = p.Sphere(1.0f);
    Owner owner(0.0f, 10.0f, 0.0f);
    Owner ghost_owner(5.0f, 0.0f, 0.0f);
    HCollisionObject3D body = p.Object(sphere, COLLISION_OBJECT_TYPE_DYNAMIC, &owner);
    HCollisionObject3D ghost = p.Object(sphere, COLLISION_OBJECT_TYPE_TRIGGER, &ghost_owner);
    StepRecorder recorder;
    p.Step(recorder, 10);
    // Makes sure the body really is falling, so that the zero velocity at the end means it was
    // reset.
    EXPECT_LT(GetLinearVelocity3D(p.m_Context, body).y, -1.0f);

    SetEnabled3D(p.m_World, body, false);
    SetEnabled3D(p.m_World, ghost, false);
    EXPECT_FALSE(IsEnabled3D(body));
    EXPECT_FALSE(IsEnabled3D(ghost));
    // The world has to step normally while both objects are out of it.
    p.Step(recorder);
    // The owner moves while its body is disabled, so the old and the new position can be told
    // apart.
    owner.m_Transform.SetTranslation(Vector3(3.0f, 20.0f, 0.0f));
    SetEnabled3D(p.m_World, body, true);
    SetEnabled3D(p.m_World, body, true);   // already in: nothing happens
    SetEnabled3D(p.m_World, ghost, true);
    EXPECT_TRUE(IsEnabled3D(body));
    EXPECT_TRUE(IsEnabled3D(ghost));
    // Read without a step in between, so gravity has not acted yet and the values must equal the
    // owner's exactly.
    Point3 position = GetWorldPosition3D(p.m_Context, body);
    EXPECT_FLOAT_EQ(position.x, 3.0f);
    EXPECT_FLOAT_EQ(position.y, 20.0f);
    EXPECT_FLOAT_EQ(GetLinearVelocity3D(p.m_Context, body).y, 0.0f);
}

// Locking has to stop the present spin and also block later torque, and unlocking has to let
// torque work again.
TEST(Physics3DObjects, LockedRotationStopsSpin)
{
    PhysicsWorld3D p;
    Owner owner;
    HCollisionObject3D body = p.Object(p.Box(1.0f, 1.0f, 1.0f), COLLISION_OBJECT_TYPE_DYNAMIC, &owner);
    SetAngularVelocity3D(p.m_Context, body, Vector3(0.0f, 2.0f, 0.0f));
    EXPECT_FLOAT_EQ(GetAngularVelocity3D(p.m_Context, body).y, 2.0f);
    SetLockedRotation3D(body, true);
    EXPECT_FLOAT_EQ(GetAngularVelocity3D(p.m_Context, body).y, 0.0f);
    // The force acts one unit above the centre: (0, 1, 0) x (10, 0, 0) = (0, 0, -10), a torque
    // about negative z. While locked it must have no effect.
    ApplyForce3D(p.m_Context, body, Vector3(10.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
    StepRecorder recorder;
    p.Step(recorder, 5);
    EXPECT_FLOAT_EQ(GetAngularVelocity3D(p.m_Context, body).z, 0.0f);
    SetLockedRotation3D(body, false);
    ApplyForce3D(p.m_Context, body, Vector3(10.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
    p.Step(recorder);
    // The same push now turns the body, and its sign matches the torque worked out above.
    EXPECT_LT(GetAngularVelocity3D(p.m_Context, body).z, 0.0f);
}

// Replacing a shape acts on the whole context and must swap every slot that holds the old shape,
// while order and child transforms stay. Objects with scaled clones are left alone because they do
// not hold the old shape itself.
TEST(Physics3DObjects, ReplaceShapeKeepsEveryChild)
{
    PhysicsWorld3D p;
    HCollisionShape3D old_shape = p.Sphere(1.0f);
    HCollisionShape3D other = p.Box(1.0f, 1.0f, 1.0f);
    HCollisionShape3D new_shape = p.Sphere(2.0f);
    // The old shape sits in the first and last slot, so stopping at the first match would be
    // noticed.
    HCollisionShape3D shapes[3] = { old_shape, other, old_shape };
    Vector3 translations[3] = { Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f), Vector3(-1.0f, 0.0f, 0.0f) };
    Quat rotations[3] = { Quat::identity(), Quat::identity(), Quat::identity() };
    // The plain owner leads to an object that shares the shapes, the scaled one to an object with
    // its own clones.
    Owner owner, scaled;
    scaled.m_Transform.SetUniformScale(2.0f);
    CollisionObjectData data;
    data.m_UserData = &owner;
    HCollisionObject3D shared = NewCollisionObject3D(p.m_World, data, shapes, translations, rotations, 3);
    data.m_UserData = &scaled;
    HCollisionObject3D cloned = NewCollisionObject3D(p.m_World, data, shapes, translations, rotations, 3);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(cloned, nullptr);
    p.m_Objects.push_back(shared);
    p.m_Objects.push_back(cloned);
    HCollisionShape3D before[3];
    GetCollisionShapes3D(cloned, before, 3);

    ReplaceShape3D(p.m_Context, old_shape, new_shape);
    HCollisionShape3D after[3];
    ASSERT_EQ(GetCollisionShapes3D(shared, after, 3), 3u);
    EXPECT_EQ(after[0], new_shape);
    EXPECT_EQ(after[1], other);
    EXPECT_EQ(after[2], new_shape);
    btCompoundShape* compound = (btCompoundShape*)shared->m_CollisionObject->getCollisionShape();
    // Offsets of +1 and -1 show that each child kept its own place. Removing and adding children
    // would not do, since Bullet fills a removed slot with the last child.
    EXPECT_FLOAT_EQ(compound->getChildTransform(0).getOrigin().x(), 1.0f);
    EXPECT_FLOAT_EQ(compound->getChildTransform(2).getOrigin().x(), -1.0f);
    HCollisionShape3D kept[3];
    // The clones must be the very same handles as before the replacement.
    GetCollisionShapes3D(cloned, kept, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kept[i], before[i]) << i;
}
