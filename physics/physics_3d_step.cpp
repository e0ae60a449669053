// The 3D step: owner transforms in, simulation (transforms out through the motion states), queued ray
// casts, collision and contact point reports, trigger overlaps, debug drawing; and immediate ray casts.
#include <math.h>

#include <algorithm>

#include "physics/physics_3d_private.h"
#include "zvlib/profile.h"

namespace zvPhysics
{
    // Owner moves smaller than these are not pushed into Bullet, so that resting objects can sleep.
    static const float POSITION_THRESHOLD_SQ_3D = 5e-5f;
    // This is the squared length of the component difference of two quaternions. For unit
    // quaternions of like sign that is about the angle squared over four, so 7e-5 lets through
    // turns above roughly 0.017 radians, or one degree.
    static const float ROTATION_THRESHOLD_SQ_3D = 7e-5f;

    MotionState::MotionState(HContext3D context, void* user_data, GetWorldTransformCallback get_world_transform,
                             SetWorldTransformCallback set_world_transform)
    : m_Context(context)
    , m_UserData(user_data)
    , m_GetWorldTransform(get_world_transform)
    , m_SetWorldTransform(set_world_transform)
    {
        // Bullet may ask for the transform before any valid one was seen. The identity gives
        // getWorldTransform something finite to hand back when the owner's first transform is
        // rejected.
        m_LastTransform.setIdentity();
    }

    // Bullet calls this when a body is created with the motion state and again in each simulation
    // step for kinematic bodies. The answer goes through m_LastTransform, so a rejected owner
    // transform yields the previous pose instead of a half-written one.
    void MotionState::getWorldTransform(btTransform& world_transform) const
    {
        // Without a callback there is no owner to follow, so the answer is the identity and
        // m_LastTransform is left alone.
        if (!m_GetWorldTransform)
        {
            world_transform.setIdentity();
            return;
        }
        zvTransform::Transform transform;
        // The callback gets an initialised transform, so one that writes nothing still leaves
        // finite values and a usable rotation.
        transform.SetIdentity();
        m_GetWorldTransform(m_UserData, transform);
        // A zero quaternion passes the finite test, yet Bullet divides by the squared length when
        // it builds the rotation matrix, hence the extra dot product check below.
        const Quat& r = transform.m_Rotation;
        // A non-finite owner would poison the broadphase: the body stays where it was.
        if (IsFinite(transform.m_Translation) && IsFinite(r) && dot(r, r) > 0.0f)
        {
            // Owners work in game units and Bullet in physics units. With m_Scale 0.02 and
            // m_InvScale 50, an owner at x = 100 enters Bullet at 2, and setWorldTransform sends 2
            // back out as 100.
            m_LastTransform.setOrigin(ToBt(transform.GetTranslation(), m_Context->m_Scale));
            m_LastTransform.setRotation(ToBtQuat(r));
        }
        world_transform = m_LastTransform;
    }

    // Bullet calls this after simulating, for bodies that are awake. This is the way simulated
    // poses reach the owners; the step has no separate copy-out pass.
    void MotionState::setWorldTransform(const btTransform& world_transform)
    {
        // Stored before the callback test, so the fallback pose in getWorldTransform follows the
        // simulation even when nobody listens for the result.
        m_LastTransform = world_transform;
        if (!m_SetWorldTransform)
            return;
        m_SetWorldTransform(m_UserData, FromBtP(world_transform.getOrigin(), m_Context->m_InvScale),
                            FromBtQuat(world_transform.getRotation()));
    }

    // Ray result callbacks: both skip the object the ray ignores and objects without contact response
    // (triggers), leaving the ray unclipped.

    static bool SkipRayHit(const btCollisionObject* object, void* ignored_user_data)
    {
        // The comparison is on user data, not on the Bullet object, so several objects sharing one
        // owner pointer are all ignored. A null ignored pointer matches objects whose own user
        // pointer is null.
        return object->getUserPointer() == ignored_user_data || !object->hasContactResponse();
    }

