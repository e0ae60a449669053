// 3D ray casts over real Bullet: immediate casts against each shape, filtering, all-hits ordering and
// the queue answered by the step.
#include <math.h>

#include <gtest/gtest.h>

#include "physics/physics_3d_private.h"
#include "physics/test/physics_3d_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvPhysics;

// Sets only the two ends. Everything else keeps its default, which the tests below rely on for a
// closest-hit cast with nothing ignored.
static RayCastRequest Ray(const Point3& from, const Point3& to)
{
    RayCastRequest request;
    request.m_From = from;
    request.m_To = to;
    return request;
}

// The expected fractions are the distance to the surface over the ray's length: the sphere of
// radius 2 is met after 8 of 20 units, 0.4, and the box's x face after 9 of 20, 0.45. The
// capsule's top is at half its height plus its radius, 1 + 1 = 2.
TEST(Physics3DRays, HitsEachShapeWhereGeometrySays)
{
    struct Case
    {
        const char* what; int shape; Point3 from, to; float fraction; Point3 position; Vector3 normal;
    };
    // Shapes at the origin: 0 a sphere of radius 2, 1 a box of half extents (1, 2, 3), 2 a capsule of
    // radius 1 and height 2 along y.
    const Case cases[] = {
        { "sphere along z", 0, Point3(0, 0, -10), Point3(0, 0, 10), 0.4f, Point3(0, 0, -2), Vector3(0, 0, -1) },
        { "sphere from above", 0, Point3(0, 10, 0), Point3(0, -10, 0), 0.4f, Point3(0, 2, 0), Vector3(0, 1, 0) },
        { "box along x", 1, Point3(-10, 0, 0), Point3(10, 0, 0), 0.45f, Point3(-1, 0, 0), Vector3(-1, 0, 0) },
        { "box along z", 1, Point3(0, 0, 10), Point3(0, 0, -10), 0.35f, Point3(0, 0, 3), Vector3(0, 0, 1) },
        { "capsule cap", 2, Point3(0, 10, 0), Point3(0, -10, 0), 0.4f, Point3(0, 2, 0), Vector3(0, 1, 0) },
        { "capsule side", 2, Point3(-10, 0, 0), Point3(10, 0, 0), 0.45f, Point3(-1, 0, 0), Vector3(-1, 0, 0) },
        // A 3D ray of length 4 along z alone is a ray, unlike in 2D.
        { "short z ray", 0, Point3(0, 0, 5), Point3(0, 0, 1), 0.75f, Point3(0, 0, 2), Vector3(0, 0, 1) },
    };
    // The same table serves both scales, because a fraction has no unit and positions come back in
    // game units.
    for (float scale : { 0.5f, 1.0f })
    {
        PhysicsWorld3D::Options options;
        options.m_Scale = scale;
        PhysicsWorld3D p(options);
        HCollisionShape3D shapes[3] = { p.Sphere(2.0f), p.Box(1.0f, 2.0f, 3.0f), p.Capsule(1.0f, 2.0f) };
        for (const Case& c : cases)
        {
            // A fresh object per case keeps the other shapes out of the ray's way. It is deleted
            // at the end of the pass, before the owner it points to goes out of scope.
            Owner owner;
            HCollisionObject3D object = p.Object(shapes[c.shape], COLLISION_OBJECT_TYPE_STATIC, &owner, 8);
            zvArray<RayCastResponse> results;
            RayCast3D(p.m_World, Ray(c.from, c.to), results);
            ASSERT_EQ(results.Size(), 1u) << c.what;
            const RayCastResponse& r = results[0];
            EXPECT_TRUE(r.m_Hit) << c.what;
            EXPECT_NEAR(r.m_Fraction, c.fraction, 1e-3f) << c.what << " at scale " << scale;
            EXPECT_NEAR(dist(r.m_Position, c.position), 0.0f, 2e-2f) << c.what << " at scale " << scale;
            // A dot product of 1 between unit vectors means they point the same way.
            EXPECT_NEAR(dot(r.m_Normal, c.normal), 1.0f, 1e-3f) << c.what;
            EXPECT_EQ(r.m_CollisionObjectUserData, &owner) << c.what;
            EXPECT_EQ(r.m_CollisionObjectGroup, 8) << c.what;
            p.Delete(object);
        }
    }
}

