/*
 * Drives the 2D physics API end to end and checks it against numbers worked out by hand or against
 * Box2D itself. Tests build a context, a world and a few objects, step the world, then compare
 * what the callbacks recorded with the state of the underlying Box2D bodies and joints. Objects
 * are told apart by the addresses of local ints passed as user data, so those ints must outlive
 * the steps that report them. A scale of 0.5 is used where unit conversion matters, since a missed
 * or doubled conversion then shows as a factor of two. A live context holds the "@physics" socket,
 * so a context has to be deleted before the next one can be made.
 */
#include <math.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "physics/physics_private.h"
#include "physics_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvPhysics;

// Checks the limits enforced on creation, and that lengths are multiplied by the scale when stored
// and divided by it when read back.
TEST(Context2D, ScaleRangeSocketAndStoredUnits)
{
    zvLib::SetDebugMode(true);
    {
        LogCapture log;
        NewContextParams params;
        // Just under the lower bound of 0.01, so the refusal comes from the range check.
        params.m_Scale = 0.009f;
        EXPECT_EQ(NewContext2D(params), nullptr);
        EXPECT_TRUE(log.Contains("Physics scale is outside the valid range 0.01 - 1.00."));
    }
    // Both ends of the range are inclusive. The context is deleted in each pass because a second
    // one would fail on the socket name and not on the scale.
    for (float scale : { 0.01f, 1.0f })
    {
        NewContextParams params;
        params.m_Scale = scale;
        HContext2D context = NewContext2D(params);
        ASSERT_NE(context, nullptr) << scale;
        DeleteContext2D(context);
    }
    NewContextParams params;
    params.m_Scale = 0.5f;
    params.m_ContactImpulseLimit = 4.0f;
    // Room for one world only, which is what makes the second NewWorld2D below fail.
    params.m_WorldCount = 1;
    HContext2D context = NewContext2D(params);
    ASSERT_NE(context, nullptr);
    EXPECT_NE(GetSocket2D(context), 0u);
    // The default gravity of -10 is held as -10 * 0.5 = -5, and the impulse limit of 4 as 2.
    // GetGravity2D further down undoes the scaling and gives -10 again.
    EXPECT_FLOAT_EQ(context->m_Gravity.y, -5.0f);
    EXPECT_FLOAT_EQ(context->m_ContactImpulseLimit, 2.0f);
    {
        LogCapture log;
        EXPECT_EQ(NewContext2D(NewContextParams()), nullptr);   // "@physics" is taken
        EXPECT_TRUE(log.Contains("Could not create socket '@physics'."));
    }
    HWorld2D world = NewWorld2D(context, NewWorldParams());
    ASSERT_NE(world, nullptr);
    EXPECT_FLOAT_EQ(GetGravity2D(world).y, -10.0f);
    {
        LogCapture log;
        EXPECT_EQ(NewWorld2D(context, NewWorldParams()), nullptr);
        EXPECT_TRUE(log.Contains("Physics world buffer full, world could not be created."));
    }
    // A context deleted with a live world (and object) frees both with a warning.
    HCollisionShape2D box = NewBoxShape2D(context, Vector3(1, 1, 0));
    // The returned handle is dropped on purpose: neither the object nor its world is deleted by
    // hand, so DeleteContext2D finds both still alive.
    NewCollisionObject2D(world, CollisionObjectData(), &box, 1);
    LogCapture log;
    DeleteContext2D(context);
    EXPECT_TRUE(log.Contains("Deleting 1d 2d worlds since the context is deleted."));
    // The shape is not freed along with the context, so its creator still deletes it, after the
    // object that was built from it has gone.
    DeleteCollisionShape2D(box);

    // A default request hits all sixteen groups. The ignored user data defaults to all bits set
    // and not to null, so "ignore nothing" stays distinct from an object whose user data is null.
    RayCastRequest request;
    EXPECT_EQ(request.m_Mask, 0xffff);
    EXPECT_EQ(request.m_UserId, 0u);
    EXPECT_EQ(request.m_IgnoredUserData, (void*)~(uintptr_t)0);
}

// Runs the same scene in a plain Box2D world and through the wrapper, and requires equal positions
// and angles at every step. Mass, friction, gravity, time step and iteration counts must agree on
// both sides, or the paths drift apart.
TEST(Step2D, DroppedBoxFollowsARawBox2DWorld)
{
    b2World raw(b2Vec2(0.0f, -10.0f));
    // Without continuous physics Box2D does no time-of-impact sub-steps, so the reference run is
    // plain discrete stepping.
    raw.SetContinuousPhysics(false);
    b2BodyDef ground_def;
    b2Body* ground = raw.CreateBody(&ground_def);
    b2PolygonShape ground_box;
    // SetAsBox takes half extents, so the top of the ground lies at y = 1.
    ground_box.SetAsBox(10.0f, 1.0f);
    b2FixtureDef ground_fixture;
    ground_fixture.shape = &ground_box;
    ground_fixture.friction = 0.5f;
    ground->CreateFixture(&ground_fixture);
    b2BodyDef box_def;
    box_def.type = b2_dynamicBody;
    box_def.position.Set(0.3f, 4.0f);
    box_def.angle = 0.2f;
    b2Body* raw_box = raw.CreateBody(&box_def);
    b2PolygonShape box_shape;
    box_shape.SetAsBox(0.5f, 0.5f);
    b2FixtureDef box_fixture;
    box_fixture.shape = &box_shape;
    // Half extents of 0.5 give an area of 1, so the density equals the wanted mass. The wrapper's
    // side relies on the CollisionObjectData defaults to match it.
    box_fixture.density = 1.0f / (1.0f * 1.0f);   // mass 1
    box_fixture.friction = 0.5f;
    raw_box->CreateFixture(&box_fixture);

    PhysicsWorld w;
    int ground_owner = 0, box_owner = 0;
    w.Object(w.Box(10.0f, 1.0f), COLLISION_OBJECT_TYPE_STATIC, 0, 0, &ground_owner);
    HCollisionShape2D shape = w.Box(0.5f, 0.5f);
    CollisionObjectData data;
    data.m_UserData = &box_owner;
    HCollisionObject2D box = NewCollisionObject2D(w.m_World, data, &shape, 1);
    w.m_Objects.push_back(box);
    // Placed directly on the Box2D body because the start needs a rotation. The scale is 1 here,
    // so game units and Box2D units are the same.
    box->m_Body->SetTransform(b2Vec2(0.3f, 4.0f), 0.2f);
    StepRecorder rec;
    for (int i = 0; i < 60; ++i)
    {
        raw.Step(1.0f / 60.0f, 10, 10);
        StepWorld2D(w.m_World, rec.m_Context);
        Point3 p = GetWorldPosition2D(w.m_Context, box);
        ASSERT_NEAR(p.x, raw_box->GetPosition().x, 1e-5f) << "step " << i;
        ASSERT_NEAR(p.y, raw_box->GetPosition().y, 1e-5f) << "step " << i;
        ASSERT_NEAR(box->m_Body->GetAngle(), raw_box->GetAngle(), 1e-5f) << "step " << i;
    }
    // Guards against a run that only compares free fall. Tilted by 0.2, the box reaches about 0.59
    // below its centre, so it falls about 2.41 units and lands after roughly 0.69 s, near step 42
    // of 60. The remaining steps compare contact solving.
    EXPECT_FALSE(rec.m_Contacts.empty());
}