    // Keeps the nearest accepted hit. The base class does the bookkeeping; this class only sets
    // the filter and drops hits before the base sees them.
    class RayCastResultClosestCallback3D : public btCollisionWorld::ClosestRayResultCallback
    {
    public:
        RayCastResultClosestCallback3D(const btVector3& from, const btVector3& to, uint16_t mask, void* ignored_user_data)
        : btCollisionWorld::ClosestRayResultCallback(from, to)
        , m_IgnoredUserData(ignored_user_data)
        {
            // Bullet tests both ways: the object's group against the ray's mask, and the ray's
            // group against the object's mask. With all 16 group bits set, the ray's mask alone
            // decides, except that an object whose mask is 0 is missed by every ray. A mask of
            // 0x0002 finds group 0x0002 and passes through group 0x0004.
            m_collisionFilterGroup = 0xffff;
            m_collisionFilterMask = (int)mask;
        }

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& ray_result, bool normal_in_world_space) override
        {
            // Leaving before the base class runs keeps m_collisionObject and m_closestHitFraction
            // unchanged. A ray that meets only skipped objects therefore still reports hasHit() as
            // false, and an object behind a skipped one can still be found.
            if (SkipRayHit(ray_result.m_collisionObject, m_IgnoredUserData))
                return 1.0f;
            return btCollisionWorld::ClosestRayResultCallback::addSingleResult(ray_result, normal_in_world_space);
        }