// Along the ray come first the trigger at z = -6, then the near sphere at -3 and the far one at 3.
// Each filter removes candidates, and the closest one left must be reported.
TEST(Physics3DRays, MissesAndFilters)
{
    PhysicsWorld3D p;
    HCollisionShape3D sphere = p.Sphere(1.0f);
    Owner near_owner(0.0f, 0.0f, -3.0f), far_owner(0.0f, 0.0f, 3.0f), trigger_owner(0.0f, 0.0f, -6.0f);
    p.Object(sphere, COLLISION_OBJECT_TYPE_STATIC, &near_owner, 2);
    p.Object(sphere, COLLISION_OBJECT_TYPE_DYNAMIC, &far_owner, 4);
    p.Object(sphere, COLLISION_OBJECT_TYPE_TRIGGER, &trigger_owner, 1);
    SetGravity3D(p.m_World, Vector3(0.0f));
    struct Case { const char* what; float y; void* ignored; uint16_t mask; void* want; };
    // At y = 1.5 the ray clears spheres of radius 1. Taking group 2 out of the mask hides the near
    // sphere, just as naming its owner as ignored does.
    const Case cases[] = {
        { "closest", 0.0f, 0, 0xffff, &near_owner },
        { "passes above", 1.5f, 0, 0xffff, 0 },
        { "ignored owner", 0.0f, &near_owner, 0xffff, &far_owner },
        { "masked group", 0.0f, 0, 0xffff & ~2, &far_owner },
        { "nothing in mask", 0.0f, 0, 0x0001, 0 },   // only the trigger's group, and triggers are never hit
    };
    for (const Case& c : cases)
    {
        RayCastRequest request = Ray(Point3(0.0f, c.y, -10.0f), Point3(0.0f, c.y, 10.0f));
        // Written only when the case names an owner, so the other cases run with the request's own
        // default.
        if (c.ignored)
            request.m_IgnoredUserData = c.ignored;
        request.m_Mask = c.mask;
        zvArray<RayCastResponse> results;
        RayCast3D(p.m_World, request, results);
        EXPECT_EQ(results.Size(), c.want ? 1u : 0u) << c.what;
        if (c.want && results.Size() == 1)
            EXPECT_EQ(results[0].m_CollisionObjectUserData, c.want) << c.what;
    }
    // A miss leaves what the array held.
    zvArray<RayCastResponse> results;
    results.SetCapacity(1);
    RayCastResponse old;
    // A marker value, to recognise the old entry after the cast. Callers who reuse an array
    // therefore cannot take a non-empty one as proof of a hit.
    old.m_Fraction = 0.25f;
    results.Push(old);
    RayCast3D(p.m_World, Ray(Point3(0.0f, 5.0f, -10.0f), Point3(0.0f, 5.0f, 10.0f)), results);
    ASSERT_EQ(results.Size(), 1u);
    EXPECT_FLOAT_EQ(results[0].m_Fraction, 0.25f);
}

// The ray begins at the centre of the first sphere, which must not hide what lies behind it.
TEST(Physics3DRays, RayStartingInsideAShape)
{
    PhysicsWorld3D p;
    Owner inside, beyond(0.0f, 0.0f, 6.0f);
    p.Object(p.Sphere(2.0f), COLLISION_OBJECT_TYPE_STATIC, &inside);
    p.Object(p.Sphere(1.0f), COLLISION_OBJECT_TYPE_STATIC, &beyond);
    zvArray<RayCastResponse> results;
    RayCast3D(p.m_World, Ray(Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 10.0f)), results);
    // Convex casts report no hit on a shape the ray starts in: the next shape along the ray is found.
    ASSERT_EQ(results.Size(), 1u);
    EXPECT_EQ(results[0].m_CollisionObjectUserData, &beyond);
    // The second sphere's near face is at 6 - 1 = 5, half of the ray's 10 units.
    EXPECT_NEAR(results[0].m_Fraction, 0.5f, 1e-3f);
    EXPECT_TRUE(IsFinite(results[0].m_Normal));
}