namespace
{
    // The transform handed to any object that asks, whatever its user data. It is shared state, so
    // each case resets it before creating its object.
    zvTransform::Transform g_Owner;
    void GetOwner(void*, zvTransform::Transform& out) { out = g_Owner; }
}

// A kinematic body follows its owner's transform, but a change below the threshold is dropped, so
// the body neither moves nor wakes. Position and angle have separate thresholds, and the cases sit
// just on either side of each.
TEST(Step2D, KinematicBodiesSleepBelowTheMoveThresholds)
{
    struct Case { float dx; float angle; bool awake; };
    const Case cases[] = {
        { 0.001f, 0.0f, false },   // squared 1e-6 is below 5e-5
        { 0.01f, 0.0f, true },     // squared 1e-4 is above
        { 0.0f, 0.0001f, true },
        { 0.0f, 0.00005f, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.angle);
        zvLib::SetDebugMode(true);
        HContext2D context = NewContext2D(NewContextParams());
        NewWorldParams params;
        params.m_GetWorldTransformCallback = GetOwner;
        HWorld2D world = NewWorld2D(context, params);
        g_Owner.SetIdentity();
        HCollisionShape2D shape = NewBoxShape2D(context, Vector3(1, 1, 0));
        int owner = 0;
        CollisionObjectData data;
        data.m_UserData = &owner;
        data.m_Type = COLLISION_OBJECT_TYPE_KINEMATIC;
        data.m_Mass = 0.0f;
        HCollisionObject2D object = NewCollisionObject2D(world, data, &shape, 1);
        StepWorldContext step;
        step.m_DT = 1.0f / 60.0f;
        // One second of stepping, longer than the half second of stillness Box2D wants before it
        // puts a body to sleep.
        for (int i = 0; i < 60; ++i)
            StepWorld2D(world, step);
        ASSERT_TRUE(IsSleeping2D(object));   // a still owner lets the body sleep
        g_Owner.SetTranslation(Vector3(c.dx, 0, 0));
        g_Owner.SetRotation(Quat::rotationZ(c.angle));
        StepWorld2D(world, step);
        EXPECT_EQ(!IsSleeping2D(object), c.awake);
        // The cut-off lies between the two test distances: 0.01 must have been applied to the
        // body, while 0.001 must have left it at 0. The angle check below works the same way, with
        // 0.00007 between 0.00005 and 0.0001.
        EXPECT_EQ(GetWorldPosition2D(context, object).x > 0.0f, c.dx > 0.005f);
        EXPECT_EQ(object->m_Body->GetAngle() > 0.0f, c.angle > 0.00007f);
        DeleteCollisionObject2D(world, object);
        DeleteCollisionShape2D(shape);
        DeleteWorld2D(context, world);
        // Must happen in every pass, since the next case creates its own context and needs the
        // socket name to be free.
        DeleteContext2D(context);
    }
}