        void*           m_IgnoredUserData;
        RayCastResponse m_Response;
    };

    // Every hit along the ray, in the order Bullet finds them; the ray is never clipped.
    class AllHitsRayResultCallback : public btCollisionWorld::RayResultCallback
    {
    public:
        AllHitsRayResultCallback(const btVector3& from, const btVector3& to)
        : m_rayFromWorld(from), m_rayToWorld(to)
        {
        }

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& ray_result, bool normal_in_world_space) override
        {
            // hasHit() in the base class looks at this member, so it is set here although the
            // complete list is kept in the arrays.
            m_collisionObject = ray_result.m_collisionObject;
            m_collisionObjects.push_back(ray_result.m_collisionObject);
            btVector3 normal = ray_result.m_hitNormalLocal;
            // Some shapes report the normal in the object's own space; it is rotated into world
            // space so that all stored normals can be compared.
            if (!normal_in_world_space)
                normal = m_collisionObject->getWorldTransform().getBasis() * normal;
            m_hitNormalWorld.push_back(normal);
            btVector3 point;
            // The fraction runs from 0 at the start to 1 at the end: a ray from x = 0 to x = 10
            // with fraction 0.25 gives a point at x = 2.5.
            point.setInterpolate3(m_rayFromWorld, m_rayToWorld, ray_result.m_hitFraction);
            m_hitPointWorld.push_back(point);
            m_hitFractions.push_back(ray_result.m_hitFraction);
            // This class never lowers m_closestHitFraction, so it keeps its starting value of 1
            // and objects behind the current hit are still tested.
            return m_closestHitFraction;
        }

        // The four arrays run in parallel: index i describes the same hit in each. One object can
        // appear more than once, for instance when the ray passes through several children of a
        // compound.
        btAlignedObjectArray<const btCollisionObject*> m_collisionObjects;
        btAlignedObjectArray<btVector3>                m_hitNormalWorld;
        btAlignedObjectArray<btVector3>                m_hitPointWorld;
        btAlignedObjectArray<btScalar>                 m_hitFractions;
        btVector3                                      m_rayFromWorld;
        btVector3                                      m_rayToWorld;
    };

    class RayCastResultAllCallback3D : public AllHitsRayResultCallback
    {
    public:
        RayCastResultAllCallback3D(const btVector3& from, const btVector3& to, uint16_t mask, void* ignored_user_data)
        : AllHitsRayResultCallback(from, to)
        , m_IgnoredUserData(ignored_user_data)
        {
            m_collisionFilterGroup = 0xffff;
            m_collisionFilterMask = (int)mask;
        }

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& ray_result, bool normal_in_world_space) override
        {
            if (SkipRayHit(ray_result.m_collisionObject, m_IgnoredUserData))
                return 1.0f;
            return AllHitsRayResultCallback::addSingleResult(ray_result, normal_in_world_space);
        }

        void* m_IgnoredUserData;
    };

    // Reads the group from the broadphase proxy, so the object must currently be in the world.
    // Objects that come from a ray hit or a contact manifold are.
    static uint16_t GetGroup(const btCollisionObject* object)
    {
        return (uint16_t)object->getBroadphaseHandle()->m_collisionFilterGroup;
    }

    // Converts a hit from physics units to game units. The fraction is a ratio and the normal a
    // direction, so neither is scaled. With a null object the user data and group keep the values
    // they had.
    static void FillResponse(RayCastResponse& response, float fraction, const btVector3& point, const btVector3& normal,
                             const btCollisionObject* object, float inv_scale)
    {
        response.m_Hit = 1;
        response.m_Fraction = fraction;
        response.m_Position = FromBtP(point, inv_scale);
        response.m_Normal = FromBt(normal, 1.0f);
        if (object)
        {
            response.m_CollisionObjectUserData = object->getUserPointer();
            response.m_CollisionObjectGroup = GetGroup(object);
        }
    }

    // A ray Bullet can cast: finite ends that are not the same point. Logs why not.
    static bool IsCastable(const RayCastRequest& request, float scale)
    {
        // The finite test runs on the scaled ends because scaling itself can overflow: 1e38 is a
        // valid float, but times a scale of 10 it becomes infinity.
        Point3 from(request.m_From.x * scale, request.m_From.y * scale, request.m_From.z * scale);
        Point3 to(request.m_To.x * scale, request.m_To.y * scale, request.m_To.z * scale);
        if (!IsFinite(from) || !IsFinite(to))
        {
            ZV_LOG_WARNING("Ray has an end that is not finite, ignoring request.");
            return false;
        }
        // A ray without length has no direction for Bullet to normalise. Ends so close that the
        // squared length underflows to zero, such as 1e-23 apart, are rejected too.
        if (lengthSqr(request.m_To - request.m_From) <= 0.0f)
        {
            ZV_LOG_WARNING("Ray had 0 length when ray casting, ignoring request.");
            return false;
        }
        return true;
    }

    // Queues a ray for the next StepWorld3D, which answers through the step's ray cast callback. A
    // request refused here gets no response at all, only a log line.
    void RequestRayCast3D(HWorld3D world, const RayCastRequest& request)
    {
        // The queue does not grow here; its capacity limits how many rays can wait between two
        // steps.
        if (world->m_RayCastRequests.Full())
        {
            ZV_LOG_WARNING("Ray cast query buffer is full (%d), ignoring request.", (int)world->m_RayCastRequests.Capacity());
            return;
        }
        // Checked on entry, since AnswerRayCasts casts whatever is in the queue without testing it
        // again.
        if (!IsCastable(request, world->m_Context->m_Scale))
            return;
        world->m_RayCastRequests.Push(request);
    }

    // Casts at once against the world as it stands, without the queue. When the ray is refused, or
    // a closest-hit ray finds nothing, results keeps what it held, so pass an empty array if its
    // size is to tell whether there was a hit.
    void RayCast3D(HWorld3D world, const RayCastRequest& request, zvArray<RayCastResponse>& results)
    {
        ZV_PROFILE("Physics", "RayCasts");
        HContext3D context = world->m_Context;
        if (!IsCastable(request, context->m_Scale))
            return;
        btVector3 from = ToBt(request.m_From, context->m_Scale);
        btVector3 to = ToBt(request.m_To, context->m_Scale);
        float inv_scale = context->m_InvScale;
        if (request.m_ReturnAllResults)
        {
            RayCastResultAllCallback3D callback(from, to, request.m_Mask, request.m_IgnoredUserData);
            world->m_DynamicsWorld->rayTest(from, to, callback);
            uint32_t count = (uint32_t)callback.m_hitFractions.size();
            if (results.Capacity() < count)
                results.SetCapacity(count);
            results.SetSize(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                RayCastResponse& response = results[i];
                // The array may be reused by the caller, so each entry is reset before it is
                // filled.
                response = RayCastResponse();
                FillResponse(response, callback.m_hitFractions[i], callback.m_hitPointWorld[i],
                             callback.m_hitNormalWorld[i], callback.m_collisionObjects[i], inv_scale);
            }
            // Bullet visits objects in broadphase order, not by distance. Sorting by fraction puts
            // the hit nearest to the start of the ray first.
            std::sort(&results[0], &results[0] + count,
                      [](const RayCastResponse& a, const RayCastResponse& b) { return a.m_Fraction < b.m_Fraction; });
            return;
        }
        RayCastResultClosestCallback3D callback(from, to, request.m_Mask, request.m_IgnoredUserData);
        world->m_DynamicsWorld->rayTest(from, to, callback);
        if (!callback.hasHit())
            return;
        // An array with no capacity also counts as full, so this makes room for the single result.
        if (results.Full())
            results.OffsetCapacity(1);
        results.SetSize(1);
        results[0] = RayCastResponse();
        FillResponse(results[0], callback.m_closestHitFraction, callback.m_hitPointWorld, callback.m_hitNormalWorld,
                     callback.m_collisionObject, inv_scale);
    }

    // Pulls owner poses into Bullet before the simulation. Ghosts and kinematic objects always
    // follow their owner; other non-static objects do so only when the world allows dynamic
    // transforms. The loop runs over Bullet's own array, so disabled objects, which are not in it,
    // are left alone.
    static void UpdateOwnerTransforms(HWorld3D world)
    {
        ZV_PROFILE("Physics", "UpdateTriggers");
        float scale = world->m_Context->m_Scale;
        btCollisionObjectArray& objects = world->m_DynamicsWorld->getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i)
        {
            btCollisionObject* object = objects[i];
            bool follows_owner = world->m_AllowDynamicTransforms && !object->isStaticObject();
            bool ghost = btGhostObject::upcast(object) != 0;
            if (!ghost && !object->isKinematicObject() && !follows_owner)
                continue;
            zvTransform::Transform owner;
            // A non-finite owner transform is not pushed into Bullet at all.
            if (!ReadOwnerTransform(world, object->getUserPointer(), owner))
                continue;
            const btTransform& current = object->getWorldTransform();
            // The current pose is brought to game units, the units the owner's position is in,
            // before the two are compared.
            Point3 position = FromBtP(current.getOrigin(), world->m_Context->m_InvScale);
            Quat rotation = FromBtQuat(current.getRotation());
            Vector3 owner_position = owner.GetTranslation();
            Quat owner_rotation = owner.GetRotation();
            Vector4 rotation_delta = Vector4(owner_rotation) - Vector4(rotation);
            if (distSqr(position, Point3(owner_position)) > POSITION_THRESHOLD_SQ_3D * scale ||
                lengthSqr(rotation_delta) > ROTATION_THRESHOLD_SQ_3D)
            {
                object->setWorldTransform(btTransform(ToBtQuat(owner_rotation), ToBt(owner_position, scale)));
                // Without the forcing argument Bullet ignores activate() on static and kinematic
                // objects. Being awake matters later too: ReportContacts skips pairs in which both
                // objects are inactive.
                object->activate(true);
            }
            if (follows_owner)
            {
                float owner_scale = owner.GetUniformScale();
                btCollisionShape* shape = object->getCollisionShape();
                // Scaling is uniform, so comparing x is enough. Setting it only on a change avoids
                // needless shape work and lets an unchanged object stay asleep.
                if (owner_scale != shape->getLocalScaling().x())
                {
                    shape->setLocalScaling(btVector3(owner_scale, owner_scale, owner_scale));
                    if (!object->isActive())
                        object->activate(true);
                }
            }
        }
    }

    // Answers the queued rays in the order they were requested, always with the closest hit. With
    // a callback set, each request gets one response, hit or miss.
    static void AnswerRayCasts(HWorld3D world, const StepWorldContext& step_context)
    {
        ZV_PROFILE("Physics", "RayCasts");
        HContext3D context = world->m_Context;
        zvArray<RayCastRequest>& requests = world->m_RayCastRequests;
        // The size is read again on each pass, so a ray requested from inside the callback is
        // answered in this same loop if the queue still has room for it.
        for (uint32_t i = 0; i < requests.Size(); ++i)
        {
            const RayCastRequest& request = requests[i];
            if (!step_context.m_RayCastCallback)
            {
                ZV_LOG_WARNING("Ray cast requested without any response callback, skipped.");
                continue;
            }
            btVector3 from = ToBt(request.m_From, context->m_Scale);
            btVector3 to = ToBt(request.m_To, context->m_Scale);
            RayCastResultClosestCallback3D callback(from, to, request.m_Mask, request.m_IgnoredUserData);
            world->m_DynamicsWorld->rayTest(from, to, callback);
            RayCastResponse response;
            // On a miss m_Hit is 0 and the fraction is 1, the value Bullet starts with;
            // FillResponse is not called, so there is no object to read.
            response.m_Hit = callback.hasHit();
            response.m_Fraction = callback.m_closestHitFraction;
            if (callback.hasHit())
                FillResponse(response, callback.m_closestHitFraction, callback.m_hitPointWorld,
                             callback.m_hitNormalWorld, callback.m_collisionObject, context->m_InvScale);
            step_context.m_RayCastCallback(response, request, step_context.m_RayCastUserData);
        }
        requests.SetSize(0);
    }

    // Bullet stores the inverse mass, with 0 for bodies that forces cannot move. Those bodies, and
    // objects that are not rigid bodies, report infinity; an inverse mass of 0.25 reports 4.
    static float GetMass(const btCollisionObject* object)
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        if (!body || body->getInvMass() == 0.0f)
            return INFINITY;
        return 1.0f / body->getInvMass();
    }

    static btVector3 GetLinearVelocity(const btCollisionObject* object)
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        return body ? body->getLinearVelocity() : btVector3(0.0f, 0.0f, 0.0f);
    }

    static bool IsGhost(const btCollisionObject* object)
    {
        return btGhostObject::upcast(object) != 0;
    }

    // Walks the contact manifolds left by the last simulation and sends one collision report per
    // manifold, then one report per contact point. User callbacks run inside the loop while
    // Bullet's manifold pointers are in use, so they must not remove objects from this world.
    static void ReportContacts(HWorld3D world, const StepWorldContext& step_context)
    {
        ZV_PROFILE("Physics", "CollisionCallbacks");
        HContext3D context = world->m_Context;
        float inv_scale = context->m_InvScale;
        // Each callback can return false to end its own kind of report for the rest of this step.
        // The loop stops early once both have done so.
        bool collision_reports = true;
        bool contact_reports = true;
        btDispatcher* dispatcher = world->m_DynamicsWorld->getDispatcher();
        int manifold_count = dispatcher->getNumManifolds();
        for (int i = 0; i < manifold_count && (collision_reports || contact_reports); ++i)
        {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            const btCollisionObject* object_a = manifold->getBody0();
            const btCollisionObject* object_b = manifold->getBody1();
            if (!object_a->isActive() && !object_b->isActive())
                continue;
            int point_count = manifold->getNumContacts();
            float max_impulse = 0.0f;
            // The strongest point decides for the whole manifold. With impulses 0.2, 1.5 and 0.7
            // and a limit of 1.0, the pair passes and all three points are reported. The impulses
            // are compared in physics units, before any scaling.
            for (int p = 0; p < point_count; ++p)
                max_impulse = btMax(max_impulse, manifold->getContactPoint(p).getAppliedImpulse());
            if (max_impulse < context->m_ContactImpulseLimit)
                continue;
            if (step_context.m_CollisionCallback && collision_reports && point_count > 0)
            {
                collision_reports = step_context.m_CollisionCallback(object_a->getUserPointer(), GetGroup(object_a),
                                                                     object_b->getUserPointer(), GetGroup(object_b),
                                                                     step_context.m_CollisionUserData);
            }
            // Pairs with a ghost can give a collision report but no contact points; their enter
            // and exit events come from UpdateTriggerOverlaps.
            if (!step_context.m_ContactPointCallback || IsGhost(object_a) || IsGhost(object_b))
                continue;
            for (int p = 0; p < point_count && contact_reports; ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                ContactPoint contact;
                contact.m_PositionA = FromBtP(point.getPositionWorldOnA(), inv_scale);
                contact.m_PositionB = FromBtP(point.getPositionWorldOnB(), inv_scale);
                contact.m_UserDataA = object_a->getUserPointer();
                contact.m_UserDataB = object_b->getUserPointer();
                contact.m_GroupA = GetGroup(object_a);
                contact.m_GroupB = GetGroup(object_b);
                contact.m_MassA = GetMass(object_a);
                contact.m_MassB = GetMass(object_b);
                // Bullet's normal points from B towards A; negated, it points from A towards B.
                contact.m_Normal = FromBt(-point.m_normalWorldOnB, 1.0f);
                // Bullet gives a negative distance for penetration, so the sign is turned to make
                // depth positive: -0.04 with an inverse scale of 50 becomes 2 game units.
                contact.m_Distance = -point.getDistance() * inv_scale;
                contact.m_AppliedImpulse = point.getAppliedImpulse() * inv_scale;
                // The velocity of A as seen from B, taken from the linear velocities only; spin
                // adds nothing. An object that is not a rigid body counts as standing still.
                contact.m_RelativeVelocity = FromBt(GetLinearVelocity(object_a) - GetLinearVelocity(object_b), inv_scale);
                contact_reports = step_context.m_ContactPointCallback(contact, step_context.m_ContactPointUserData);
            }
        }
    }

    // Rebuilds the trigger overlaps from the current manifolds in a fixed order: reset the cache,
    // add each overlapping pair, then prune. The enter callback travels with each add and the exit
    // callback with the prune.
    static void UpdateTriggerOverlaps(HWorld3D world, const StepWorldContext& step_context)
    {
        ZV_PROFILE("Physics", "TriggerCallbacks");
        OverlapCache* cache = &world->m_TriggerOverlaps;
        OverlapCacheReset(cache);
        btDispatcher* dispatcher = world->m_DynamicsWorld->getDispatcher();
        int manifold_count = dispatcher->getNumManifolds();
        for (int i = 0; i < manifold_count; ++i)
        {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            const btCollisionObject* object_a = manifold->getBody0();
            const btCollisionObject* object_b = manifold->getBody1();
            int point_count = manifold->getNumContacts();
            // One ghost is enough, so two triggers touching each other count as well. A manifold
            // can exist without contact points while only the bounding boxes overlap, and that is
            // no overlap.
            if ((!IsGhost(object_a) && !IsGhost(object_b)) || point_count == 0)
                continue;
            float distance = 0.0f;
            for (int p = 0; p < point_count; ++p)
                distance = btMax(distance, manifold->getContactPoint(p).getDistance());
            if (distance < world->m_Context->m_TriggerEnterLimit)
                continue;
            OverlapCacheAddData data;
            data.m_TriggerEnteredCallback = step_context.m_TriggerEnteredCallback;
            data.m_TriggerEnteredUserData = step_context.m_TriggerEnteredUserData;
            data.m_ObjectA = const_cast<btCollisionObject*>(object_a);
            data.m_UserDataA = object_a->getUserPointer();
            data.m_ObjectB = const_cast<btCollisionObject*>(object_b);
            data.m_UserDataB = object_b->getUserPointer();
            data.m_GroupA = GetGroup(object_a);
            data.m_GroupB = GetGroup(object_b);
            OverlapCacheAdd(cache, data);
        }
        OverlapCachePruneData prune;
        prune.m_TriggerExitedCallback = step_context.m_TriggerExitedCallback;
        prune.m_TriggerExitedUserData = step_context.m_TriggerExitedUserData;
        OverlapCachePrune(cache, prune);
    }

    // Runs one step in an order the parts depend on: owner poses go in first so the simulation
    // sees them, and rays, contacts and triggers come after it so they describe the new state.
    // User callbacks are called from within this function.
    void StepWorld3D(HWorld3D world, const StepWorldContext& step_context)
    {
        if (world->m_GetWorldTransform)
            UpdateOwnerTransforms(world);
        {
            ZV_PROFILE("Physics", "StepSimulation");
            // Bullet keeps time left over from one call for the next; a step length it cannot use
            // (negative, NaN) is not handed to it.
            float dt = step_context.m_DT;
            // With one sub-step of 1/60 s at most, two calls of 1/120 s advance the simulation
            // once, while a call of 1/30 s also advances it once and Bullet drops the rest, so the
            // world runs slower than real time. Zero is accepted and adds no time. When the
            // simulation is skipped, the reports below still run on the existing contacts.
            if (isfinite(dt) && dt >= 0.0f)
                world->m_DynamicsWorld->stepSimulation(dt, MAX_SUB_STEPS_3D, FIXED_TIME_STEP_3D);
            else
                ZV_LOG_WARNING("Physics step of %f seconds is not a time step, simulation skipped.", dt);
        }
        if (world->m_RayCastRequests.Size() > 0)
            AnswerRayCasts(world, step_context);
        if (step_context.m_CollisionCallback || step_context.m_ContactPointCallback)
            ReportContacts(world, step_context);
        // Runs even when neither trigger callback is set, so the overlap cache keeps up with the
        // world on every step.
        UpdateTriggerOverlaps(world, step_context);
        world->m_DynamicsWorld->debugDrawWorld();
    }
}