// Asks for every hit along a ray. The results must be ordered by fraction and replace what the
// array held, and the trigger between the two spheres must not appear.
TEST(Physics3DRays, AllHitsSortedReplacingOldContents)
{
    PhysicsWorld3D p;
    HCollisionShape3D sphere = p.Sphere(1.0f);
    Owner a(0.0f, 0.0f, -5.0f), b(0.0f, 0.0f, 5.0f), trigger(0.0f, 0.0f, 0.0f);
    p.Object(sphere, COLLISION_OBJECT_TYPE_STATIC, &a, 2);
    p.Object(sphere, COLLISION_OBJECT_TYPE_STATIC, &b, 4);
    p.Object(sphere, COLLISION_OBJECT_TYPE_TRIGGER, &trigger);
    // Both directions, so that whichever order Bullet finds the hits in, the results come sorted.
    for (float direction : { 1.0f, -1.0f })
    {
        zvArray<RayCastResponse> results;
        // Starts with one stale entry and room for only one, so the cast has to drop the entry and
        // make room for two hits.
        results.SetCapacity(1);
        for (int i = 0; i < 1; ++i)
            results.Push(RayCastResponse());
        RayCastRequest request = Ray(Point3(0.0f, 0.0f, -10.0f * direction), Point3(0.0f, 0.0f, 10.0f * direction));
        request.m_ReturnAllResults = 1;
        RayCast3D(p.m_World, request, results);
        ASSERT_EQ(results.Size(), 2u) << direction;
        // The first sphere's face lies 4 of 20 units along the ray, 0.2, and the second's 14 of
        // 20, 0.7. Both directions give the same fractions because the scene is symmetric; only
        // the owners swap.
        EXPECT_NEAR(results[0].m_Fraction, 0.2f, 1e-3f);
        EXPECT_NEAR(results[1].m_Fraction, 0.7f, 1e-3f);
        EXPECT_EQ(results[0].m_CollisionObjectUserData, direction > 0 ? &a : &b);
        EXPECT_EQ(results[1].m_CollisionObjectUserData, direction > 0 ? &b : &a);
        EXPECT_EQ(results[1].m_CollisionObjectGroup, direction > 0 ? 4 : 2);
        // Running forward, the second sphere at 5 is met at 5 - 1 = 4, and running backward at -4.
        // The normal faces against the ray.
        EXPECT_NEAR(results[1].m_Position.z, direction * 4.0f, 2e-2f);
        EXPECT_NEAR(results[1].m_Normal.z, -direction, 1e-3f);
        EXPECT_TRUE(results[0].m_Hit && results[1].m_Hit);
    }
}

