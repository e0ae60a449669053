// The 2D step: owner transforms in, simulation, transforms out, ray casts, sensor collisions, trigger
// overlaps, debug drawing; and the contact listener that reports solved contacts.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "physics/physics_private.h"
#include "zvlib/profile.h"

namespace zvPhysics
{
    // Owner moves smaller than these neither move a kinematic body nor keep it awake.
    static const float POSITION_SLEEP_THRESHOLD_SQ = 5e-5f;
    // In radians, about 0.004 degrees.
    static const float ANGLE_SLEEP_THRESHOLD = 7e-5f;

    ContactListener::ContactListener(HWorld2D world)
    : m_World(world), m_TempStepWorldContext(0)
    {
    }

    // Box2D calls this before it solves the contact, so the depths kept here are those from before
    // the bodies are pushed apart. PostSolve finds them again by the contact's address, which is a
    // valid key only within one step.
    void ContactListener::PreSolve(b2Contact* contact, const b2Manifold*)
    {
        ContactDistance distance;
        if (ComputePenetrationDistances(contact, distance.m_Distance) == 0)
            return;
        zvHashTable64<ContactDistance>& table = m_World->m_ContactDistances;
        if (table.Full())
        {
            uint32_t capacity = table.Capacity() * 2;
            table.SetCapacity(capacity, capacity);
        }
        table.Put((uint64_t)(uintptr_t)contact, distance);
    }

    // Reports one solved contact: first the collision, then its points. Box2D does not solve
    // sensor contacts, so those come from ReportSensorCollisions instead. Contacts with a fan
    // piece are only collected here.
    void ContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
    {
        const StepWorldContext* step = m_TempStepWorldContext;
        if (!step || (!step->m_CollisionCallback && !step->m_ContactPointCallback) || !contact->IsTouching())
            return;
        HContext2D context = m_World->m_Context;
        float max_impulse = 0.0f;
        // A manifold can have two points and the stronger one decides: impulses 0.2 and 0.7 pass a
        // limit of 0.5. The limit is compared before the conversion by m_InvScale that the
        // reported impulse gets.
        for (int32 i = 0; i < impulse->count; ++i)
            max_impulse = b2Max(max_impulse, impulse->normalImpulses[i]);
        b2Fixture* fixture_a = contact->GetFixtureA();
        b2Fixture* fixture_b = contact->GetFixtureB();
        uint16_t group_a = fixture_a->GetFilterData().categoryBits;
        uint16_t group_b = fixture_b->GetFilterData().categoryBits;
        void* owner_a = GetFixtureOwner(fixture_a);
        void* owner_b = GetFixtureOwner(fixture_b);
        // A fan's pieces report together after the step, as the one polygon they are; the impulse limit
        // then applies to the largest impulse of them all.
        bool fan = IsFanPiece(fixture_a) || IsFanPiece(fixture_b);
        if (!fan && max_impulse < context->m_ContactImpulseLimit)
            return;
        if (step->m_CollisionCallback && !fan)
            step->m_CollisionCallback(owner_a, group_a, owner_b, group_b, step->m_CollisionUserData);
        if (!step->m_ContactPointCallback && !fan)
            return;

        b2WorldManifold world_manifold;
        contact->GetWorldManifold(&world_manifold);
        const ContactDistance* stored = m_World->m_ContactDistances.Get((uint64_t)(uintptr_t)contact);
        ContactDistance computed;
        if (!stored)
        {
            ComputePenetrationDistances(contact, computed.m_Distance);
            stored = &computed;
        }
        b2Body* body_a = fixture_a->GetBody();
        b2Body* body_b = fixture_b->GetBody();
        float inv_scale = context->m_InvScale;
        int32 count = b2Min(contact->GetManifold()->pointCount, impulse->count);
        ContactPoint points[b2_maxManifoldPoints];
        for (int32 i = 0; i < count; ++i)
        {
            ContactPoint& point = points[i];
            point.m_PositionA = FromB2P(world_manifold.points[i], inv_scale);
            point.m_PositionB = point.m_PositionA;
            point.m_Normal = Vector3(world_manifold.normal.x, world_manifold.normal.y, 0.0f);
            // Velocity of B as seen from A, without spin. The Box2D normal points from A to B, so
            // a negative value along it means approach: A at 1 and B at -2 give -3.
            point.m_RelativeVelocity = FromB2(body_b->GetLinearVelocity() - body_a->GetLinearVelocity(), inv_scale);
            point.m_UserDataA = GetObject(body_a)->m_UserData;
            point.m_UserDataB = GetObject(body_b)->m_UserData;
            point.m_Distance = stored->m_Distance[i] * inv_scale;
            point.m_AppliedImpulse = impulse->normalImpulses[i] * inv_scale;
            point.m_MassA = body_a->GetMass();
            point.m_MassB = body_b->GetMass();
            point.m_GroupA = group_a;
            point.m_GroupB = group_b;
            if (!fan)
                step->m_ContactPointCallback(point, step->m_ContactPointUserData);
        }
        if (fan)
        {
            FanContact kept;
            kept.m_A = GetFixtureData(fixture_a);
            kept.m_B = GetFixtureData(fixture_b);
            kept.m_OwnerA = owner_a;
            kept.m_OwnerB = owner_b;
            kept.m_GroupA = group_a;
            kept.m_GroupB = group_b;
            kept.m_MaxImpulse = max_impulse;
            kept.m_TotalImpulse = 0.0f;
            for (int32 i = 0; i < impulse->count; ++i)
                kept.m_TotalImpulse += impulse->normalImpulses[i];
            // Without a point callback a count of 0 is handed over, so the contact is still kept
            // for the collision report but carries no points.
            KeepFanContact(m_World, kept, points, step->m_ContactPointCallback ? (uint32_t)count : 0);
        }
    }