// Along the ray from x = -10 to 10 the boxes come in the order c, a, b, which differs from their
// creation order, so the results show sorting by distance. Each object has its own group bit so
// that masks can pick it out.
TEST(RayCast2D, FractionOrderGroupsAndMasks)
{
    PhysicsWorld w;
    SetGravity2D(w.m_World, Vector3(0.0f));
    int a = 0, b = 0, c = 0, sensor = 0;
    w.Object(w.Box(1, 1), COLLISION_OBJECT_TYPE_STATIC, 0, 0, &a, 1);
    w.Object(w.Box(1, 1), COLLISION_OBJECT_TYPE_STATIC, 5, 0, &b, 2);
    w.Object(w.Box(1, 1), COLLISION_OBJECT_TYPE_STATIC, -6, 0, &c, 4);
    w.Object(w.Box(3, 3), COLLISION_OBJECT_TYPE_TRIGGER, -10, 0, &sensor, 8);

    zvArray<RayCastResponse> results;
    RayCastRequest request;
    request.m_From = Point3(-10, 0, 0);
    request.m_To = Point3(10, 0, 0);
    // Only group 1 is wanted, so c is passed over although it stands in front of a.
    request.m_Mask = 1;
    RayCast2D(w.m_World, request, results);
    ASSERT_EQ(results.Size(), 1u);
    // The near face of a is at x = -1, 9 units along a ray of 20, hence 9 / 20 = 0.45. By the same
    // sum c lies at 0.15 and b at 0.7.
    EXPECT_NEAR(results[0].m_Fraction, 0.45f, 1e-5f);
    EXPECT_EQ(results[0].m_CollisionObjectUserData, &a);
    EXPECT_NEAR(results[0].m_Position.x, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(results[0].m_Normal.x, -1.0f);

    // Return-all: every non-sensor hit, sorted; the ray starts inside the sensor, which never stops it.
    request.m_Mask = 0xffff;
    request.m_ReturnAllResults = 1;
    // Emptied before the array is used again, so that the size checked afterwards counts the hits
    // of this request alone.
    results.SetSize(0);
    RayCast2D(w.m_World, request, results);
    ASSERT_EQ(results.Size(), 3u);
    EXPECT_EQ(results[0].m_CollisionObjectUserData, &c);
    EXPECT_EQ(results[1].m_CollisionObjectUserData, &a);
    EXPECT_EQ(results[2].m_CollisionObjectUserData, &b);
    EXPECT_EQ(results[2].m_CollisionObjectGroup, 2);
    EXPECT_LT(results[0].m_Fraction, results[1].m_Fraction);

    struct Case { uint16_t mask; void* ignored; void* want; };
    // Mask 2 sees only b. Mask 6 sees b and c, and c is nearer. With all groups but c ignored, a
    // is next in line. Mask 8 matches only the sensor, which gives no hit at all.
    const Case cases[] = { { 2, 0, &b }, { 6, 0, &c }, { 0xffff, &c, &a }, { 8, 0, 0 } };
    for (const Case& k : cases)
    {
        request.m_ReturnAllResults = 0;
        request.m_Mask = k.mask;
        // The request is reused, so a case without an ignored object has to put the all-ones value
        // back, or the previous case's choice would carry over.
        request.m_IgnoredUserData = k.ignored ? k.ignored : (void*)~(uintptr_t)0;
        results.SetSize(0);
        RayCast2D(w.m_World, request, results);
        if (k.want)
        {
            ASSERT_EQ(results.Size(), 1u) << k.mask;
            EXPECT_EQ(results[0].m_CollisionObjectUserData, k.want) << k.mask;
        }
        else
        {
            EXPECT_EQ(results.Size(), 0u);
        }
    }
}

// Queued rays are answered by callbacks during the next step, in the order they were requested.
// The queue is kept at two entries so that overflow, cancelling and reuse of the freed slot all
// show.
TEST(RayCast2D, QueuedRaysAnsweredInTheStepHitOrMissAndCancelled)
{
    PhysicsWorld w(1.0f, 2);
    int a = 0, requester = 0, gone = 0;
    w.Object(w.Box(1, 1), COLLISION_OBJECT_TYPE_STATIC, 0, 0, &a);
    RayCastRequest hit;
    hit.m_From = Point3(-10, 0, 0);
    hit.m_To = Point3(10, 0, 0);
    hit.m_UserData = &requester;
    hit.m_UserId = 1;
    RayCastRequest miss = hit;
    // Passes at y = 5, well above the box, whose top is at y = 1.
    miss.m_From = Point3(-10, 5, 0);
    miss.m_To = Point3(10, 5, 0);
    miss.m_UserId = 2;
    // Keeps the user id of the hit request and differs only in user data, which is what cancelling
    // goes by.
    RayCastRequest cancelled = hit;
    cancelled.m_UserData = &gone;
    {
        LogCapture log;
        RequestRayCast2D(w.m_World, cancelled);
        RequestRayCast2D(w.m_World, hit);
        RequestRayCast2D(w.m_World, miss);   // the queue holds two
        EXPECT_TRUE(log.Contains("Ray cast query buffer is full (2), ignoring request."));
        RayCastRequest zero;
        // The end points differ only in z, so in the 2D plane the ray has no length.
        zero.m_From = Point3(0, 0, 5);
        zero.m_To = Point3(0, 0, 9);
        // Cancelling comes first so that a slot is free: the refusal of the next request is then
        // due to its length, not to a full queue. That request takes up no slot, so the miss after
        // it still fits.
        CancelRayCasts2D(w.m_World, &gone);
        RequestRayCast2D(w.m_World, zero);
        EXPECT_TRUE(log.Contains("Ray had 0 length when ray casting, ignoring request."));
        RequestRayCast2D(w.m_World, miss);
    }
    StepRecorder rec;
    StepWorld2D(w.m_World, rec.m_Context);
    // Two answers for five requests: one was cancelled, one came while the queue was full and one
    // had no length. A miss is answered too, with m_Hit false.
    ASSERT_EQ(rec.m_Rays.size(), 2u);
    EXPECT_EQ(rec.m_RayRequests[0].m_UserId, 1u);
    EXPECT_TRUE(rec.m_Rays[0].m_Hit);
    EXPECT_EQ(rec.m_RayRequests[1].m_UserId, 2u);
    EXPECT_FALSE(rec.m_Rays[1].m_Hit);
    for (const RayCastRequest& r : rec.m_RayRequests)
        EXPECT_NE(r.m_UserData, &gone);
    rec.Clear();
    // The queue was used up by the step before, so nothing is answered twice.
    StepWorld2D(w.m_World, rec.m_Context);
    EXPECT_TRUE(rec.m_Rays.empty());
}

// The ball crosses the trigger completely. It touches from x = -1.5 to x = 1.5, which at 6 units
// per second takes about 30 of the 90 steps, so one enter and one exit must stand against many
// collision reports.
TEST(Triggers2D, EnterAndExitOnceEachWithCollisionsButNoContactPoints)
{
    PhysicsWorld w;
    SetGravity2D(w.m_World, Vector3(0.0f));
    int trigger = 0, ball = 0;
    w.Object(w.Box(1, 1), COLLISION_OBJECT_TYPE_TRIGGER, 0, 0, &trigger, 2);
    HCollisionObject2D body = w.Object(w.Circle(0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, -3, 0, &ball, 1);
    SetLinearVelocity2D(w.m_Context, body, Vector3(6, 0, 0));
    StepRecorder rec;
    size_t collisions = 0;
    for (int i = 0; i < 90; ++i)
    {
        StepWorld2D(w.m_World, rec.m_Context);
        collisions += rec.m_Collisions.size();
        // Collisions are counted and dropped after each step, while enters and exits pile up over
        // the whole run so that a repeated one would be noticed.
        rec.m_Collisions.clear();
    }
    ASSERT_EQ(rec.m_Enters.size(), 1u);
    ASSERT_EQ(rec.m_Exits.size(), 1u);
    EXPECT_GT(collisions, 0u);
    EXPECT_TRUE(rec.m_Contacts.empty());
    const TriggerEnter& enter = rec.m_Enters[0];
    // Which of the two objects is reported as A is not fixed, so both orders are accepted, but the
    // group must belong to the same side as the user data.
    EXPECT_TRUE((enter.m_UserDataA == &trigger && enter.m_GroupA == 2) || (enter.m_UserDataB == &trigger && enter.m_GroupB == 2));
    EXPECT_GT(GetWorldPosition2D(w.m_Context, body).x, 2.0f);   // a trigger never pushes
}

// The exit reports the user data an object has at that moment, not the pointer it had when the
// overlap began.
TEST(Triggers2D, ExitNamesTheUserDataSetSinceTheEnter)
{
    PhysicsWorld w;
    SetGravity2D(w.m_World, Vector3(0.0f));
    int trigger = 0, ball = 0, renamed = 0;
    w.Object(w.Box(1, 1), COLLISION_OBJECT_TYPE_TRIGGER, 0, 0, &trigger, 2);
    HCollisionObject2D body = w.Object(w.Circle(0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, 0, 0, &ball, 1);
    StepRecorder rec;
    StepWorld2D(w.m_World, rec.m_Context);
    ASSERT_EQ(rec.m_Enters.size(), 1u);
    SetCollisionObjectUserData2D(body, &renamed);
    // One unit per step at 60 steps per second. The ball has to travel 1.5 units to get clear of
    // the trigger, so the limit of ten steps below leaves ample room.
    SetLinearVelocity2D(w.m_Context, body, Vector3(60, 0, 0));
    for (int i = 0; i < 10 && rec.m_Exits.empty(); ++i)
        StepWorld2D(w.m_World, rec.m_Context);
    ASSERT_EQ(rec.m_Exits.size(), 1u);
    const TriggerExit& exit = rec.m_Exits[0];
    EXPECT_TRUE((exit.m_UserDataA == &renamed && exit.m_UserDataB == &trigger) ||
                (exit.m_UserDataB == &renamed && exit.m_UserDataA == &trigger));
}

TEST(Objects2D, UserDataReachesEveryReportAndReplacedShapesAreOwnCopies)
{
    PhysicsWorld w;
    int ground = 0, old_owner = 0, new_owner = 0;
    w.Object(w.Box(10, 1), COLLISION_OBJECT_TYPE_STATIC, 0, 0, &ground);
    HCollisionShape2D shape = w.Box(0.5f, 0.5f);
    // The bottom of the box is at 1.45 - 0.5 = 0.95, slightly inside the ground whose top is at 1,
    // so the very first step already reports contact.
    HCollisionObject2D box = w.Object(shape, COLLISION_OBJECT_TYPE_DYNAMIC, 0, 1.45f, &old_owner);
    SetCollisionObjectUserData2D(box, &new_owner);
    EXPECT_EQ(GetCollisionObjectUserData2D(box), &new_owner);
    StepRecorder rec;
    StepWorld2D(w.m_World, rec.m_Context);
    ASSERT_FALSE(rec.m_Collisions.empty());
    // There are only two objects, so each report involves the box. A report that still carried
    // old_owner would fail here.
    for (const StepRecorder::Collision& c : rec.m_Collisions)
        EXPECT_TRUE(c.a == &new_owner || c.b == &new_owner);
    for (const ContactPoint& p : rec.m_Contacts)
        EXPECT_TRUE(p.m_UserDataA == &new_owner || p.m_UserDataB == &new_owner);

    // The object gets its own copy of the replacement; the caller deletes both of its shapes and the
    // object frees its copy exactly once (the sanitizer checks it).
    HCollisionShape2D bigger = NewBoxShape2D(w.m_Context, Vector3(1, 1, 0));
    float mass = GetMass2D(box);
    // Takes the old shape and not an object; the box is affected because it was created from that
    // shape.
    ReplaceShape2D(w.m_Context, shape, bigger);
    HCollisionShape2D held;
    ASSERT_EQ(GetCollisionShapes2D(box, &held, 1), 1u);
    EXPECT_NE(held, bigger);
    // Box2D lays out box corners starting at the lower left, so index 2 is the upper right corner,
    // at x = 1 for the new half extent.
    EXPECT_FLOAT_EQ(((PolygonShape2D*)held)->m_vertices[2].x, 1.0f);
    // The area grows from 1 to 4 while the mass stays the same, so the replacement must not simply
    // keep the old density.
    EXPECT_NEAR(GetMass2D(box), mass, 1e-5f);
    // Deleted while the box is still in use: the step that follows works on the object's copy.
    DeleteCollisionShape2D(bigger);
    rec.Clear();
    StepWorld2D(w.m_World, rec.m_Context);
    EXPECT_FALSE(rec.m_Collisions.empty());
}

// Linear velocity and force contain a length and are converted, whereas angular velocity is the
// same number on both sides. With scale 0.5 a speed of 10 is stored as 5.
TEST(Objects2D, AccessorsConvertUnits)
{
    PhysicsWorld w(0.5f);
    int owner = 0;
    HCollisionObject2D box = w.Object(w.Box(1, 1), COLLISION_OBJECT_TYPE_DYNAMIC, 0, 0, &owner);
    SetLinearVelocity2D(w.m_Context, box, Vector3(10, 0, 0));
    EXPECT_FLOAT_EQ(box->m_Body->GetLinearVelocity().x, 5.0f);
    EXPECT_FLOAT_EQ(GetLinearVelocity2D(w.m_Context, box).x, 10.0f);
    SetAngularVelocity2D(w.m_Context, box, Vector3(0, 0, 2));
    EXPECT_FLOAT_EQ(GetAngularVelocity2D(w.m_Context, box).z, 2.0f);
    SetLockedRotation2D(box, true);
    // Locking the rotation also clears the spin the body already had.
    EXPECT_FLOAT_EQ(GetAngularVelocity2D(w.m_Context, box).z, 0.0f);
    ApplyForce2D(w.m_Context, box, Vector3(4, 0, 0), Point3(0, 0, 0));
    ApplyForce2D(w.m_Context, box, Vector3(2, 0, 0), Point3(0, 0, 0));
    // Forces add up until the next step, 4 + 2 = 6, and the step then resets the sum to zero.
    EXPECT_FLOAT_EQ(GetTotalForce2D(w.m_Context, box).x, 6.0f);
    // The temporary recorder lives until the end of the full statement, so it is still there
    // throughout the step.
    StepWorld2D(w.m_World, StepRecorder().m_Context);
    EXPECT_FLOAT_EQ(GetTotalForce2D(w.m_Context, box).x, 0.0f);
    SetEnabled2D(w.m_World, box, true);   // already on: nothing moves
    SetEnabled2D(w.m_World, box, false);
    EXPECT_FALSE(IsEnabled2D(box));
    SetEnabled2D(w.m_World, box, true);
    EXPECT_TRUE(IsEnabled2D(box));
    SetLinearDamping2D(box, 0.25f);
    EXPECT_FLOAT_EQ(GetLinearDamping2D(box), 0.25f);
}

namespace
{
    // A static anchor at the origin plus any number of round weights to hang on joints. The
    // weights share one user data pointer, so these tests identify them by handle and not by user
    // data.
    struct JointScene
    {
        explicit JointScene(float scale = 1.0f) : w(scale)
        {
            anchor = w.Object(w.Box(0.1f, 0.1f), COLLISION_OBJECT_TYPE_STATIC, 0, 0, &owner_a);
        }
        // Takes game units and multiplies by the scale itself, because SetTransform on the body
        // expects Box2D units: at scale 0.5, Weight(1, 0) puts the body at 0.5. The handle is also
        // entered in w.m_Objects, so a test that deletes a weight must erase it there too.
        HCollisionObject2D Weight(float x, float y)
        {
            CollisionObjectData data;
            data.m_UserData = &owner_b;
            HCollisionShape2D shape = w.Circle(0.1f);
            HCollisionObject2D o = NewCollisionObject2D(w.m_World, data, &shape, 1);
            w.m_Objects.push_back(o);
            o->m_Body->SetTransform(b2Vec2(x * w.m_Context->m_Scale, y * w.m_Context->m_Scale), 0.0f);
            return o;
        }
        PhysicsWorld       w;
        HCollisionObject2D anchor;
        int                owner_a = 0, owner_b = 0;
    };
}

// Pulled one unit past its rest length and let go, with no damping and no gravity, the weight
// swings about x = 2. It should cross upwards near 0.75 s and again near 1.75 s.
TEST(Joints2D, SpringOfOneHertzHasAPeriodOfOneSecond)
{
    JointScene s;
    SetGravity2D(s.w.m_World, Vector3(0.0f));
    HCollisionObject2D weight = s.Weight(3.0f, 0.0f);
    ConnectJointParams params;
    params.m_SpringJointParams.m_Length = 2.0f;
    params.m_SpringJointParams.m_FrequencyHz = 1.0f;
    params.m_SpringJointParams.m_DampingRatio = 0.0f;
    ASSERT_NE(CreateJoint2D(s.w.m_World, s.anchor, Point3(0, 0, 0), weight, Point3(0, 0, 0), JOINT_TYPE_SPRING, params), nullptr);
    // Time between the first two upward crossings of the rest length.
    StepRecorder rec;
    // Crossings are timed to a whole step, about 0.004 s, which is small against the tolerance of
    // 0.05 s.
    const float dt = 1.0f / 240.0f;
    rec.m_Context.m_DT = dt;
    float prev = GetWorldPosition2D(s.w.m_Context, weight).x - 2.0f;
    std::vector<float> crossings;
    for (int i = 1; i < 240 * 3 && crossings.size() < 2; ++i)
    {
        StepWorld2D(s.w.m_World, rec.m_Context);
        float d = GetWorldPosition2D(s.w.m_Context, weight).x - 2.0f;
        // Only upward crossings count; taking both directions would measure half a period. If
        // there are fewer than two, the assert after the loop stops the test before the vector is
        // indexed.
        if (prev < 0.0f && d >= 0.0f)
            crossings.push_back(i * dt);
        prev = d;
    }
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_NEAR(crossings[1] - crossings[0], 1.0f, 0.05f);
}

// Hangs one weight on each of three joint types and lets gravity pull them for 240 steps, so that
// each ends up against its limit. The limits are then checked from the positions and read back
// through the API.
TEST(Joints2D, LimitsHoldAndParametersRoundTripInGameUnits)
{
    JointScene s(0.5f);
    HCollisionObject2D rope_end = s.Weight(0.0f, -1.0f);
    ConnectJointParams rope;
    // This joint type limits only the greatest distance, so it acts as a rope: the weight starts
    // at 1 and falls freely until it is 3 away.
    rope.m_FixedJointParams.m_MaxLength = 3.0f;
    HJoint fixed = CreateJoint2D(s.w.m_World, s.anchor, Point3(0, 0, 0), rope_end, Point3(0, 0, 0), JOINT_TYPE_FIXED, rope);

    HCollisionObject2D hinged = s.Weight(1.0f, 0.0f);
    ConnectJointParams hinge;
    hinge.m_HingeJointParams.m_EnableLimit = true;
    hinge.m_HingeJointParams.m_LowerAngle = -0.25f;
    hinge.m_HingeJointParams.m_UpperAngle = 0.25f;
    hinge.m_HingeJointParams.m_MaxMotorTorque = 100.0f;
    // The weight at x = 1 is joined at its local x = -1, so the pivot falls on the origin. Gravity
    // then turns it towards negative angles and against the lower limit.
    HJoint revolute = CreateJoint2D(s.w.m_World, s.anchor, Point3(0, 0, 0), hinged, Point3(-1, 0, 0), JOINT_TYPE_HINGE, hinge);

    HCollisionObject2D slider_body = s.Weight(5.0f, 0.0f);
    ConnectJointParams slider;
    // The slide axis points along y, so the weight falls down it. 20 units at 10 units per second
    // squared take 2 s, half of the time simulated.
    slider.m_SliderJointParams.m_LocalAxisA[1] = 1.0f;
    slider.m_SliderJointParams.m_EnableLimit = true;
    slider.m_SliderJointParams.m_LowerTranslation = -20.0f;
    slider.m_SliderJointParams.m_UpperTranslation = 20.0f;
    HJoint prismatic = CreateJoint2D(s.w.m_World, s.anchor, Point3(5, 0, 0), slider_body, Point3(0, 0, 0), JOINT_TYPE_SLIDER, slider);
    ASSERT_TRUE(fixed && revolute && prismatic);
    EXPECT_NEAR(((b2PrismaticJoint*)prismatic->m_Joint)->GetLowerLimit(), -10.0f, 1e-5f);

    StepRecorder rec;
    for (int i = 0; i < 240; ++i)
        StepWorld2D(s.w.m_World, rec.m_Context);
    Point3 rope_pos = GetWorldPosition2D(s.w.m_Context, rope_end);
    EXPECT_LT(sqrtf(rope_pos.x * rope_pos.x + rope_pos.y * rope_pos.y), 3.0f + 0.05f);
    EXPECT_GT(-rope_pos.y, 2.9f);   // fell to the end of the rope
    ConnectJointParams out;
    ASSERT_TRUE(GetJointParams2D(s.w.m_World, revolute, JOINT_TYPE_HINGE, out));
    EXPECT_GE(out.m_HingeJointParams.m_JointAngle, -0.25f - b2_angularSlop);   // a free hinge would hang at -pi/2
    EXPECT_NEAR(out.m_HingeJointParams.m_MaxMotorTorque, 100.0f, 1e-3f);
    ASSERT_TRUE(GetJointParams2D(s.w.m_World, prismatic, JOINT_TYPE_SLIDER, out));
    EXPECT_NEAR(out.m_SliderJointParams.m_LowerTranslation, -20.0f, 1e-4f);
    EXPECT_GE(out.m_SliderJointParams.m_JointTranslation, -20.0f - 0.05f);
    EXPECT_NEAR(GetWorldPosition2D(s.w.m_Context, slider_body).y, -20.0f, 0.1f);
    ASSERT_TRUE(GetJointParams2D(s.w.m_World, fixed, JOINT_TYPE_FIXED, out));
    EXPECT_NEAR(out.m_FixedJointParams.m_MaxLength, 3.0f, 1e-5f);

    Vector3 force;
    // The 60 is the inverse of the time step, which Box2D needs to turn the solver's impulse into
    // a force. The game force is the Box2D force divided by 0.5, hence the factor 2 below.
    EXPECT_TRUE(GetJointReactionForce2D(s.w.m_World, fixed, force, 60.0f));
    b2Vec2 raw = fixed->m_Joint->GetReactionForce(60.0f);
    EXPECT_FLOAT_EQ(force.y, raw.y * 2.0f);

    // A spring at scale 0.5: Box2D holds half the length, the game reads it back whole.
    ConnectJointParams spring;
    spring.m_SpringJointParams.m_Length = 10.0f;
    spring.m_SpringJointParams.m_FrequencyHz = 2.0f;
    spring.m_SpringJointParams.m_DampingRatio = 0.5f;
    HJoint j = CreateJoint2D(s.w.m_World, s.anchor, Point3(0, 0, 0), slider_body, Point3(0, 0, 0), JOINT_TYPE_SPRING, spring);
    EXPECT_NEAR(((b2DistanceJoint*)j->m_Joint)->GetLength(), 5.0f, 1e-5f);
    ASSERT_TRUE(GetJointParams2D(s.w.m_World, j, JOINT_TYPE_SPRING, out));
    EXPECT_NEAR(out.m_SpringJointParams.m_Length, 10.0f, 1e-5f);
    EXPECT_FLOAT_EQ(out.m_SpringJointParams.m_FrequencyHz, 2.0f);
    EXPECT_FLOAT_EQ(out.m_SpringJointParams.m_DampingRatio, 0.5f);
    spring.m_SpringJointParams.m_Length = 4.0f;
    EXPECT_TRUE(SetJointParams2D(s.w.m_World, j, JOINT_TYPE_SPRING, spring));
    EXPECT_NEAR(((b2DistanceJoint*)j->m_Joint)->GetLength(), 2.0f, 1e-5f);
    DeleteJoint2D(s.w.m_World, j);

    // A type value that names no joint is refused by all three calls, even when the joint handed
    // to them is alive.
    EXPECT_EQ(CreateJoint2D(s.w.m_World, s.anchor, Point3(0, 0, 0), slider_body, Point3(0, 0, 0), (JointType)4, spring), nullptr);
    EXPECT_FALSE(SetJointParams2D(s.w.m_World, fixed, (JointType)4, spring));
    EXPECT_FALSE(GetJointParams2D(s.w.m_World, fixed, (JointType)4, out));

    // Deleting a body removes its joints.
    int joints = s.w.m_World->m_World.GetJointCount();
    DeleteCollisionObject2D(s.w.m_World, rope_end);
    s.w.m_Objects.erase(std::find(s.w.m_Objects.begin(), s.w.m_Objects.end(), rope_end));
    EXPECT_EQ(s.w.m_World->m_World.GetJointCount(), joints - 1);
}

// Follows two joint handles through their bodies being replaced and finally deleted. A handle
// keeps its identity when the Box2D joint beneath it changes or disappears, and stays allocated
// until DeleteJoint2D.
TEST(Joints2D, HandlesOutliveTheirBodiesAndMoveToRebuiltObjects)
{
    JointScene s(0.5f);
    HCollisionObject2D weight = s.Weight(2.0f, 0.0f);
    HCollisionObject2D other = s.Weight(4.0f, 0.0f);
    ConnectJointParams hinge;
    hinge.m_CollideConnected = true;
    hinge.m_HingeJointParams.m_EnableLimit = true;
    // The limits differ in size, so swapped or negated ones would show up after the move.
    hinge.m_HingeJointParams.m_LowerAngle = -0.5f;
    hinge.m_HingeJointParams.m_UpperAngle = 0.25f;
    hinge.m_HingeJointParams.m_MaxMotorTorque = 40.0f;
    HJoint to_weight = CreateJoint2D(s.w.m_World, s.anchor, Point3(1, 0, 0), weight, Point3(-1, 0, 0), JOINT_TYPE_HINGE,
                                     hinge);
    ConnectJointParams spring;
    spring.m_SpringJointParams.m_Length = 2.0f;
    spring.m_SpringJointParams.m_FrequencyHz = 3.0f;
    spring.m_SpringJointParams.m_DampingRatio = 0.25f;
    HJoint from_weight = CreateJoint2D(s.w.m_World, weight, Point3(0, 0, 0), other, Point3(0, 0, 0), JOINT_TYPE_SPRING,
                                       spring);
    ASSERT_TRUE(to_weight && from_weight);

    // The weight is rebuilt as a new object: both joints follow it, whichever end it was.
    HCollisionObject2D rebuilt = s.Weight(2.0f, 0.0f);
    // Has to come before the old weight is deleted, because deleting an object takes the joints
    // still attached to it out of the world.
    MoveJoints2D(s.w.m_World, weight, rebuilt);
    DeleteCollisionObject2D(s.w.m_World, weight);
    s.w.m_Objects.erase(std::find(s.w.m_Objects.begin(), s.w.m_Objects.end(), weight));
    EXPECT_EQ(s.w.m_World->m_World.GetJointCount(), 2);
    ASSERT_TRUE(IsJointConnected2D(to_weight) && IsJointConnected2D(from_weight));
    // The weight was body B of the hinge and body A of the spring, so both ends of a joint are
    // covered, and the end that was not moved must stay as it was.
    EXPECT_EQ(to_weight->m_Joint->GetBodyB(), rebuilt->m_Body);
    EXPECT_EQ(from_weight->m_Joint->GetBodyA(), rebuilt->m_Body);
    EXPECT_EQ(from_weight->m_Joint->GetBodyB(), other->m_Body);
    ConnectJointParams out;
    ASSERT_TRUE(GetJointParams2D(s.w.m_World, to_weight, JOINT_TYPE_HINGE, out));
    EXPECT_TRUE(out.m_CollideConnected);
    EXPECT_FLOAT_EQ(out.m_HingeJointParams.m_LowerAngle, -0.5f);
    EXPECT_FLOAT_EQ(out.m_HingeJointParams.m_UpperAngle, 0.25f);
    EXPECT_NEAR(out.m_HingeJointParams.m_MaxMotorTorque, 40.0f, 1e-4f);
    // Anchors are kept too: the local x of -1 in game units is -0.5 in Box2D at this scale.
    EXPECT_NEAR(((b2RevoluteJoint*)to_weight->m_Joint)->GetLocalAnchorB().x, -0.5f, 1e-6f);
    ASSERT_TRUE(GetJointParams2D(s.w.m_World, from_weight, JOINT_TYPE_SPRING, out));
    EXPECT_NEAR(out.m_SpringJointParams.m_Length, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(out.m_SpringJointParams.m_FrequencyHz, 3.0f);
    EXPECT_FLOAT_EQ(out.m_SpringJointParams.m_DampingRatio, 0.25f);

    // Its body goes for good: the handles stay, come apart, and are freed by DeleteJoint2D.
    DeleteCollisionObject2D(s.w.m_World, rebuilt);
    s.w.m_Objects.erase(std::find(s.w.m_Objects.begin(), s.w.m_Objects.end(), rebuilt));
    EXPECT_EQ(s.w.m_World->m_World.GetJointCount(), 0);
    // From here the handles have no joint beneath them, and reading, writing and asking for
    // reactions must all return false without touching the results.
    EXPECT_FALSE(IsJointConnected2D(to_weight));
    EXPECT_FALSE(GetJointParams2D(s.w.m_World, to_weight, JOINT_TYPE_HINGE, out));
    EXPECT_FALSE(SetJointParams2D(s.w.m_World, to_weight, JOINT_TYPE_HINGE, hinge));
    Vector3 force;
    float torque;
    EXPECT_FALSE(GetJointReactionForce2D(s.w.m_World, from_weight, force, 60.0f));
    EXPECT_FALSE(GetJointReactionTorque2D(s.w.m_World, from_weight, torque, 60.0f));
    DeleteJoint2D(s.w.m_World, to_weight);
    DeleteJoint2D(s.w.m_World, from_weight);
    // Steps once more after the handles are freed, to show the world no longer refers to them.
    StepWorld2D(s.w.m_World, StepRecorder().m_Context);
}

namespace
{
    // Collects what the debug drawing sends out. The points are copied within each call, so
    // nothing depends on the caller's buffer afterwards.
    struct DrawRecorder
    {
        struct Call { std::vector<Point3> points; Vector4 color; };
        std::vector<Call> m_Lines, m_Triangles;
        static void Lines(const Point3* p, uint32_t n, const Vector4& c, void* self)
        {
            ((DrawRecorder*)self)->m_Lines.push_back({ std::vector<Point3>(p, p + n), c });
        }
        static void Triangles(const Point3* p, uint32_t n, const Vector4& c, void* self)
        {
            ((DrawRecorder*)self)->m_Triangles.push_back({ std::vector<Point3>(p, p + n), c });
        }
        // Hands out a pointer to this recorder as user data, so the recorder must stay in place
        // for as long as drawing can happen.
        DebugCallbacks Callbacks()
        {
            DebugCallbacks callbacks;
            callbacks.m_DrawLines = Lines;
            callbacks.m_DrawTriangles = Triangles;
            callbacks.m_UserData = this;
            return callbacks;
        }
    };
}

TEST(DebugDraw2D, GridCellsFillAndOutlineRegionsContactsDrawArrows)
{
    struct Case { uint16_t category_0; uint32_t fills; uint32_t edges; };
    // Only the first cell's category changes. With 1 it matches the rest, and the 2 x 2 block has
    // an outline of 8 cell edges. With 2 it forms a region of its own: 4 edges plus 8 for the L of
    // the other three makes 12. With 0 it is not drawn, leaving 3 fills and the 8 edges of the L.
    const Case cases[] = { { 1, 4, 8 }, { 2, 4, 12 }, { 0, 3, 8 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.category_0);
        PhysicsWorld w;
        DrawRecorder draw;
        DebugCallbacks callbacks = draw.Callbacks();
        callbacks.m_Alpha = 0.9f;
        SetDebugCallbacks2D(w.m_Context, callbacks);
        const float v[] = { -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f };
        HullDesc hull = { 0, 4 };
        HHullSet2D set = NewHullSet2D(w.m_Context, v, 4, &hull, 1);
        w.m_HullSets.push_back(set);
        HCollisionShape2D shape = NewGridShape2D(w.m_Context, set, Point3(0, 0, 0), 1, 1, 2, 2);
        w.m_Shapes.push_back(shape);
        int owner = 0;
        HCollisionObject2D grid = w.Object(shape, COLLISION_OBJECT_TYPE_STATIC, 0, 0, &owner);
        // Visits the cells as (0,0), (0,1), (1,0), (1,1) and gives all of them the single hull, a
        // unit square that fills its cell.
        for (uint32_t i = 0; i < 4; ++i)
            SetGridShapeHull(grid, 0, i / 2, i % 2, 0, HullFlags());
        SetCollisionObjectFilter(grid, 0, 0, c.category_0, 0xffff);
        SetDrawDebug2D(w.m_World, true);
        StepWorld2D(w.m_World, StepRecorder().m_Context);
        EXPECT_EQ(draw.m_Triangles.size(), c.fills);
        EXPECT_EQ(draw.m_Lines.size(), c.edges);
        for (const DrawRecorder::Call& call : draw.m_Lines)
        {
            ASSERT_EQ(call.points.size(), 2u);
            EXPECT_FLOAT_EQ(call.color.w, 0.9f);
        }
    }

    // A box resting on a box, on an 8-gon and on a 16-gon that Box2D holds as three pieces meeting under
    // the box: one arrow (shaft and head) per contact point of the one manifold, along the normal.
    struct Ground { uint32_t vertices; float top; };
    // The top of a regular polygon with a flat top lies at radius times cos(pi / n): about 1.848
    // for 8 corners and 1.962 for 16. Zero corners stands for the plain box.
    const Ground grounds[] = { { 0, 0.5f }, { 8, 2.0f * cosf(3.14159265f / 8) }, { 16, 2.0f * cosf(3.14159265f / 16) } };
    for (const Ground& g : grounds)
    {
        SCOPED_TRACE(g.vertices);
        PhysicsWorld w;
        DrawRecorder draw;
        SetDebugCallbacks2D(w.m_Context, draw.Callbacks());
        int a = 0, b = 0;
        HCollisionShape2D ground = w.Box(2, 0.5f);
        if (g.vertices)
        {
            std::vector<float> v = FlatTopPolygon(g.vertices, 2.0f);
            ground = NewPolygonShape2D(w.m_Context, v.data(), g.vertices);
            w.m_Shapes.push_back(ground);
        }
        w.Object(ground, COLLISION_OBJECT_TYPE_STATIC, 0, 0, &a);
        // Starts 0.01 inside the ground, so the two touch from the first step.
        w.Object(w.Box(0.5f, 0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, 0, g.top + 0.49f, &b);
        StepRecorder rec;
        // Steps once with drawing off to establish the contact, so the recorded lines come only
        // from the second step.
        StepWorld2D(w.m_World, rec.m_Context);
        SetDrawDebug2D(w.m_World, true);
        StepWorld2D(w.m_World, rec.m_Context);
        uint32_t arrows = 0;
        for (const DrawRecorder::Call& call : draw.m_Lines)
        {
            // The colour separates contact arrows from shape outlines, and the count of two points
            // picks out the shaft, so each arrow is counted once.
            if (fabsf(call.color.x - 0.3f) < 1e-6f && fabsf(call.color.y - 0.9f) < 1e-6f && call.points.size() == 2)
            {
                ++arrows;
                EXPECT_NEAR(call.points[1].y - call.points[0].y, 1.0f, 1e-4f);   // unit normal x debug scale 1
                EXPECT_NEAR(call.points[0].y, g.top, 0.02f);
            }
        }
        EXPECT_EQ(arrows, 2u);
    }
}

// Calls the drawing sink directly, without a world. The sink keeps a pointer to the callbacks
// struct, so changes made to it between calls take effect at once.
TEST(DebugDraw2D, PrimitivesInGameUnits)
{
    DebugCallbacks callbacks;
    DrawRecorder draw;
    callbacks.m_DrawLines = DrawRecorder::Lines;
    callbacks.m_UserData = &draw;
    callbacks.m_InvScale = 0.5f;
    callbacks.m_DebugScale = 30.0f;
    DebugDraw2D sink(&callbacks);
    sink.DrawCircle(b2Vec2(0, 0), 2.0f, b2Color(1, 1, 1));
    ASSERT_EQ(draw.m_Lines.size(), 1u);
    // 32 points are 16 segments with both end points listed. The Box2D radius of 2 times the
    // inverse scale of 0.5 gives points at distance 1.
    ASSERT_EQ(draw.m_Lines[0].points.size(), 32u);
    for (const Point3& p : draw.m_Lines[0].points)
        EXPECT_NEAR(sqrtf(p.x * p.x + p.y * p.y), 1.0f, 1e-5f);
    b2Vec2 twenty[20];
    for (int i = 0; i < 20; ++i)
        twenty[i].Set(cosf(i * 0.314f), sinf(i * 0.314f));
    sink.DrawPolygon(twenty, 20, b2Color(1, 1, 1));
    // Of the 20 corners only the first 16 are used: 16 edges make 32 points, and the last one
    // returns to corner 0.
    ASSERT_EQ(draw.m_Lines[1].points.size(), 32u);
    EXPECT_FLOAT_EQ(draw.m_Lines[1].points[31].x, twenty[0].x * 0.5f);   // closed over the first 16
    // Back to 1 so that the axis length below is the debug scale of 30 alone.
    callbacks.m_InvScale = 1.0f;
    sink.DrawTransform(b2Transform(b2Vec2(0, 0), b2Rot(0)));
    // The circle, the polygon and two axes: x in red, then y in green.
    ASSERT_EQ(draw.m_Lines.size(), 4u);
    EXPECT_FLOAT_EQ(draw.m_Lines[2].points[1].x, 30.0f);
    EXPECT_FLOAT_EQ(draw.m_Lines[2].color.x, 1.0f);
    EXPECT_FLOAT_EQ(draw.m_Lines[3].points[1].y, 30.0f);
    EXPECT_FLOAT_EQ(draw.m_Lines[3].color.y, 1.0f);
    callbacks.m_DrawLines = 0;
    sink.DrawSegment(b2Vec2(0, 0), b2Vec2(1, 1), b2Color(1, 1, 1));   // no callback: nothing, no fault
    // The triangle callback was never set on this struct, so the filled polygon has nowhere to go
    // either, and the line count stays at 4.
    sink.DrawSolidPolygon(twenty, 3, b2Color(1, 1, 1));
    EXPECT_EQ(draw.m_Lines.size(), 4u);
}