// Queued casts are checked when requested and answered during the next step, in the order they
// were queued. Invalid requests are dropped at once and must not take up one of the three places.
TEST(Physics3DRays, QueuedRaysAreAnsweredByTheStep)
{
    PhysicsWorld3D::Options options;
    options.m_RayCastLimit = 3;
    options.m_Scale = 0.5f;
    PhysicsWorld3D p(options);
    Owner target;
    p.Object(p.Sphere(2.0f), COLLISION_OBJECT_TYPE_STATIC, &target, 2);
    LogCapture log;
    RayCastRequest hit = Ray(Point3(0.0f, 0.0f, -10.0f), Point3(0.0f, 0.0f, 10.0f));
    hit.m_UserId = 7;
    RayCastRequest miss = Ray(Point3(0.0f, 5.0f, -10.0f), Point3(0.0f, 5.0f, 10.0f));
    miss.m_UserId = 8;
    // The hit takes the first place. The zero-length and the two non-finite rays take none, so two
    // misses fill the queue and the third is turned away.
    RequestRayCast3D(p.m_World, hit);
    RequestRayCast3D(p.m_World, Ray(Point3(1.0f, 2.0f, 3.0f), Point3(1.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(log.Contains("Ray had 0 length when ray casting, ignoring request."));
    RequestRayCast3D(p.m_World, Ray(Point3(NAN, 0.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f)));
    RequestRayCast3D(p.m_World, Ray(Point3(0.0f, 0.0f, 0.0f), Point3(INFINITY, 0.0f, 0.0f)));
    EXPECT_TRUE(log.Contains("Ray has an end that is not finite, ignoring request."));
    RequestRayCast3D(p.m_World, miss);
    RequestRayCast3D(p.m_World, miss);
    RequestRayCast3D(p.m_World, miss);
    EXPECT_TRUE(log.Contains("Ray cast query buffer is full (3), ignoring request."));

    StepRecorder recorder;
    p.Step(recorder);
    ASSERT_EQ(recorder.m_Rays.size(), 3u);
    EXPECT_EQ(recorder.m_RayRequests[0].m_UserId, 7u);
    EXPECT_TRUE(recorder.m_Rays[0].m_Hit);
    EXPECT_NEAR(recorder.m_Rays[0].m_Fraction, 0.4f, 1e-3f);
    EXPECT_NEAR(recorder.m_Rays[0].m_Position.z, -2.0f, 2e-2f);
    EXPECT_EQ(recorder.m_Rays[0].m_CollisionObjectUserData, &target);
    EXPECT_EQ(recorder.m_Rays[0].m_CollisionObjectGroup, 2);
    // Unlike an immediate cast, which adds nothing on a miss, a queued ray is answered even then,
    // with no hit and a fraction of 1, so the requester knows it is done.
    EXPECT_FALSE(recorder.m_Rays[1].m_Hit);
    EXPECT_FLOAT_EQ(recorder.m_Rays[1].m_Fraction, 1.0f);
    EXPECT_EQ(recorder.m_RayRequests[1].m_UserId, 8u);

    // The queue was emptied; without a callback the requests are skipped with a warning.
    recorder.Clear();
    p.Step(recorder);
    EXPECT_TRUE(recorder.m_Rays.empty());
    RequestRayCast3D(p.m_World, hit);
    StepRecorder silent;
    // Without a callback there is nobody to answer, so the request is dropped with a warning.
    silent.m_Context.m_RayCastCallback = 0;
    p.Step(silent);
    EXPECT_TRUE(log.Contains("Ray cast requested without any response callback, skipped."));
    // The callback is back, yet nothing arrives: the skipped request was not kept for a later
    // step.
    p.Step(recorder);
    EXPECT_TRUE(recorder.m_Rays.empty());
}

// A queued request must not outlive the owner it refers to, since the response would carry a
// dangling pointer. Deleting an object drops requests that name its owner, and others can be
// cancelled by their user data.
TEST(Physics3DRays, DeletedOwnersGetNoResponses)
{
    PhysicsWorld3D p;
    Owner shooter(0.0f, 0.0f, -5.0f), other_shooter(0.0f, 0.0f, 5.0f), target;
    HCollisionShape3D sphere = p.Sphere(1.0f);
    HCollisionObject3D shooter_object = p.Object(sphere, COLLISION_OBJECT_TYPE_KINEMATIC, &shooter);
    p.Object(sphere, COLLISION_OBJECT_TYPE_KINEMATIC, &other_shooter);
    p.Object(sphere, COLLISION_OBJECT_TYPE_STATIC, &target);
    int requester = 0;
    // Of the four requests, the first names the shooter as both requester and ignored owner, and
    // the second only as ignored. The third belongs to a requester without any collision object,
    // and the fourth to a shooter that stays alive.
    RayCastRequest own = Ray(Point3(0.0f, 0.0f, -5.0f), Point3(0.0f, 0.0f, 0.0f));
    own.m_IgnoredUserData = &shooter;
    own.m_UserData = &shooter;
    RayCastRequest ignoring = own;
    ignoring.m_UserData = 0;   // asked for by the shooter's object, answered to someone else
    RayCastRequest cancelled = Ray(Point3(0.0f, 0.0f, 5.0f), Point3(0.0f, 0.0f, 0.0f));
    cancelled.m_UserData = &requester;
    RayCastRequest kept = cancelled;
    kept.m_UserData = &other_shooter;
    kept.m_IgnoredUserData = &other_shooter;
    kept.m_UserId = 3;
    for (const RayCastRequest& r : { own, ignoring, cancelled, kept })
        RequestRayCast3D(p.m_World, r);
    // Both removals happen before the step, while all four requests are still waiting.
    p.Delete(shooter_object);
    CancelRayCasts3D(p.m_World, &requester);
    StepRecorder recorder;
    p.Step(recorder);
    ASSERT_EQ(recorder.m_Rays.size(), 1u);
    // Only the request of the surviving shooter is left, and it still finds the target.
    EXPECT_EQ(recorder.m_RayRequests[0].m_UserId, 3u);
    EXPECT_EQ(recorder.m_Rays[0].m_CollisionObjectUserData, &target);
}