    // The defaults ask for the closest hit in all groups. The context must be set before casting,
    // and the result array too when all hits are wanted, since ReportFixture uses both unchecked.
    ProcessRayCastResultCallback2D::ProcessRayCastResultCallback2D()
    : m_Context(0)
    , m_Request(0)
    , m_Callback(0)
    , m_Results(0)
    , m_IgnoredUserData(0)
    , m_CollisionGroup(0xffff)
    , m_CollisionMask(0xffff)
    , m_ReturnAllResults(0)
    {
    }

    // The return value steers Box2D: -1 skips the fixture, the fraction shortens the ray to this
    // hit, and 1 goes on at full length. In closest mode a hit at 0.6 followed by one at 0.3
    // overwrites the response, and nothing beyond 0.3 is reported afterwards.
    float ProcessRayCastResultCallback2D::ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                                                        float fraction)
    {
        void* owner = GetObject(fixture->GetBody())->m_UserData;
        if (fixture->IsSensor() || owner == m_IgnoredUserData)
            return -1.0f;
        const b2Filter& filter = fixture->GetFilterData();
        // Both sides must agree. A ray with mask 6 can hit a fixture of category 2 and one with
        // mask 4 can not; the fixture's own mask must also share a bit with the ray's group.
        if (!((filter.categoryBits & m_CollisionMask) && (filter.maskBits & m_CollisionGroup)))
            return -1.0f;
        // A fan's pieces meet inside the polygon: a ray crossing from one into the next is inside.
        if (IsFanSeamHit(fixture, normal))
            return -1.0f;
        m_Response.m_Hit = 1;
        m_Response.m_Fraction = fraction;
        m_Response.m_CollisionObjectGroup = filter.categoryBits;
        m_Response.m_CollisionObjectUserData = owner;
        m_Response.m_Normal = Vector3(normal.x, normal.y, 0.0f);
        m_Response.m_Position = FromB2P(point, m_Context->m_InvScale);
        if (!m_ReturnAllResults)
            return fraction;
        if (m_Results->Full())
            m_Results->OffsetCapacity(32);
        m_Results->Push(m_Response);
        return 1.0f;
    }

    // The ray is cast in the plane, so z is ignored: from (0, 0, 0) to (0, 0, 5) has no length.
    // Box2D needs a ray with a length, so the callers refuse such a request.
    static bool IsZeroLength(const Point3& from, const Point3& to)
    {
        return from.x == to.x && from.y == to.y;
    }

    void RequestRayCast2D(HWorld2D world, const RayCastRequest& request)
    {
        // The queue does not grow here: a request over the capacity is dropped and gets no answer.
        if (world->m_RayCastRequests.Full())
        {
            ZV_LOG_WARNING("Ray cast query buffer is full (%d), ignoring request.", (int)world->m_RayCastRequests.Capacity());
            return;
        }
        if (IsZeroLength(request.m_From, request.m_To))
        {
            ZV_LOG_WARNING("Ray had 0 length when ray casting, ignoring request.");
            return;
        }
        world->m_RayCastRequests.Push(request);
    }

    void CancelRayCasts2D(HWorld2D world, void* user_data)
    {
        zvArray<RayCastRequest>& requests = world->m_RayCastRequests;
        // Keeps the order of the remaining requests: they are answered in queue order.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < requests.Size(); ++i)
        {
            // Moves a request that stays down to the next free place: user data 1, 2, 1, 3 with 1
            // cancelled leave 2, 3 and a size of 2.
            if (requests[i].m_UserData != user_data)
                requests[kept++] = requests[i];
        }
        requests.SetSize(kept);
    }

    // Casts at once instead of waiting for the step. An all-results ray adds its hits to what the
    // array already contains and sorts the whole, so pass it empty. A closest-hit ray leaves
    // exactly one entry, or the array untouched when it hits nothing.
    void RayCast2D(HWorld2D world, const RayCastRequest& request, zvArray<RayCastResponse>& results)
    {
        ZV_PROFILE("Physics", "RayCasts");
        if (IsZeroLength(request.m_From, request.m_To))
        {
            ZV_LOG_WARNING("Ray had 0 length when ray casting, ignoring request.");
            return;
        }
        HContext2D context = world->m_Context;
        ProcessRayCastResultCallback2D callback;
        callback.m_Context = context;
        callback.m_Results = &results;
        callback.m_ReturnAllResults = request.m_ReturnAllResults;
        callback.m_IgnoredUserData = request.m_IgnoredUserData;
        callback.m_CollisionMask = request.m_Mask;
        callback.m_CollisionGroup = 0xffff;
        callback.m_Response.m_Hit = 0;
        world->m_World.RayCast(&callback, ToB2(request.m_From, context->m_Scale), ToB2(request.m_To, context->m_Scale));
        if (request.m_ReturnAllResults)
        {
            // Box2D reports hits in the order it walks its tree, not by distance.
            std::sort(results.Begin(), results.End(),
                      [](const RayCastResponse& a, const RayCastResponse& b) { return a.m_Fraction < b.m_Fraction; });
        }
        else if (callback.m_Response.m_Hit)
        {
            if (results.Full())
                results.OffsetCapacity(1);
            results.SetSize(1);
            results[0] = callback.m_Response;
        }
    }

    // Moves bodies to where their owners are: kinematic bodies, and dynamic ones too if the world
    // allows dynamic transforms. Static bodies are passed over.
    static void UpdateOwnerTransforms(HWorld2D world)
    {
        ZV_PROFILE("Physics", "UpdateKinematic");
        float s = world->m_Context->m_Scale;
        for (b2Body* body = world->m_World.GetBodyList(); body; body = body->GetNext())
        {
            bool follows = world->m_AllowDynamicTransforms && body->GetType() != b2_staticBody;
            if (!follows && body->GetType() != b2_kinematicBody)
                continue;
            CollisionObject2D* object = GetObject(body);
            Point3 current = FromB2P(body->GetPosition(), world->m_Context->m_InvScale);
            zvTransform::Transform transform;
            transform.SetIdentity();
            world->m_GetWorldTransformCallback(object->m_UserData, transform);
            Vector3 t = transform.GetTranslation();
            Point3 target(t.x, t.y, 0.0f);
            float target_angle = GetAngleFromQuat(transform.GetRotation());
            // The distance is squared and in world units. With s = 0.02 the limit is 0.000001, so
            // a move of more than 0.001 units counts.
            if (zvVectormath::distSqr(current, target) > POSITION_SLEEP_THRESHOLD_SQ * s ||
                fabsf(body->GetAngle() - target_angle) > ANGLE_SLEEP_THRESHOLD)
            {
                // SetTransform places the body without giving it a velocity. In Box2D, forbidding
                // sleep also wakes the body; the branch below permits sleep again once the owner
                // rests.
                body->SetTransform(ToB2(target, s), target_angle);
                body->SetSleepingAllowed(false);
            }
            else
            {
                body->SetSleepingAllowed(true);
            }
            // Comes after the move, so that fixtures refreshed for a new scale belong to the
            // body's new position. Kinematic bodies in a world without dynamic transforms are not
            // rescaled here.
            if (follows)
                UpdateScale(world, body);
        }
    }

    static bool HasSensor(b2Contact* contact)
    {
        return contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
    }

    // Answers the queue in order, with one callback for a ray whether it hits or misses. A
    // request's m_ReturnAllResults is not passed on, so a queued ray yields its closest hit only.
    static void AnswerRayCasts(HWorld2D world, const StepWorldContext& step)
    {
        ZV_PROFILE("Physics", "RayCasts");
        HContext2D context = world->m_Context;
        ProcessRayCastResultCallback2D callback;
        callback.m_Context = context;
        zvArray<RayCastRequest>& requests = world->m_RayCastRequests;
        // The size is read again on each pass, so a request queued from inside the callback is
        // answered in this same loop. RequestRayCast2D refuses instead of growing the array, which
        // keeps the reference to the current request valid meanwhile.
        for (uint32_t i = 0; i < requests.Size(); ++i)
        {
            const RayCastRequest& request = requests[i];
            if (!step.m_RayCastCallback)
            {
                ZV_LOG_WARNING("Ray cast requested without any response callback, skipped.");
                continue;
            }
            callback.m_IgnoredUserData = request.m_IgnoredUserData;
            callback.m_CollisionMask = request.m_Mask;
            // The callback object is reused and a miss writes nothing to it, so the previous ray's
            // hit would otherwise be reported again. After a miss the other fields may still be
            // old.
            callback.m_Response.m_Hit = 0;
            world->m_World.RayCast(&callback, ToB2(request.m_From, context->m_Scale), ToB2(request.m_To, context->m_Scale));
            step.m_RayCastCallback(callback.m_Response, request, step.m_RayCastUserData);
        }
        requests.SetSize(0);
    }

    // Whether this is the first touching sensor contact of its pair of shape children in this pass: the
    // pieces of a fan report as one shape. The pairs met so far are kept in the world's m_FanContacts.
    static bool FirstFanSensorContact(HWorld2D world, const b2Fixture* a, const b2Fixture* b)
    {
        const FixtureData* da = GetFixtureData(a);
        const FixtureData* db = GetFixtureData(b);
        // Box2D may list a pair either way round; ordering by address makes both count as the same
        // pair.
        if (db < da)
            std::swap(da, db);
        zvArray<FanContact>& seen = world->m_FanContacts;
        for (uint32_t i = 0; i < seen.Size(); ++i)
        {
            if (seen[i].m_A == da && seen[i].m_B == db)
                return false;
        }
        if (seen.Full())
            seen.OffsetCapacity(seen.Capacity() + 16);
        FanContact pair;
        memset(&pair, 0, sizeof(pair));
        pair.m_A = da;
        pair.m_B = db;
        seen.Push(pair);
        return true;
    }

    // Reports sensor contacts on each step while they touch, not just on the first. The collision
    // callback is called unchecked, so the caller must make sure it is set.
    static void ReportSensorCollisions(HWorld2D world, const StepWorldContext& step)
    {
        ZV_PROFILE("Physics", "CollisionCallbacks");
        // The array is shared with the fan contacts collected by PostSolve, so this must run after
        // ReportFanContacts; clearing it earlier would lose them.
        world->m_FanContacts.SetSize(0);
        for (b2Contact* contact = world->m_World.GetContactList(); contact; contact = contact->GetNext())
        {
            if (!contact->IsTouching() || !HasSensor(contact))
                continue;
            b2Fixture* a = contact->GetFixtureA();
            b2Fixture* b = contact->GetFixtureB();
            if ((IsFanPiece(a) || IsFanPiece(b)) && !FirstFanSensorContact(world, a, b))
                continue;
            step.m_CollisionCallback(GetFixtureOwner(a), a->GetFilterData().categoryBits, GetFixtureOwner(b),
                                     b->GetFilterData().categoryBits, step.m_CollisionUserData);
        }
        world->m_FanContacts.SetSize(0);
    }

    // The order matters: reset the cache, add the pairs that overlap now, then prune with the exit
    // callback. This runs without callbacks as well, so the cache keeps up with the contacts.
    static void UpdateTriggers(HWorld2D world, const StepWorldContext& step)
    {
        ZV_PROFILE("Physics", "TriggerCallbacks");
        OverlapCacheReset(&world->m_TriggerOverlaps);
        for (b2Contact* contact = world->m_World.GetContactList(); contact; contact = contact->GetNext())
        {
            if (!contact->IsTouching() || !HasSensor(contact))
                continue;
            // Sensor contacts keep no manifold points, so their distance is 0.
            float distance = 0.0f;
            float distances[b2_maxManifoldPoints];
            int32 count = ComputePenetrationDistances(contact, distances);
            for (int32 i = 0; i < count; ++i)
                distance = b2Max(distance, distances[i]);
            // A distance of 0 passes a limit of 0 and fails a positive one.
            if (distance < world->m_Context->m_TriggerEnterLimit)
                continue;
            b2Fixture* a = contact->GetFixtureA();
            b2Fixture* b = contact->GetFixtureB();
            OverlapCacheAddData data;
            data.m_ObjectA = a->GetBody();
            data.m_UserDataA = GetFixtureOwner(a);
            data.m_ObjectB = b->GetBody();
            data.m_UserDataB = GetFixtureOwner(b);
            data.m_GroupA = a->GetFilterData().categoryBits;
            data.m_GroupB = b->GetFilterData().categoryBits;
            data.m_TriggerEnteredCallback = step.m_TriggerEnteredCallback;
            data.m_TriggerEnteredUserData = step.m_TriggerEnteredUserData;
            OverlapCacheAdd(&world->m_TriggerOverlaps, data);
        }
        OverlapCachePruneData prune;
        prune.m_TriggerExitedCallback = step.m_TriggerExitedCallback;
        prune.m_TriggerExitedUserData = step.m_TriggerExitedUserData;
        OverlapCachePrune(&world->m_TriggerOverlaps, prune);
    }

    // Runs one step in a fixed order: owner transforms go in, the simulation moves the bodies and
    // the results go back to the owners. Queued rays, sensors and triggers come after that, so
    // they see the positions the step produced.
    void StepWorld2D(HWorld2D world, const StepWorldContext& step)
    {
        HContext2D context = world->m_Context;
        if (world->m_GetWorldTransformCallback)
            UpdateOwnerTransforms(world);
        {
            ZV_PROFILE("Physics", "StepSimulation");
            UpdateJointSprings(world);
            // The keys are contact addresses, and the address of a destroyed contact can be used
            // again, so entries must not survive into another step.
            world->m_ContactDistances.Clear();
            world->m_ContactListener.m_TempStepWorldContext = &step;
            world->m_World.Step(step.m_DT, VELOCITY_ITERATIONS, POSITION_ITERATIONS);
            // The context belongs to the caller and is lent for the duration of Step; a pointer
            // kept longer could dangle.
            world->m_ContactListener.m_TempStepWorldContext = 0;
            // Only now have all pieces of a fan been solved, so their largest impulse is known.
            ReportFanContacts(world, step);
            bool sleeping = false;
            for (b2Body* body = world->m_World.GetBodyList(); body; body = body->GetNext())
            {
                GetObject(body)->m_TotalForce.SetZero();
                sleeping |= !body->IsAwake() && body->GetType() != b2_staticBody;
            }
            world->m_MaybeSleeping = sleeping;
            if (world->m_SetWorldTransformCallback)
            {
                for (b2Body* body = world->m_World.GetBodyList(); body; body = body->GetNext())
                {
                    // Kinematic bodies take their transform from the owner, so it is not written
                    // back; disabled bodies were not simulated.
                    if (body->GetType() != b2_dynamicBody || !body->IsEnabled())
                        continue;
                    world->m_SetWorldTransformCallback(GetObject(body)->m_UserData,
                                                       FromB2P(body->GetPosition(), context->m_InvScale),
                                                       GetQuatFromAngle(body->GetAngle()));
                }
            }
        }
        if (world->m_RayCastRequests.Size() > 0)
            AnswerRayCasts(world, step);
        if (step.m_CollisionCallback)
            ReportSensorCollisions(world, step);
        UpdateTriggers(world, step);
        if (world->m_DebugDraw.GetFlags())
            DrawWorld2D(world);
    }
}
